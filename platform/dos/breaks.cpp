// Break handling and the interrupt vectors the program takes over.
//
// DOS and BIOS facts relied on: the BIOS keyboard interrupt answers
// Ctrl-Break by emptying the keyboard queue, putting the key 0000h into it
// and calling int 1Bh; DOS calls int 23h when it sees ^C during a DOS call,
// and int 24h on a critical error. int 21h AH=35h reads a vector into
// ES:BX, AH=25h sets one from DS:DX. DOS puts back 22h-24h itself when a
// program ends, but not 1Bh: a handler left there would point into freed
// memory, so every vector is given back before the end.
//
// The handlers (start.S) only note the break; it is acted on at the next
// key read or console output, as on DOS with BREAK OFF.
#include "platform/dos/dos.h"

volatile uint8_t BreakNoted;  // declared extern "C" in dos.h

namespace {

struct SavedVector {
    uint8_t number;
    void (*handler)();
    uint16_t offset, segment;
    bool taken;
};
SavedVector Vectors[] = {
    {0x1B, BreakHandler, 0, 0, false},
    {0x23, BreakHandler, 0, 0, false},
    {0x24, CriticalErrorHandler, 0, 0, false},
};

void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
    // DS is the handler's segment for this one call; AH=25h changes no
    // register.
    asm volatile("push %%ebp\n\tpushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds\n\tpop %%ebp"
                 :
                 : "a"(0x2500u | number), "d"(static_cast<uint32_t>(offset)), "r"(segment)
                 : "memory", "cc");
}

}  // namespace

void InstallBreakHandling() {
    for (SavedVector &v : Vectors) {
        uint32_t es_segment;
        Registers r = {};
        r.ax = 0x3500 | v.number;
        asm volatile("push %%ebp\n\tpushw %%es\n\tint $0x21\n\tmovw %%es, %%si\n\tpopw %%es\n\tpop %%ebp"
                     : "+a"(r.ax), "+b"(r.bx), "=S"(es_segment)
                     :
                     : "ecx", "edx", "edi", "memory", "cc");
        v.offset = static_cast<uint16_t>(r.bx);
        v.segment = static_cast<uint16_t>(es_segment);
        SetVector(v.number, DataSegment(), NearOffset(reinterpret_cast<const void *>(v.handler)));
        v.taken = true;
    }
}

void RestoreInterruptVectors() {
    for (SavedVector &v : Vectors) {
        if (!v.taken) continue;
        SetVector(v.number, v.segment, v.offset);
        v.taken = false;
    }
}

// Called before the critical-error handler answers "abort"
// (critical.cpp), which DOS carries out without the program's exit path. Inside
// int 24h a program may call DOS only for functions 01h-0Ch, 30h and 59h,
// so the vectors are written into the table at 0000:0000 directly, with
// interrupts off; DOS itself then puts back 22h-24h from the PSP.
void ReadyForAbort() {
    ToneOff();
    if (CurrentVideoMode() != 0x03) SetTextMode80();
    for (SavedVector &v : Vectors) {
        if (!v.taken) continue;
        const uint32_t flags = DisableInterrupts();
        asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)\n\tmovw %w3, %%fs:2(%2)"
                     :
                     : "r"(0), "r"(v.offset), "r"(static_cast<uint32_t>(v.number) * 4), "r"(v.segment)
                     : "memory");
        RestoreInterrupts(flags);
        v.taken = false;
    }
}

void ActOnBreak() {
    BreakNoted = 0;
    EmptyKeyboardQueue();
    ToneOff();
    if (CurrentVideoMode() != 0x03) SetTextMode80();
    WriteScreenLine("^C");
    EndProgram(255);
}
