// The simulated PC's host side: virtual time, scripted keys, and the trace,
// frames and speaker recording written to files.
#include "platform/sim/sim.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "launcher/gkmenu.h"
#include "platform/pc/image_files.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"

namespace {

// The whole state of one run; a run starts it afresh.
struct SimRun {
    const SimOptions *options;
    SimResult *result;
    std::vector<SimKey> keys;  // by time
    size_t next_key;
    uint64_t max_ns;
    jmp_buf exit_jump;
    SpeakerSynth *speaker;
    std::vector<uint8_t> last_frame;  // RGB of the last frame written
    std::vector<uint8_t> frame;
};

SimRun *Run;

const int kTimedOut = 256 + 3;

}  // namespace

// ---- Host hooks ------------------------------------------------------------------

void HostPace(uint64_t time_ns) {
    if (time_ns > Run->max_ns) {
        Run->result->timed_out = true;
        Pc.clock_ns = Run->max_ns;
        longjmp(Run->exit_jump, kTimedOut);
    }
    while (Run->next_key < Run->keys.size() && Run->keys[Run->next_key].at_ns <= time_ns) {
        const SimKey &key = Run->keys[Run->next_key++];
        if (key.is_break) {
            PressBreak();
        } else {
            PressKey(key.bios_key);
        }
    }
}

void HostRetrace(uint64_t frame) {
    if (Run->options->frames_dir.empty() || Pc.video_mode != 0x13) return;
    RenderRgb8(Run->frame.data());
    if (Run->frame == Run->last_frame) return;
    char path[4096];
    snprintf(path, sizeof(path), "%s/frame-%06llu.png", Run->options->frames_dir.c_str(),
             static_cast<unsigned long long>(frame));
    if (!WritePng(path, Run->frame.data(), kScreenWidth, kScreenHeight)) {
        fprintf(stderr, "gkmenu-sim: cannot write %s\n", path);
    }
    Run->last_frame = Run->frame;
    Trace("frame %llu", static_cast<unsigned long long>(frame));
}

void HostVideoMode(uint8_t) { Run->last_frame.assign(Run->last_frame.size(), 0xFF); }

void HostSpeaker(uint16_t pit_divisor) {
    if (Run->speaker != nullptr) PushSpeakerEvent(Run->speaker, Pc.clock_ns, pit_divisor);
}

void HostConsoleLine(const char *text) {
    Run->result->console += text;
    Run->result->console += '\n';
    if (Run->options->echo_console) {
        printf("%s\n", text);
        fflush(stdout);
    }
}

// Back into RunOnSimulatedPc past every frame of the program: none of them
// owns a destructor (sim.h says why that holds).
void HostExit(uint8_t status) { longjmp(Run->exit_jump, 256 + status); }

// ---- Runs ---------------------------------------------------------------------

namespace {

std::string JoinArgs(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &a : args) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    return line;
}

void FinishSpeaker(SimRun &run) {
    if (run.speaker == nullptr) return;
    // Render to the end of the run, and a little past it so that the last
    // edge's filter tail is heard out.
    const uint64_t end_ns = Pc.clock_ns + SpeakerFilterDelayNs();
    SetSpeakerKnownUntil(run.speaker, end_ns + SpeakerFilterDelayNs());
    const size_t count = static_cast<size_t>(end_ns * kSpeakerSampleRate / 1000000000ull);
    run.result->wav.resize(count);
    const size_t got = RenderSpeaker(run.speaker, run.result->wav.data(), count);
    run.result->wav.resize(got);
    if (!WriteWav(run.options->wav_path.c_str(), run.result->wav.data(), got, kSpeakerSampleRate)) {
        fprintf(stderr, "gkmenu-sim: cannot write %s\n", run.options->wav_path.c_str());
    }
    DestroySpeakerSynth(run.speaker);
    run.speaker = nullptr;
}

void RunWholeProgram() {
    // The platform's start-up: the display is in text mode already, the
    // pause needs no calibration in virtual time, break handling is the
    // keyboard's. Then the program, and its end.
    RunLauncher();
    ExitProgram(0);
}

}  // namespace

SimResult RunOnSimulatedPc(void (*entry)(), const SimOptions &options) {
    struct Plain {
        void (*entry)();
    };
    const Plain plain = {entry};
    return RunOnSimulatedPc([](const void *p) { static_cast<const Plain *>(p)->entry(); }, &plain, options);
}

SimResult RunOnSimulatedPc(void (*entry)(const void *context), const void *context, const SimOptions &options) {
    SimResult result;
    SimRun run;
    run.options = &options;
    run.result = &result;
    run.keys = options.keys;
    std::stable_sort(run.keys.begin(), run.keys.end(),
                     [](const SimKey &a, const SimKey &b) { return a.at_ns < b.at_ns; });
    run.next_key = 0;
    run.max_ns = options.max_ms * 1000000ull;
    run.speaker = options.wav_path.empty() ? nullptr : CreateSpeakerSynth(kSpeakerAmplitude);
    run.frame.assign(kScreenWidth * kScreenHeight * 3, 0);
    run.last_frame.assign(run.frame.size(), 0xFF);
    Run = &run;

    char *captured = nullptr;
    size_t captured_size = 0;
    FILE *volatile trace = nullptr;
    if (options.capture_trace) {
        trace = open_memstream(&captured, &captured_size);
    } else if (options.trace_path == "-") {
        trace = stdout;
    } else if (!options.trace_path.empty()) {
        trace = fopen(options.trace_path.c_str(), "w");
        if (trace == nullptr) fprintf(stderr, "gkmenu-sim: cannot write %s\n", options.trace_path.c_str());
    }
    TraceFile = trace;

    ResetPc(JoinArgs(options.program_args).c_str());
    Pc.display_code = options.display_code;

    const int jumped = setjmp(run.exit_jump);
    if (jumped == 0) {
        HostPace(0);  // keys pressed before the program starts wait in the queue
        entry(context);
        result.status = -1;
    } else if (jumped == kTimedOut) {
        result.status = 3;
        Trace("timeout");
    } else {
        result.status = jumped - 256;
    }
    result.end_ns = Pc.clock_ns;
    FlushDacTrace();
    if (Pc.open_file >= 0) close(Pc.open_file);
    if (Pc.text_file >= 0) close(Pc.text_file);

    FinishSpeaker(run);
    TraceFile = nullptr;
    if (trace != nullptr && trace != stdout) fclose(trace);
    if (trace == stdout) fflush(stdout);
    if (captured != nullptr) {
        result.trace.assign(captured, captured_size);
        free(captured);
    }
    Run = nullptr;
    return result;
}

SimResult RunSimulatedPc(const SimOptions &options) { return RunOnSimulatedPc(RunWholeProgram, options); }

const uint8_t *SimScreen() { return Pc.screen; }
const uint8_t *SimDacRgb6() { return Pc.dac_rgb6; }
