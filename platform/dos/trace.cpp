// Linked into GKTRACE.COM only: the program as GKMENU.COM, writing the
// machine services it calls to GKTRACE.TXT in the current directory, one
// event a line in the simulated PC's trace format (docs/trace.md) without
// the time. The build renames the core's calls (trace.syms) to the
// Traced... procedures below, which write the event and then do what was
// asked. The events are the ones that tell the program's behaviour:
// modes, the text screen, console lines, the DAC, retrace waits, tones,
// pauses, keys and the exit status.
//
// The trace has its own DOS handle and buffer, apart from the program's
// files and their error state.
#include "platform/dos/dos.h"
#include "platform/pit.h"

namespace {

const uint16_t kNoHandle = 0xFFFF;
const char kTraceName[] = "GKTRACE.TXT";

uint16_t TraceHandle = kNoHandle;
char Out[1024];
uint16_t OutUsed;
uint8_t DacRun[768];  // consecutive DAC data writes, one line
uint16_t DacRunLength;

void FlushOut() {
    if (TraceHandle == kNoHandle) {
        Registers r = {};
        r.ax = 0x3C00;
        r.dx = NearOffset(kTraceName);
        CallDos(r);
        if (r.carry) return;
        TraceHandle = static_cast<uint16_t>(r.ax);
    }
    if (OutUsed == 0) return;
    Registers r = {};
    r.ax = 0x4000;
    r.bx = TraceHandle;
    r.cx = OutUsed;
    r.dx = NearOffset(Out);
    CallDos(r);
    OutUsed = 0;
}

void PutChar(char c) {
    if (OutUsed == sizeof(Out)) FlushOut();
    Out[OutUsed++] = c;
}

void PutText(const char *text) {
    while (*text != 0) PutChar(*text++);
}

void PutDecimal(uint16_t value) {
    char digits[5];
    uint8_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) PutChar(digits[--n]);
}

void PutHexByte(uint8_t value) {
    const char kHex[] = "0123456789abcdef";
    PutChar(kHex[value >> 4]);
    PutChar(kHex[value & 15]);
}

void FlushDacRun() {
    if (DacRunLength == 0) return;
    PutText("dac-data ");
    PutDecimal(DacRunLength);
    PutChar(' ');
    for (uint16_t i = 0; i < DacRunLength; ++i) PutHexByte(DacRun[i]);
    PutChar('\n');
    DacRunLength = 0;
}

// Starts an event line: a DAC run in progress ends first.
void Event(const char *name) {
    FlushDacRun();
    PutText(name);
}

void EventWithNumber(const char *name, uint16_t value) {
    Event(name);
    PutChar(' ');
    PutDecimal(value);
    PutChar('\n');
}

}  // namespace

extern "C" {

void TracedWriteConsoleLine(const char *text) {
    Event("console ");
    PutText(text);
    PutChar('\n');
    WriteConsoleLine(text);
}

void TracedClearTextScreen() {
    Event("text-clear\n");
    ClearTextScreen();
}

void TracedSetTextMode80() {
    Event("mode 3\n");
    SetTextMode80();
}

void TracedSetVideoMode(uint8_t mode) {
    Event("mode ");  // in hex, as "13"
    if (mode >= 16) PutChar("0123456789abcdef"[mode >> 4]);
    PutChar("0123456789abcdef"[mode & 15]);
    PutChar('\n');
    SetVideoMode(mode);
}

void TracedSetDacWriteIndex(uint8_t index) {
    EventWithNumber("dac-index", index);
    SetDacWriteIndex(index);
}

void TracedWriteDacData(uint8_t level) {
    if (DacRunLength < sizeof(DacRun)) DacRun[DacRunLength++] = level;
    WriteDacData(level);
}

void TracedWaitRetrace() {
    WaitRetrace();
    Event("retrace\n");
}

void TracedToneOn(uint16_t hz) {
    const uint16_t pit_divisor = PitDivisorForHz(hz);
    if (pit_divisor == 0) {
        EventWithNumber("tone-ignored", hz);
    } else {
        Event("tone ");
        PutDecimal(hz);
        PutChar(' ');
        PutDecimal(pit_divisor);
        PutChar('\n');
    }
    ToneOn(hz);
}

void TracedToneOff() {
    Event("tone-off\n");
    ToneOff();
}

void TracedPauseMs(uint16_t ms) {
    EventWithNumber("pause", ms);
    PauseMs(ms);
}

uint8_t TracedNextKey() {
    const uint8_t key = NextKey();
    EventWithNumber("key", key);
    return key;
}

[[noreturn]] void TracedExitProgram(uint8_t status) {
    EventWithNumber("exit", status);
    FlushOut();
    Registers r = {};
    r.ax = 0x3E00;
    r.bx = TraceHandle;
    CallDos(r);
    ExitProgram(status);
}

}  // extern "C"
