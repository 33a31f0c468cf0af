// Test support: the desktop program's sound as SDL's disk audio driver
// recorded it, compared with the simulated PC's, and the simulated PC's
// key script for a run whose keys came from real key events. Shared by the
// Linux desktop's tests and the Windows desktop's under Wine.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/game_folder.h"

// The raw 16-bit samples of a recording.
std::vector<int16_t> ReadSamples(const std::string &path);

// What the desktop synthesised: the stream it handed to the sound device
// (SDL's disk writer records it as it is, after the silence SDL itself
// gives a paused device), less the silence its callback put in a tone's
// way: where the ring ran dry while a tone sounded, or where silence went
// out ahead of a stalled emulation and a tone began there. A host that
// holds the emulation off the CPU longer than the latency makes those;
// each is in the timing log, with where it begins, and is counted apart
// from what this compares. `underruns` gets how many there were.
std::vector<int16_t> HeardWithoutUnderruns(const std::string &audio, const std::string &timing_log,
                                           int &underruns);

struct Stretch {
    size_t begin, end;
};

// Runs of sound separated by at least `gap` silent samples.
std::vector<Stretch> SoundStretches(const std::vector<int16_t> &x, size_t gap = 200);

// Down, Up, Enter's two clicks and sweep in `heard`, each sample for sample
// the simulated PC's in `simulated`.
void ExpectClicksAndSweepAs(const std::vector<int16_t> &heard, const std::vector<int16_t> &simulated);

// The --keys script that presses each key the trace shows read, just before
// the machine time at which it was read.
std::string KeysAsRead(const std::vector<TraceEvent> &events);
