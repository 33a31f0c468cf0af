// The millisecond pause.
//
// PC facts relied on:
//   - The BIOS counts timer ticks at 0040:006Ch, one per 54.925 ms, from
//     IRQ0, that is from PIT channel 0 running with the divisor 65536 on the
//     1193182 Hz clock. The count goes back to 0 at midnight.
//   - The counter of channel 0 can be read at any time: command 00h to port
//     43h latches it, two reads of port 40h give it, low byte first. In mode
//     2 (rate generator) it counts down by 1 each clock, from 65536 (read as
//     0) to 1, and IRQ0 comes as it starts again from 65536; in mode 3
//     (square wave) by 2, from 65536 to 2, twice in every period. Either
//     way, the difference of two readings modulo 65536 is the distance
//     counted, as long as the counter has not gone once round in between
//     (55 ms in mode 2, 27 ms in mode 3).
//   - An IRQ0 never comes before its turn of the counter has ended; it may
//     come late, and on a virtual machine two that fell due while the
//     machine was stopped may come as one.
//
// A pause is measured against that counter, so it keeps its length however
// fast the CPU runs, and whatever the CPU's speed does later (a turbo
// switch, power management, an emulator that changes its speed as it
// goes: a loop calibrated once had DOSBox's cycles=max turn the 3-second
// logo hold into anything from 0.14 s to 6.1 s).
//
// Virtual machines whose timer follows the host's clock (QEMU, v86,
// VirtualBox) simply do not run the guest while the host has other work:
// the counter goes on meanwhile, so a poll after a stall of a whole turn
// or more sees only the rest of it. Two guards make up for that:
//   - While the speaker is silent and channel 0 runs in mode 2 (as the
//     BIOSes of those machines set it), channel 2 counts beside it as a
//     second clock whose turn is 2048 clocks shorter: how far the two
//     counters moved tells how many whole turns a stall hid, up to 30
//     (1.6 s). It is trusted only once seen to move with channel 0, and
//     only for readings of both that a stall did not come between.
//   - The BIOS tick count: ticks seen since the pause began, less one that
//     may have been on its way at the start, plus how far the counter's
//     phase moved, is time certainly gone (in mode 3 the phase is
//     ambiguous, the ticks alone count). Without the second clock a pause
//     thus ends at most one tick late after such a stall, and never early;
//     only ticks that the machine merged into one cannot be made up.
//
// A pause is owed rather than waited for at once: PauseMs notes where it
// ends, and FinishPause, called by every service that shows something
// (speaker, screen, BIOS and DOS calls), waits for that end just before
// the service acts. So the program's own code between two changes (the
// sweep's next tone, a click's second half, the way into and out of
// PauseMs) runs inside the pause and costs no time of its own: a sound
// lasts from speaker change to speaker change, whatever the machine's
// speed (DOSBox's cycles=max drops to a few hundred cycles a millisecond
// on a busy host, where a click's code grew it from 2 ms to 2.7 ms).
//
// Pauses that follow each other closely keep a steady rate: a pause that
// begins within kChainClocks of the end of the one before counts from
// that end, and a pause that does not follow another counts from the last
// speaker change, if that came within the window. (In mode 3 the counter
// turns twice a tick, so a gap of one whole turn plus less than
// kChainClocks within one tick reads as a short gap: then that pause ends
// up to kChainClocks early. That takes code that runs 27.5 ms without
// pausing and ends within that window.)
//
// The start-up calibration learns the counter's mode from how far it
// moves in a tick: 65536 steps in mode 2, 131072 in mode 3. One tick may
// be distorted by a stall (turns missed, the IRQ0 late or merged), so it
// watches up to kJudgedTicks ticks and takes the mode two of them agree on
// (one, when no other tick came out right). A busy loop, calibrated
// against one tick, paces the pauses only where the counter cannot be read
// as the BIOS runs it (it does not move, or channel 0 was given another
// rate). When no clock tick comes at all (IRQ0 masked by a parent program)
// the calibration gives up after a bounded wait and uses a default rate
// for the loop.
#include "platform/dos/dos.h"

namespace {

const uint16_t kPitChannel0Port = 0x40;
const uint8_t kPitLatchChannel0 = 0x00;
const uint32_t kTickMicroseconds = 54925;
const uint32_t kCounterStepsPerTurn = 65536;
// PIT clocks in a millisecond: 1193.182. A tick is 65536 clocks.
const uint32_t kPitClocksPerMs = 1193;
const uint32_t kPitClockThousandthsPerMs = 182;
const int32_t kPitClocksPerTick = 65536;
// The longest pause, 65535 ms, in ticks, and a little: a tick count that
// moved further than this went back to 0 at midnight.
const uint16_t kLongestPauseTicks = 1195 + 2;

// 1/2 ms: over ten times what the code between two sweep steps costs in
// DOSBox at 3000 cycles a millisecond (36 us).
const uint16_t kChainClocks = 597;
// The last 3.4 ms of a pause are counted by the shortest poll: too short
// for a turn of the counter (27.5 ms in mode 3) to pass unseen, unless the
// machine itself stood still longer than the whole stretch.
const uint32_t kLastStretchClocks = 4096;

// Waiting for a tick gives up after the counter has moved this far
// (4 ticks in mode 2, 2 in mode 3), or, when the counter never moves,
// after this many polls (each reads three I/O ports, a microsecond or more
// apiece on a PC: well over a second).
const uint32_t kTickWaitSteps = 4 * kCounterStepsPerTurn;
const uint32_t kTickWaitPolls = 500000;
// Ticks watched to learn the counter's mode, at most (0.44 s); two that
// agree end the watch (0.11 s where nothing disturbs it).
const int kJudgedTicks = 8;
// Busy-loop passes a millisecond when no tick came to count them against:
// about a fast 486's; the pauses are then approximate, but they end.
const uint32_t kDefaultPassesPerMs = 4000;

// The second clock: channel 2 in mode 2 with a turn 2048 clocks shorter
// than channel 0's. After a gap of j whole turns of channel 0 plus d
// clocks, channel 2 has moved d + 2048 j modulo its turn: the two
// readings tell j up to 30 turns (1.6 s), as long as they were latched
// within 512 clocks of each other (a steady reading: within 256). It is
// used only once it has been seen to move with channel 0 for
// kSecondCheckClocks: within kSteadySteps, as far as the latches of two
// steady readings can lie apart (QEMU, its guest stopped for some
// microseconds between them, showed 127 clocks).
const uint8_t kPitLatchChannel2 = 0x80;
const uint8_t kPitChannel2RateGenerator = 0xB4;
const uint16_t kBiosBeepDivisor = 0x0533;
const uint8_t kSpeakerGate = 0x01;
const uint8_t kSpeakerData = 0x02;
const int32_t kSecondTurnClocks = 63488;
const int32_t kTurnDriftClocks = 2048;
const int32_t kMostTurnsTold = 30;
const uint16_t kSteadySteps = 256;
const int32_t kSecondCheckClocks = 4096;
const int32_t kSecondSlack = 512;
// How far channel 2 moves while the calibration compares it with channel 0,
// counting only quick gaps: channel 0 moving less than 2 kQuickGapClocks
// steps, channel 2 less than kQuickGapClocks.
const int32_t kModeJudgedClocks = 4096;
const int32_t kQuickGapClocks = 1024;
// Turns of channel 0 watched for a reading from its top (0.44 s in mode 2).
const uint32_t kTopWatchedTurns = 8;

// How the counter's steps become PIT clocks: steps >> CounterStepShift.
const uint8_t kCounterUnusable = 0xFF;
uint8_t CounterStepShift = kCounterUnusable;
uint32_t PassesPerMs = kDefaultPassesPerMs;
const uint16_t Unchanging = 0;

// The counter and the tick count, read together; with channel 2's counter
// when it serves as the second clock, `steady` when channel 0 moved less
// than kSteadySteps from before channel 2 was read to after it.
struct Clock {
    uint16_t counter;
    uint16_t tick;
    uint16_t second;
    bool steady;
};

// The pause owed: where it began, what it counted before that (the gap
// from the end it chains to), and its length in PIT clocks.
bool Owed;
Clock OwedStart;
uint32_t OwedCounted;
uint32_t OwedClocks;
// Where the last pause ended: the counter and the tick count then.
bool Paused;
Clock PauseEnd;
// Where the speaker last changed, until a pause takes it up, and whether
// it sounds (channel 2 is then the tone's).
bool SpeakerChanged;
Clock SpeakerChange;
bool SpeakerSounding;

uint16_t TickCount() { return PeekWord(kBiosDataSegment, kBiosTickCount); }

// Channel 0's counter and the tick count, interrupts off from the latch to
// the last read: the tick count then never holds an IRQ0 whose turn the
// counter reading has not finished.
uint16_t ReadCounter(uint8_t latch, uint16_t port) {
    OutByte(kPitCommandPort, latch);
    const uint8_t low = InByte(port);
    return static_cast<uint16_t>(InByte(port) << 8 | low);
}

Clock ReadClock(bool with_second = false) {
    const uint32_t flags = DisableInterrupts();
    Clock c = {ReadCounter(kPitLatchChannel0, kPitChannel0Port), 0, 0, true};
    if (with_second) {
        c.second = ReadCounter(kPitLatchChannel2, kPitChannel2Port);
        c.steady = static_cast<uint16_t>(c.counter - ReadCounter(kPitLatchChannel0, kPitChannel0Port)) <
                   kSteadySteps;
    }
    c.tick = TickCount();
    RestoreInterrupts(flags);
    return c;
}

// Polls until the BIOS tick count changes; returns how far the counter
// moved meanwhile (in steps), or 0 when no tick came within the bound.
// A counter that never moves gives 1 when the tick comes.
uint32_t CounterStepsToNextTick() {
    Clock last = ReadClock();
    const uint16_t start = last.tick;
    uint32_t steps = 0;
    for (uint32_t polls = 0;; ++polls) {
        if (polls >= kTickWaitPolls || steps >= kTickWaitSteps) return 0;
        const Clock now = ReadClock();
        steps += static_cast<uint16_t>(last.counter - now.counter);
        last = now;
        if (now.tick != start) break;
    }
    return steps == 0 ? 1 : steps;
}

// Within 1/8 of `expected`: the tick's edge is seen one poll late at either
// end, and on a virtual machine an IRQ0 comes a few milliseconds late.
bool Near(uint32_t steps, uint32_t expected) {
    return steps > expected - expected / 8 && steps < expected + expected / 8;
}

int32_t StepsLeft(Clock c) { return c.counter == 0 ? kPitClocksPerTick : c.counter; }

// The clocks the tick count proves gone from `start` to `now`; 0 when it
// proves nothing (no tick, or the count went back at midnight).
uint32_t ClocksProvenByTicks(Clock start, Clock now) {
    const uint16_t ticks = static_cast<uint16_t>(now.tick - start.tick);
    if (ticks < 1 || ticks > kLongestPauseTicks) return 0;
    // One tick may have been due, not yet counted, as the pause began.
    int32_t proven = (static_cast<int32_t>(ticks) - 1) * kPitClocksPerTick;
    // In mode 2 the counter's reading is the rest of the tick (0 is 65536).
    if (CounterStepShift == 0) proven += StepsLeft(start) - StepsLeft(now);
    return proven > 0 ? static_cast<uint32_t>(proven) : 0;
}

// Starts channel 2 as the second clock, the speaker's output kept off;
// returns port 61h as it was.
uint8_t StartSecondClock() {
    const uint32_t flags = DisableInterrupts();
    const uint8_t speaker = InByte(kSpeakerPort);
    OutByte(kSpeakerPort, speaker & ~(kSpeakerGate | kSpeakerData));
    OutByte(kPitCommandPort, kPitChannel2RateGenerator);
    OutByte(kPitChannel2Port, static_cast<uint8_t>(kSecondTurnClocks));
    OutByte(kPitChannel2Port, static_cast<uint8_t>(kSecondTurnClocks >> 8));
    OutByte(kSpeakerPort, (speaker & ~kSpeakerData) | kSpeakerGate);
    RestoreInterrupts(flags);
    return speaker;
}

// Gives channel 2 back to the speaker as the BIOS leaves it (mode 3, the
// divisor of its 896 Hz beep; DOSBox's speaker lost the next tone after a
// channel 2 left in mode 2), and port 61h as it was.
void StopSecondClock(uint8_t speaker) {
    const uint32_t flags = DisableInterrupts();
    OutByte(kPitCommandPort, kPitChannel2SquareWave);
    OutByte(kPitChannel2Port, static_cast<uint8_t>(kBiosBeepDivisor));
    OutByte(kPitChannel2Port, static_cast<uint8_t>(kBiosBeepDivisor >> 8));
    OutByte(kSpeakerPort, speaker);
    RestoreInterrupts(flags);
}

int32_t Modulo(int32_t value, int32_t turn) { return (value % turn + turn) % turn; }

// The whole turns of channel 0 that the polls missed between two steady
// readings, from how far channel 2 moved (`second`) and how far the polls
// counted channel 0 (`stepped`); -1 when the two do not fit together.
int32_t HiddenTurns(int32_t second, int32_t stepped) {
    const int32_t drift = Modulo(second - stepped, kSecondTurnClocks);
    const int32_t turns = (drift + kTurnDriftClocks / 2) / kTurnDriftClocks % (kMostTurnsTold + 1);
    const int32_t off = Modulo(drift - turns * kTurnDriftClocks + kSecondSlack, kSecondTurnClocks);
    return off <= 2 * kSecondSlack ? turns : -1;
}

// The last stretch of a pause, counted by the shortest poll there is (the
// counter alone, some 20 instructions against the full poll's 80), so the
// pause ends as near its end as the machine's speed allows: at 200 cycles
// a millisecond, where DOSBox's cycles=max drops on a busy host, a full
// poll takes 0.4 ms. Returns the clocks counted; `last` follows the
// counter.
uint32_t CountLastStretch(uint16_t &last, uint32_t counted, uint32_t clocks) {
    do {
        const uint32_t flags = DisableInterrupts();
        OutByte(kPitCommandPort, kPitLatchChannel0);
        const uint8_t low = InByte(kPitChannel0Port);
        const uint16_t now = static_cast<uint16_t>(InByte(kPitChannel0Port) << 8 | low);
        RestoreInterrupts(flags);
        counted += static_cast<uint16_t>(last - now) >> CounterStepShift;
        last = now;
    } while (counted < clocks);
    return counted;
}

// Judges channel 0's mode against channel 2, run beside it as a rate
// generator (one step a clock): channel 0 moves one step a clock in mode
// 2, two in mode 3. Only quick gaps between steady readings count: a gap
// that hid j whole turns of channel 0 moved channel 2 at least 2048
// clocks (mode 2: 2048 j more than channel 0's steps; mode 3: 32768 j
// clocks more, modulo 63488) unless j is 31 (62 in mode 3), where the
// two agree in the right mode again. (Gaps of any length below a quarter
// of channel 2's turn used to count: in QEMU a stall of a turn there made
// the mode unreadable.) kCounterUnusable when channel 2 does not count
// along.
uint8_t ModeAgainstChannel2() {
    const uint8_t speaker = StartSecondClock();
    int32_t first = 0, second = 0;
    Clock last = ReadClock(true);
    for (uint32_t polls = 0; polls < kTickWaitPolls && second < kModeJudgedClocks; ++polls) {
        const Clock now = ReadClock(true);
        const int32_t moved = Modulo(static_cast<int32_t>(last.second) - now.second, kSecondTurnClocks);
        const uint16_t steps = static_cast<uint16_t>(last.counter - now.counter);
        if (last.steady && now.steady && moved < kQuickGapClocks && steps < 2 * kQuickGapClocks) {
            first += steps;
            second += moved;
        }
        last = now;
    }
    StopSecondClock(speaker);
    if (second < kModeJudgedClocks) return kCounterUnusable;
    for (uint8_t shift = 0; shift <= 1; ++shift) {
        const int32_t expected = second << shift;
        if (first > expected - expected / 16 && first < expected + expected / 16) return shift;
    }
    return kCounterUnusable;
}

// Whether channel 0 turns from 65536 as the BIOS runs it: within
// kTopWatchedTurns turns a reading comes in the top sixteenth (or reads 0,
// 65536), which a counter given a shorter turn by a parent program never
// shows. The top sixteenth lasts 3.4 ms of a turn: QEMU's guest, stopped
// for some milliseconds at a time on a busy host, missed it in two turns
// (2 start-ups in 15 at load 10), and the ticks, distorted the same way,
// then judged the mode wrong or not at all.
bool CounterTurnsFromTop() {
    uint16_t last = ReadClock().counter;
    uint32_t steps = 0;
    for (uint32_t polls = 0; polls < kTickWaitPolls && steps < kTopWatchedTurns * kCounterStepsPerTurn;
         ++polls) {
        const uint16_t now = ReadClock().counter;
        if (now == 0 || now >= kCounterStepsPerTurn - kCounterStepsPerTurn / 16) return true;
        steps += static_cast<uint16_t>(last - now);
        last = now;
    }
    return false;
}

}  // namespace

void CalibratePause() {
    // Channel 2 tells the mode in 3.4 ms, whatever the ticks do.
    CounterStepShift = ModeAgainstChannel2();
    if (CounterStepShift != kCounterUnusable) {
        if (CounterTurnsFromTop()) return;
        CounterStepShift = kCounterUnusable;
    }
    // Start on a tick's edge; no tick at all leaves the defaults.
    if (CounterStepsToNextTick() == 0) return;
    int votes[2] = {0, 0};  // ticks that read as mode 2, as mode 3
    for (int i = 0; i < kJudgedTicks && votes[0] < 2 && votes[1] < 2; ++i) {
        const uint32_t steps = CounterStepsToNextTick();
        if (steps == 0) break;
        if (Near(steps, kCounterStepsPerTurn)) ++votes[0];
        if (Near(steps, 2 * kCounterStepsPerTurn)) ++votes[1];
    }
    if (votes[0] > votes[1]) {
        CounterStepShift = 0;
    } else if (votes[1] > votes[0]) {
        CounterStepShift = 1;
    } else {
        // The passes of the loop over one tick, from a tick's edge.
        if (CounterStepsToNextTick() == 0) return;
        const uint32_t kMany = 0xFFFFFFFFu;
        const uint32_t passes =
            kMany - RunPassesWhileWordIs(kBiosDataSegment, kBiosTickCount, TickCount(), kMany);
        // passes * 1000 / 54925 without leaving 32 bits.
        PassesPerMs =
            passes / kTickMicroseconds * 1000 + passes % kTickMicroseconds * 1000 / kTickMicroseconds;
        if (PassesPerMs == 0) PassesPerMs = 1;
    }
}

void PauseMs(uint16_t ms) {
    FinishPause();
    if (CounterStepShift == kCounterUnusable) {
        for (uint16_t i = 0; i < ms; ++i)
            RunPassesWhileWordIs(DataSegment(), NearOffset(&Unchanging), Unchanging, PassesPerMs);
        return;
    }
    OwedClocks = ms * kPitClocksPerMs + ms * kPitClockThousandthsPerMs / 1000;
    OwedStart = ReadClock();
    OwedCounted = 0;
    bool chained = false;
    if (Paused && OwedStart.tick == PauseEnd.tick) {
        const uint16_t gap = static_cast<uint16_t>(PauseEnd.counter - OwedStart.counter) >> CounterStepShift;
        chained = gap < kChainClocks;
        if (chained) OwedCounted = gap;
    }
    if (!chained && SpeakerChanged && OwedStart.tick == SpeakerChange.tick) {
        const uint16_t gap =
            static_cast<uint16_t>(SpeakerChange.counter - OwedStart.counter) >> CounterStepShift;
        if (gap < kChainClocks) OwedCounted = gap;
    }
    SpeakerChanged = false;
    Owed = true;
}

void FinishPause() {
    if (!Owed) return;
    Owed = false;
    const uint32_t clocks = OwedClocks;
    uint32_t counted = OwedCounted;  // PIT clocks
    // The second clock, where channel 0 runs in mode 2 and channel 2 is free.
    const bool uses_second = CounterStepShift == 0 && !SpeakerSounding;
    bool second = uses_second;
    const uint8_t speaker = second ? StartSecondClock() : 0;
    // Its last steady reading, the pause's time then, and what the polls
    // counted since; how far each clock has moved while it is checked.
    bool anchored = false;
    Clock anchor = {};
    uint32_t anchor_counted = 0;
    int32_t stepped = 0, checked_first = 0, checked_second = 0;
    Clock last = OwedStart;
    Clock now;
    for (;;) {
        now = ReadClock(second);
        const uint16_t steps = static_cast<uint16_t>(last.counter - now.counter);
        counted += steps >> CounterStepShift;
        stepped += steps;
        last = now;
        if (second && now.steady) {
            const int32_t moved = Modulo(static_cast<int32_t>(anchor.second) - now.second, kSecondTurnClocks);
            const int32_t turns = anchored ? HiddenTurns(moved, stepped) : 0;
            if (!anchored || checked_first < kSecondCheckClocks) {
                // Seen to move with channel 0 first, or not used at all. A
                // gap that hid turns starts the check again: a stall, or
                // a channel 2 that does not move with channel 0, whose
                // check then never ends.
                if (anchored) checked_first += stepped, checked_second += moved;
                if (turns != 0) checked_first = checked_second = 0;
                anchor_counted = counted;
                if (checked_first >= kSecondCheckClocks && (checked_second < checked_first - kSteadySteps ||
                                                            checked_second > checked_first + kSteadySteps))
                    second = false;
            } else if (turns < 0) {
                second = false;
            } else {
                anchor_counted +=
                    static_cast<uint32_t>(stepped) + static_cast<uint32_t>(turns) * kCounterStepsPerTurn;
                if (counted < anchor_counted) counted = anchor_counted;
            }
            anchored = true;
            anchor = now;
            stepped = 0;
        }
        // Turns that the polls missed, as far as the ticks prove them.
        const uint32_t proven = OwedCounted + ClocksProvenByTicks(OwedStart, now);
        if (counted < proven) counted = proven;
        if (counted >= clocks) break;
        if (clocks - counted < kLastStretchClocks) {
            counted = CountLastStretch(last.counter, counted, clocks);
            now.counter = last.counter;
            now.tick = TickCount();
            break;
        }
    }
    if (uses_second) StopSecondClock(speaker);
    // The pause's end is where it should have ended, not the poll that saw
    // it: the next pause of a run makes up for the poll's lateness.
    const uint32_t late = counted - clocks;
    Paused = true;
    PauseEnd.counter =
        static_cast<uint16_t>(now.counter + (late < kChainClocks ? late << CounterStepShift : 0));
    PauseEnd.tick = now.tick;
}

void NoteSpeakerChange(bool sounding) {
    SpeakerSounding = sounding;
    if (CounterStepShift == kCounterUnusable) return;
    SpeakerChange = ReadClock();
    SpeakerChanged = true;
}
