// The emulated PC's video, DAC, speaker, clock, keyboard, console, memory
// and program exit, over the state in Pc.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/command_line.h"
#include "platform/pc/pc.h"
#include "platform/pit.h"

PcState Pc;
OutputFile *TraceOut = nullptr;

namespace {

uint64_t NextRetraceFrame;  // the first retrace not yet passed

// Consecutive DAC data writes trace as one line.
uint8_t DacRun[768 * 2];
uint16_t DacRunLength;
uint64_t DacRunStartNs;

// The BIOS's 16 text colours, which mode 3 reloads into the DAC.
const uint8_t kTextColoursRgb6[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

void SetMode(uint8_t mode) {
    Trace("mode %x", mode);
    Pc.video_mode = mode;
    memset(Pc.screen, 0, sizeof(Pc.screen));  // the BIOS clears video memory
    ++Pc.screen_generation;
    memset(Pc.dac_rgb6, 0, sizeof(Pc.dac_rgb6));
    for (int c = 0; c < 16; ++c) memcpy(&Pc.dac_rgb6[3 * c], kTextColoursRgb6[c], 3);
    Pc.dac_index = 0;
    Pc.dac_component = 0;
    HostVideoMode(mode);
}

void SetSpeaker(uint16_t pit_divisor) {
    Pc.pit_divisor = pit_divisor;
    HostSpeaker(pit_divisor);
}

[[noreturn]] void EndProgram(uint8_t status) {
    Trace("exit %u", status);
    FlushDacTrace();
    CloseProgramFiles();
    HostExit(status);
}

// DOS acts on a noted Ctrl-Break: the keyboard queue is emptied, ^C is
// echoed and the program ends with status 255. The display is put back in
// text mode and the speaker silenced first, so the player is not left with
// a dead graphics screen or a stuck tone.
[[noreturn]] void ActOnBreak() {
    Pc.break_pending = false;
    Pc.key_count = 0;
    Pc.pending_scan = -1;
    Trace("break");
    if (Pc.pit_divisor != 0) {
        Trace("tone-off");
        SetSpeaker(0);
    }
    if (Pc.video_mode != 3) SetMode(3);
    Trace("console ^C");
    HostConsoleLine("^C");
    EndProgram(255);
}

}  // namespace

// ---- Machine start and clock -----------------------------------------------

void ResetPc(const char *command_line, uint64_t start_ns) {
    memset(&Pc, 0, sizeof(Pc));
    Pc.display_code = 8;  // VGA with colour display
    Pc.video_mode = 3;
    Pc.pending_scan = -1;
    Pc.open_file = -1;
    Pc.text_file = -1;
    Pc.folder_lock = -1;
    for (int c = 0; c < 16; ++c) memcpy(&Pc.dac_rgb6[3 * c], kTextColoursRgb6[c], 3);
    strncpy(Pc.command_line, command_line, sizeof(Pc.command_line) - 1);
    Pc.clock_ns = start_ns;
    NextRetraceFrame = RetraceFrameAtOrAfter(start_ns);
    DacRunLength = 0;
    ResetRandomSeed();
}

void AdvanceClockTo(uint64_t time_ns) {
    while (Pc.clock_ns < time_ns) {
        const uint64_t retrace_ns = RetraceStartNs(NextRetraceFrame);
        if (retrace_ns <= time_ns) {
            HostPace(retrace_ns);
            Pc.clock_ns = retrace_ns;
            HostRetrace(NextRetraceFrame++);
        } else {
            HostPace(time_ns);
            Pc.clock_ns = time_ns;
        }
    }
}

// ---- Trace -------------------------------------------------------------------

// A trace line is formatted into one buffer and handed over whole; the
// palette's bytes, most of a trace, go through a table of hex digits.
namespace {

char *PutDecimal(char *at, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

}  // namespace

void FlushDacTrace() {
    if (DacRunLength == 0 || TraceOut == nullptr) {
        DacRunLength = 0;
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    char line[64 + sizeof(DacRun) * 2];
    char *at = PutDecimal(line, DacRunStartNs / 1000);
    memcpy(at, " dac-data ", 10);
    at = PutDecimal(at + 10, DacRunLength);
    *at++ = ' ';
    for (uint16_t i = 0; i < DacRunLength; ++i) {
        *at++ = kHex[DacRun[i] >> 4];
        *at++ = kHex[DacRun[i] & 15];
    }
    *at++ = '\n';
    WriteOutput(*TraceOut, line, static_cast<size_t>(at - line));
    DacRunLength = 0;
}

void Trace(const char *format, ...) {
    if (TraceOut == nullptr) return;
    FlushDacTrace();
    char line[512];
    char *at = PutDecimal(line, Pc.clock_ns / 1000);
    *at++ = ' ';
    const size_t room = sizeof(line) - static_cast<size_t>(at - line) - 1;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(at, room + 1, format, args);
    va_end(args);
    at += n < 0 ? 0 : static_cast<size_t>(n) < room ? n : room;
    *at++ = '\n';
    WriteOutput(*TraceOut, line, static_cast<size_t>(at - line));
}

// ---- Console and command line --------------------------------------------------

ShortString FirstParameter() {
    return FirstWordOf(reinterpret_cast<const uint8_t *>(Pc.command_line),
                       static_cast<uint16_t>(strnlen(Pc.command_line, sizeof(Pc.command_line))));
}

void WriteConsoleLine(const char *text) {
    if (Pc.break_pending) ActOnBreak();
    Trace("console %s", text);
    HostConsoleLine(text);
}

void ClearTextScreen() { Trace("text-clear"); }

void SetTextMode80() { SetMode(3); }

void ExitProgram(uint8_t status) {
    // The final flush of the console is console output: a break noted
    // since the last key read ends the program here.
    if (Pc.break_pending) ActOnBreak();
    EndProgram(status);
}

// ---- Video -----------------------------------------------------------------------

void SetVideoMode(uint8_t mode) { SetMode(mode); }

uint8_t QueryDisplayCombination() { return Pc.display_code; }

void FillScreenMemory(uint16_t offset, uint8_t value, uint16_t count) {
    // Past byte 63999 lies video memory that is not on screen, and past the
    // segment's end a DOS far pointer wraps to the top of the picture: a
    // call that reaches there is a fault of the program. It is counted, so
    // that tests and the fuzzer can see it, and clipped.
    if (static_cast<uint32_t>(offset) + count > kScreenBytes) ++Pc.screen_overruns;
    if (offset >= kScreenBytes) return;
    if (count > kScreenBytes - offset) count = static_cast<uint16_t>(kScreenBytes - offset);
    memset(Pc.screen + offset, value, count);
    ++Pc.screen_generation;
}

void SetDacWriteIndex(uint8_t index) {
    Trace("dac-index %u", index);
    Pc.dac_index = index;
    Pc.dac_component = 0;
}

void WriteDacData(uint8_t level) {
    if (DacRunLength == 0) DacRunStartNs = Pc.clock_ns;
    if (DacRunLength < sizeof(DacRun)) DacRun[DacRunLength++] = level;
    Pc.dac_rgb6[3 * Pc.dac_index + Pc.dac_component] = level & 63;
    if (++Pc.dac_component == 3) {
        Pc.dac_component = 0;
        ++Pc.dac_index;  // wraps from 255 to 0 like the DAC
    }
    AdvanceClockTo(Pc.clock_ns + kDacWriteNs);
}

void WaitRetrace() {
    if (!InRetrace(Pc.clock_ns)) AdvanceClockTo(RetraceStartNs(RetraceFrameAtOrAfter(Pc.clock_ns)));
    Trace("retrace");
}

void RenderRgb8(uint8_t *rgb) {
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
        const uint8_t *c = &Pc.dac_rgb6[3 * Pc.screen[i]];
        rgb[3 * i + 0] = Rgb8FromRgb6(c[0]);
        rgb[3 * i + 1] = Rgb8FromRgb6(c[1]);
        rgb[3 * i + 2] = Rgb8FromRgb6(c[2]);
    }
}

// ---- Speaker and time -----------------------------------------------------------------

void ToneOn(uint16_t hz) {
    const uint16_t divisor = PitDivisorForHz(hz);
    if (divisor == 0) {
        Trace("tone-ignored %u", hz);
        return;
    }
    Trace("tone %u %u", hz, divisor);
    SetSpeaker(divisor);
}

void ToneOff() {
    Trace("tone-off");
    SetSpeaker(0);
}

void PauseMs(uint16_t ms) {
    Trace("pause %u", ms);
    AdvanceClockTo(Pc.clock_ns + static_cast<uint64_t>(ms) * 1000000u);
}

// ---- Keyboard -----------------------------------------------------------------------

bool PressKey(uint16_t bios_key) {
    if (Pc.key_count >= kBiosKeyQueueSize) return false;  // the BIOS beeps and drops it
    Pc.key_queue[(Pc.key_head + Pc.key_count) % 16] = bios_key;
    ++Pc.key_count;
    return true;
}

void PressBreak() {
    Pc.break_pending = true;
    PressKey(0);
}

bool KeyWaiting() {
    HostPace(Pc.clock_ns);
    return Pc.pending_scan >= 0 || Pc.key_count > 0;
}

uint8_t NextKey() {
    uint8_t key;
    if (Pc.pending_scan >= 0) {
        key = static_cast<uint8_t>(Pc.pending_scan);
        Pc.pending_scan = -1;
    } else {
        for (;;) {
            HostPace(Pc.clock_ns);
            if (Pc.break_pending) ActOnBreak();
            if (Pc.key_count > 0) break;
            AdvanceClockTo(Pc.clock_ns + 1000000u);  // int 16h waits
        }
        const uint16_t entry = Pc.key_queue[Pc.key_head];
        Pc.key_head = (Pc.key_head + 1) % 16;
        --Pc.key_count;
        key = static_cast<uint8_t>(entry & 0xFF);
        if (key == 0) Pc.pending_scan = entry >> 8;
    }
    Trace("key %u", key);
    return key;
}

// ---- Memory -----------------------------------------------------------------------

void *TakeMemory(uint16_t bytes) {
    if (bytes == 0 || bytes > kHeapBytes - Pc.heap_used) return nullptr;
    void *block = malloc(bytes);
    if (block != nullptr) Pc.heap_used = static_cast<uint16_t>(Pc.heap_used + bytes);
    return block;
}

void ReleaseMemory(void *block, uint16_t bytes) {
    if (block == nullptr) return;
    free(block);
    Pc.heap_used = static_cast<uint16_t>(Pc.heap_used - bytes);
}
