// The simulated PC's host side: virtual time, scripted keys, and the trace,
// frames and speaker recording written to files.
#include "platform/sim/sim.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "launcher/gkmenu.h"
#include "platform/pc/host_text.h"
#include "platform/pc/image_files.h"
#include "platform/pc/outputs.h"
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
    WavFile wav;
    OutputFile frame_file;
    PngPixelCache frame_pixels;
    bool frames_lost;  // one frame was lost: the series is, and is said once
    // The picture as last checked, which is the last frame written: a
    // frame is written when the picture differs from it. Only a change of
    // screen memory needs the whole picture compared; a change of the DAC
    // alone changes the picture when a colour on the screen changed.
    bool frame_forced;            // the next frame is written whatever it shows
    uint64_t checked_generation;  // Pc.screen_generation when last checked
    uint8_t checked_dac[768];
    bool colour_used[256];          // on the screen as last checked
    std::vector<uint8_t> last_rgb;  // RGB of the last frame written
    std::vector<uint8_t> rgb;
};

SimRun *Run;

const int kTimedOut = 256 + 3;

// Renders what the known time allows and streams it to the WAV (and to
// the result, when the caller keeps the samples).
void RenderSpeakerSoFar(SimRun &run, uint64_t until_sample) {
    static int16_t block[4096];  // off the stack, which a limit may keep small
    for (;;) {
        const uint64_t at = SpeakerSamplesRendered(run.speaker);
        if (at >= until_sample) return;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(until_sample - at, 4096));
        const size_t got = RenderSpeaker(run.speaker, block, want);
        if (!run.wav.full) AppendWav(run.wav, block, got);
        if (run.options->capture_wav) run.result->wav.insert(run.result->wav.end(), block, block + got);
        if (got < want) return;
    }
}

bool PictureChanged(SimRun &run) {
    if (run.frame_forced || Pc.screen_generation != run.checked_generation) {
        memset(run.colour_used, 0, sizeof(run.colour_used));
        for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) run.colour_used[Pc.screen[i]] = true;
        RenderRgb8(run.rgb.data());
        return run.frame_forced || run.rgb != run.last_rgb;
    }
    if (memcmp(Pc.dac_rgb6, run.checked_dac, sizeof(run.checked_dac)) == 0) return false;
    // A 6-bit level maps to one 8-bit level: a colour differs on the
    // monitor exactly when it differs in the DAC.
    for (int c = 0; c < 256; ++c) {
        if (run.colour_used[c] && memcmp(&Pc.dac_rgb6[3 * c], &run.checked_dac[3 * c], 3) != 0) {
            RenderRgb8(run.rgb.data());
            return true;
        }
    }
    return false;
}

void WriteFrame(SimRun &run, uint64_t frame) {
    if (run.frames_lost) return;
    char path[4096];
    const int length = snprintf(path, sizeof(path), "%s/frame-%06llu.png", run.options->frames_dir.c_str(),
                                static_cast<unsigned long long>(frame));
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) {
        run.frame_file.path = run.options->frames_dir;
        LoseOutput(run.frame_file, "the folder's name is too long for a frame's path");
        run.frames_lost = true;
        return;
    }
    uint8_t palette_rgb8[768];
    for (int i = 0; i < 768; ++i) palette_rgb8[i] = Rgb8FromRgb6(Pc.dac_rgb6[i]);
    // A name planted in the folder is never written through.
    if (CreateOutput(run.frame_file, path)) {
        run.frame_pixels.wanted_generation = Pc.screen_generation;
        WriteIndexedPng(run.frame_file, Pc.screen, palette_rgb8, kScreenWidth, kScreenHeight,
                        &run.frame_pixels);
    }
    run.frames_lost = !run.frame_file.failure.empty();
}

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
    SimRun &run = *Run;
    if (run.speaker != nullptr) {
        // The recording streams out as the machine runs: everything before
        // the clock is known, less the filter's reach.
        SetSpeakerKnownUntil(run.speaker, Pc.clock_ns);
        RenderSpeakerSoFar(run, SpeakerSampleAt(Pc.clock_ns));
    }
    if (run.options->frames_dir.empty() || Pc.video_mode != 0x13) return;
    const bool changed = PictureChanged(run);
    run.checked_generation = Pc.screen_generation;
    memcpy(run.checked_dac, Pc.dac_rgb6, sizeof(run.checked_dac));
    if (!changed) return;
    run.frame_forced = false;
    run.last_rgb = run.rgb;
    WriteFrame(run, frame);
    Trace("frame %llu", static_cast<unsigned long long>(frame));
}

void HostVideoMode(uint8_t) { Run->frame_forced = true; }

void HostSpeaker(uint16_t pit_divisor) {
    if (Run->speaker != nullptr) PushSpeakerEvent(Run->speaker, Pc.clock_ns, pit_divisor);
}

void HostConsoleLine(const char *text) {
    Run->result->console += text;
    Run->result->console += '\n';
    if (Run->options->echo_console) {
        Say(stdout, "%s\n", text);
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
    RenderSpeakerSoFar(run, SpeakerSampleAt(end_ns));
    FinishWav(run.wav);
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

SimResult RunOnSimulatedPc(void (*entry)(const void *context), const void *context,
                           const SimOptions &options) {
    SimResult result;
    SimRun run;
    run.options = &options;
    run.result = &result;
    run.keys = options.keys;
    std::stable_sort(run.keys.begin(), run.keys.end(),
                     [](const SimKey &a, const SimKey &b) { return a.at_ns < b.at_ns; });
    run.next_key = 0;
    run.max_ns = options.max_ms * 1000000ull;
    run.speaker = nullptr;
    // Before any output is opened: a recording that cannot be created is
    // lost like any other.
    OutputProgramName = "gkmenu-sim";
    ResetOutputsLost();
    if (!options.wav_path.empty()) {
        run.speaker = CreateSpeakerSynthAt(kSpeakerAmplitude, SpeakerSampleAt(options.start_ns));
        OpenWav(run.wav, options.wav_path, kSpeakerSampleRate);
    }
    run.frame_forced = true;
    run.frames_lost = false;
    run.checked_generation = 0;
    memset(run.checked_dac, 0, sizeof(run.checked_dac));
    memset(run.colour_used, 0, sizeof(run.colour_used));
    run.rgb.assign(kScreenWidth * kScreenHeight * 3, 0);
    run.last_rgb.assign(run.rgb.size(), 0);
    Run = &run;

    OutputFile trace;
    if (options.capture_trace) {
        CaptureOutput(trace, &result.trace);
    } else if (!options.trace_path.empty()) {
        OpenOutput(trace, options.trace_path);
    }
    TraceOut = OutputIsOpen(trace) ? &trace : nullptr;

    ResetPc(JoinArgs(options.program_args).c_str(), options.start_ns);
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
    CloseProgramFiles();  // also after a timeout, which leaves the program anywhere

    FinishSpeaker(run);
    TraceOut = nullptr;
    FinishOutput(trace);
    if (AnyOutputLost()) result.outputs_lost = true;
    result.status = StatusWithOutputs(result.status);
    Run = nullptr;
    return result;
}

SimResult RunSimulatedPc(const SimOptions &options) { return RunOnSimulatedPc(RunWholeProgram, options); }

const uint8_t *SimScreen() { return Pc.screen; }
const uint8_t *SimDacRgb6() { return Pc.dac_rgb6; }
