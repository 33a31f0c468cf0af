// The real-mode DOS layer: what its files share.
//
// The program is a .COM: code, data, heap and stack in one 64 KB segment,
// with CS = DS = ES = SS for the whole run. gcc's 16-bit code takes that
// for granted (it copies and fills with rep movs/stos through ES), so other
// segments -- the frame buffer at A000h, the BIOS data area at 0040h -- are
// reached through FS only, and a pointer is an offset in our segment.
//
// Registers go in and out of the BIOS and DOS whole (32 bits): gcc keeps
// values in the upper halves and cannot know what a 386-aware BIOS leaves
// there. EBP is saved around every call, and DS and ES around the video
// BIOS, because some BIOSes change them in int 10h.
#pragma once

#include "platform/machine.h"

// Waits for the end of the pause the program owes, if any (pause.cpp):
// called by every service that shows something, just before it acts.
void FinishPause();

struct Registers {
    uint32_t ax, bx, cx, dx, si, di;
    bool carry;  // DOS reports a failure with the carry flag
};

#define GKMENU_DEFINE_INTERRUPT(Name, vector)                                                          \
    inline void Name(Registers &r) {                                                                   \
        FinishPause();                                                                                 \
        asm volatile(                                                                                  \
            "push %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"                                               \
            "int $" #vector                                                                            \
            "\n\t"                                                                                     \
            "popw %%es\n\tpopw %%ds\n\tpop %%ebp"                                                      \
            : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(r.carry) \
            :                                                                                          \
            : "memory");                                                                               \
    }
// int 21h for the calls that take or give a segment: DS in, ES out, both
// through DosSegment (AH=1Ah sets the disk transfer area from DS:DX, AH=2Fh
// answers it in ES:BX). Every register is taken, so the segment goes by a
// variable of fixed address, read before DS changes and written after it
// is back.
extern uint16_t DosSegment;
inline void CallDosWithSegment(Registers &r) {
    FinishPause();
    asm volatile(
        "push %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
        "movw %7, %%ds\n\tint $0x21\n\tmovw %%es, %%bp\n\t"
        "popw %%es\n\tpopw %%ds\n\tmovw %%bp, %7\n\tpop %%ebp"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(r.carry),
          "+m"(DosSegment)
        :
        : "memory");
}

GKMENU_DEFINE_INTERRUPT(CallVideoBios, 0x10)
GKMENU_DEFINE_INTERRUPT(CallKeyboardBios, 0x16)
GKMENU_DEFINE_INTERRUPT(CallDos, 0x21)
#undef GKMENU_DEFINE_INTERRUPT

// The PIT's command port and channel 2's data port, used by the speaker
// and, while the speaker is silent, by the pause; port 61h gates channel 2
// (bit 0) and lets its output reach the speaker (bit 1).
static const uint16_t kPitCommandPort = 0x43;
static const uint16_t kPitChannel2Port = 0x42;
static const uint8_t kPitChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
static const uint16_t kSpeakerPort = 0x61;

// The BIOS data area at 0040:0000, read through FS.
static const uint16_t kBiosDataSegment = 0x0040;
static const uint16_t kBiosTickCount = 0x006C;       // dword, +1 every 54.925 ms
static const uint16_t kBiosScreenColumns = 0x004A;   // word
static const uint16_t kBiosScreenLastRow = 0x0084;   // byte, EGA and later
static const uint16_t kBiosKeyboardFlags3 = 0x0096;  // bit 4: enhanced keyboard

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t DataSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

inline uint16_t NearOffset(const void *pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline void OutByte(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

inline uint8_t InByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

// Runs a loop of equal passes at most `passes` times, stopping early when
// the word at segment:offset no longer equals `value`; returns the passes
// not run. (The pause's busy loop: each pass costs the same, whether it
// watches the tick count or a word that never changes.)
inline uint32_t RunPassesWhileWordIs(uint16_t segment, uint16_t offset, uint16_t value, uint32_t passes) {
    asm volatile(
        "movw %w2, %%fs\n"
        "1:\n\t"
        "cmpw %%fs:(%3), %w1\n\t"
        "jne 2f\n\t"
        "decl %0\n\t"
        "jnz 1b\n"
        "2:"
        : "+r"(passes)
        : "r"(value), "r"(segment), "r"(static_cast<uint32_t>(offset))
        : "cc", "memory");
    return passes;
}

// Interrupts off around a sequence of port writes and reads that belong
// together (the PIT's two-byte load or latched read, port 61h's update).
inline uint32_t DisableInterrupts() {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

inline void RestoreInterrupts(uint32_t flags) {
    asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
}

// ---- Across the layer ------------------------------------------------------------

// Set by the break handlers (start.S) the moment Ctrl-Break is pressed, or
// when DOS itself sees ^C; acted on at the next key read or console output.
extern "C" volatile uint8_t BreakNoted;

// The interrupt vectors the program takes over, and the handlers in start.S.
void InstallBreakHandling();
void RestoreInterruptVectors();
extern "C" void BreakHandler();
extern "C" void CriticalErrorHandler();

// The video mode the BIOS reports (int 10h AH=0Fh), without the no-clear bit.
uint8_t CurrentVideoMode();

// Calibrates PauseMs against the BIOS clock tick and PIT channel 0.
void CalibratePause();
// Tells the pause that the speaker changes now (called just before the
// port write that changes it), and whether it sounds: a pause that
// follows counts from here.
void NoteSpeakerChange(bool sounding);

// Chooses the BIOS keyboard functions once (plain or enhanced).
void DetectKeyboard();

// Empties the BIOS keyboard queue and forgets a scan code not given out.
void EmptyKeyboardQueue();

// Puts back what the exit path puts back, with the BIOS and the ports
// only: for a critical error that DOS ends with "abort".
void ReadyForAbort();

// The keyboard queue emptied, the speaker silent, text mode, "^C" and a
// line break on the screen, then the end with status 255.
[[noreturn]] void ActOnBreak();

// Writes text and CR LF through the BIOS teletype, straight to the screen.
void WriteScreenLine(const char *text);

// Ends the program through DOS (int 21h AH=4Ch), the vectors given back.
[[noreturn]] void EndProgram(uint8_t status);

// The byte start.S paints the stack with before the program runs on it.
static const uint8_t kStackPaint = 0xA5;

// Called as the program ends; empty unless a measuring build links its own.
void ReportStackDepth();
