// The millisecond pause.
//
// PC facts relied on:
//   - The BIOS counts timer ticks at 0040:006Ch, one per 54.925 ms, from
//     IRQ0, that is from PIT channel 0 running with the divisor 65536 on the
//     1193182 Hz clock. The count goes back to 0 at midnight.
//   - The counter of channel 0 can be read at any time: command 00h to port
//     43h latches it, two reads of port 40h give it, low byte first. In mode
//     2 (rate generator) it counts down by 1 each clock, from 65536 (read as
//     0) to 1; in mode 3 (square wave, what most BIOSes set) by 2, from
//     65536 to 2, twice in every period. Either way, the difference of two
//     readings modulo 65536 is the distance counted, as long as the counter
//     has not gone once round in between (27 ms in mode 3).
//
// A pause is measured against that counter, so it keeps its length however
// fast the CPU runs, and whatever the CPU's speed does later (a turbo
// switch, power management, an emulator that changes its speed as it
// goes: a loop calibrated once had DOSBox's cycles=max turn the 3-second
// logo hold into anything from 0.14 s to 6.1 s). The BIOS tick count is the
// guard of the long pauses: a poll that comes too late to see every turn
// of the counter (a slow interrupt handler, a multitasker that stops the
// program) loses whole turns, the tick count does not, so a pause never
// ends more than one tick early.
//
// Pauses that follow each other closely keep a steady rate: a pause that
// begins within kChainClocks of the end of the one before counts from
// that end, so the code between them (the sweep's next tone, a click's
// second half) costs no time of its own. Without it, DOSBox with 3000
// cycles a millisecond stretched the sweep's 100 steps of 1 ms to 103.6 ms.
// The window is half a millisecond: DOSBox's cycles=max drops to a few
// hundred cycles a millisecond when its host is busy, and the code between
// two sweep steps then takes well over the 1/8 ms that 3000 cycles need.
// A pause that does not follow another counts from the last speaker
// change, if that came within the window: a sound lasts from its tone to
// the end of its pause, however long the way into the pause takes (at a
// few hundred cycles a millisecond, a click's first half grew by 0.4 ms).
// (In mode 3 the counter turns twice a tick, so a gap of one whole turn
// plus less than kChainClocks within one tick reads as a short gap: then
// that pause ends up to kChainClocks early. That takes code that runs
// 27.5 ms without pausing and ends within that window.)
//
// The start-up calibration counts the passes of a busy loop over one clock
// tick and measures how far the counter moves in one tick to learn its
// mode. The busy loop paces the pauses only where the counter
// cannot be read as the BIOS runs it (it does not move, or channel 0 was
// given another rate). When no clock tick comes at all (IRQ0 masked by a
// parent program) the calibration gives up after a bounded wait and uses a
// default rate for the loop.
#include "platform/dos/dos.h"

namespace {

const uint16_t kPitChannel0Port = 0x40;
const uint16_t kPitCommandPort = 0x43;
const uint8_t kPitLatchChannel0 = 0x00;
const uint32_t kTickMicroseconds = 54925;
const uint32_t kCounterStepsPerTurn = 65536;
// PIT clocks in a millisecond: 1193.182.
const uint32_t kPitClocksPerMs = 1193;
const uint32_t kPitClockThousandthsPerMs = 182;
// The longest pause, 65535 ms, in ticks, and a little: a tick count that
// moved further than this went back to 0 at midnight.
const uint16_t kLongestPauseTicks = 1195 + 2;

// 1/2 ms: over ten times what the code between two sweep steps costs in
// DOSBox at 3000 cycles a millisecond (36 us).
const uint16_t kChainClocks = 597;

// Waiting for a tick gives up after the counter has moved this far
// (4 ticks in mode 2, 2 in mode 3), or, when the counter never moves,
// after this many polls (each reads three I/O ports, a microsecond or more
// apiece on a PC: well over a second).
const uint32_t kTickWaitSteps = 4 * kCounterStepsPerTurn;
const uint32_t kTickWaitPolls = 500000;
// Busy-loop passes a millisecond when no tick came to count them against:
// about a fast 486's; the pauses are then approximate, but they end.
const uint32_t kDefaultPassesPerMs = 4000;

// How the counter's steps become PIT clocks: steps >> CounterStepShift.
const uint8_t kCounterUnusable = 0xFF;
uint8_t CounterStepShift = kCounterUnusable;
uint32_t PassesPerMs = kDefaultPassesPerMs;
const uint16_t Unchanging = 0;
// Where the last pause ended: the counter and the tick count then.
bool Paused;
uint16_t PauseEndCounter;
uint16_t PauseEndTick;
// Where the speaker last changed, until a pause takes it up.
bool SpeakerChanged;
uint16_t SpeakerChangeCounter;
uint16_t SpeakerChangeTick;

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

// Channel 0's counter; interrupts off between the latch and the two reads.
uint16_t Counter() {
    const uint32_t flags = DisableInterrupts();
    OutByte(kPitCommandPort, kPitLatchChannel0);
    const uint8_t low = InByte(kPitChannel0Port);
    const uint8_t high = InByte(kPitChannel0Port);
    RestoreInterrupts(flags);
    return static_cast<uint16_t>(high << 8 | low);
}

// Polls until the BIOS tick count changes; returns how far the counter
// moved meanwhile (in steps), or 0 when no tick came within the bound.
// A counter that never moves gives 1 when the tick comes.
uint32_t CounterStepsToNextTick() {
    const uint16_t start = TickCount();
    uint16_t last = Counter();
    uint32_t steps = 0;
    for (uint32_t polls = 0; TickCount() == start; ++polls) {
        if (polls >= kTickWaitPolls || steps >= kTickWaitSteps) return 0;
        const uint16_t now = Counter();
        steps += static_cast<uint16_t>(last - now);
        last = now;
    }
    return steps == 0 ? 1 : steps;
}

// Within 1/16 of `expected`: the tick's edge is seen one poll late at
// either end.
bool Near(uint32_t steps, uint32_t expected) {
    return steps > expected - expected / 16 && steps < expected + expected / 16;
}

}  // namespace

void CalibratePause() {
    // Start on a tick's edge; no tick at all leaves the defaults.
    if (CounterStepsToNextTick() == 0) return;
    // The passes of the loop up to the next tick.
    const uint32_t kMany = 0xFFFFFFFFu;
    const uint32_t passes = kMany - RunPasses(kBiosDataSegment, kBiosTickCount, TickCount(), kMany);
    // passes * 1000 / 54925 without leaving 32 bits.
    PassesPerMs = passes / kTickMicroseconds * 1000 + passes % kTickMicroseconds * 1000 / kTickMicroseconds;
    if (PassesPerMs == 0) PassesPerMs = 1;
    // One tick is one turn of the counter in mode 2, two in mode 3.
    const uint32_t steps = CounterStepsToNextTick();
    if (Near(steps, kCounterStepsPerTurn)) {
        CounterStepShift = 0;
    } else if (Near(steps, 2 * kCounterStepsPerTurn)) {
        CounterStepShift = 1;
    }
}

void PauseMs(uint16_t ms) {
    if (CounterStepShift == kCounterUnusable) {
        for (uint16_t i = 0; i < ms; ++i)
            RunPasses(DataSegment(), NearOffset(&Unchanging), Unchanging, PassesPerMs);
        return;
    }
    const uint32_t clocks = ms * kPitClocksPerMs + ms * kPitClockThousandthsPerMs / 1000;
    const uint16_t start_tick = TickCount();
    uint16_t last = Counter();
    uint32_t counted = 0;  // PIT clocks
    bool chained = false;
    if (Paused && start_tick == PauseEndTick) {
        const uint16_t gap = static_cast<uint16_t>(PauseEndCounter - last) >> CounterStepShift;
        chained = gap < kChainClocks;
        if (chained) counted = gap;
    }
    if (!chained && SpeakerChanged && start_tick == SpeakerChangeTick) {
        const uint16_t gap = static_cast<uint16_t>(SpeakerChangeCounter - last) >> CounterStepShift;
        if (gap < kChainClocks) counted = gap;
    }
    SpeakerChanged = false;
    for (;;) {
        const uint16_t now = Counter();
        counted += static_cast<uint16_t>(last - now) >> CounterStepShift;
        last = now;
        // Two ticks seen are at least one whole tick gone, however many
        // turns of the counter the polls missed.
        const uint16_t ticks = static_cast<uint16_t>(TickCount() - start_tick);
        if (ticks >= 2 && ticks <= kLongestPauseTicks) {
            const uint32_t at_least = (ticks - 1u) * kCounterStepsPerTurn;
            if (counted < at_least) counted = at_least;
        }
        if (counted >= clocks) break;
    }
    // The pause's end is where it should have ended, not the poll that saw
    // it: the next pause of a run makes up for the poll's lateness.
    const uint32_t late = counted - clocks;
    Paused = true;
    PauseEndCounter = static_cast<uint16_t>(last + (late < kChainClocks ? late << CounterStepShift : 0));
    PauseEndTick = TickCount();
}

void NoteSpeakerChange() {
    if (CounterStepShift == kCounterUnusable) return;
    SpeakerChangeCounter = Counter();
    SpeakerChangeTick = TickCount();
    SpeakerChanged = true;
}
