// The program's pseudo-random source: a 32-bit linear congruential
// generator seeded with 0, so every run draws the same sequence. Only the
// exit sweep draws from it. Kept within 32-bit arithmetic for 16-bit builds.
#include "platform/common/random.h"
#include "platform/machine.h"

namespace {
uint32_t RandomSeed = 0;
}

uint16_t RandomBelow(uint16_t n) {
    RandomSeed = RandomSeed * 134775813u + 1u;
    return n == 0 ? 0 : static_cast<uint16_t>((RandomSeed >> 16) % n);
}

void ResetRandomSeed() { RandomSeed = 0; }
