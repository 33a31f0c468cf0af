// The PC speaker and the millisecond pause.
//
// PC facts relied on:
//   - PIT channel 2 (data port 42h, mode/command port 43h) runs from the
//     1193182 Hz clock; command B6h selects channel 2, low byte then high
//     byte, mode 3 (square wave). Its output reaches the speaker while bits
//     0 (gate) and 1 (speaker data) of port 61h are both set; the other
//     bits of port 61h belong to other hardware and are kept.
//   - The BIOS counts timer ticks at 0040:006Ch, 18.2065 a second (one per
//     54.925 ms).
//
// The pause is a busy loop, calibrated once at start-up by counting how
// many passes of it fit into one clock tick. The loop compares a word in
// memory with a value on every pass: during calibration the word is the
// BIOS tick count, which ends the count at the next tick; during a pause
// it is a word that never changes, so each pass costs the same.
#include "platform/dos/dos.h"
#include "platform/pit.h"

namespace {

const uint16_t kPitChannel2Port = 0x42;
const uint16_t kPitCommandPort = 0x43;
const uint8_t kPitChannel2SquareWave = 0xB6;
const uint16_t kSpeakerPort = 0x61;
const uint8_t kSpeakerGateAndData = 0x03;
const uint32_t kTickMicroseconds = 54925;

uint32_t PassesPerMs;
const uint16_t Unchanging = 0;

// Runs the pass loop at most `passes` times, stopping early when the word
// at segment:offset no longer equals `value`; returns the passes not run.
uint32_t RunPasses(uint16_t segment, uint16_t offset, uint16_t value, uint32_t passes) {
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

uint16_t TickCount() { return PeekWord(kBiosDataSegment, kBiosTickCount); }

// Interrupts off around the PIT's two-byte load and port 61h's update.
uint32_t DisableInterrupts() {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

void RestoreInterrupts(uint32_t flags) { asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc"); }

}  // namespace

void CalibratePause() {
    // Start on a tick's edge, then count the passes up to the next one.
    const uint16_t start = TickCount();
    while (TickCount() == start) {
    }
    const uint32_t kMany = 0xFFFFFFFFu;
    const uint32_t passes = kMany - RunPasses(kBiosDataSegment, kBiosTickCount, TickCount(), kMany);
    // passes * 1000 / 54925 without leaving 32 bits.
    PassesPerMs = passes / kTickMicroseconds * 1000 + passes % kTickMicroseconds * 1000 / kTickMicroseconds;
    if (PassesPerMs == 0) PassesPerMs = 1;
}

void PauseMs(uint16_t ms) {
    for (uint16_t i = 0; i < ms; ++i) RunPasses(DataSegment(), NearOffset(&Unchanging), Unchanging, PassesPerMs);
}

void ToneOn(uint16_t hz) {
    const uint16_t pit_divisor = PitDivisorForHz(hz);
    if (pit_divisor == 0) return;
    const uint32_t flags = DisableInterrupts();
    OutByte(kPitCommandPort, kPitChannel2SquareWave);
    OutByte(kPitChannel2Port, static_cast<uint8_t>(pit_divisor));
    OutByte(kPitChannel2Port, static_cast<uint8_t>(pit_divisor >> 8));
    OutByte(kSpeakerPort, InByte(kSpeakerPort) | kSpeakerGateAndData);
    RestoreInterrupts(flags);
}

void ToneOff() {
    const uint32_t flags = DisableInterrupts();
    OutByte(kSpeakerPort, InByte(kSpeakerPort) & ~kSpeakerGateAndData);
    RestoreInterrupts(flags);
}
