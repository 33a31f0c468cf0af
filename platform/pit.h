// The PC's programmable interval timer (8253/8254) as the speaker uses it,
// for every platform layer: the DOS program programs the chip with it, the
// emulated PC and the traces compute the same divisor from it.
//
// PIT channel 2 counts down from a 16-bit divisor at 1193182 Hz and, in
// mode 3, drives the speaker with a square wave of 1193182 / divisor Hz.
// A tone of 18 Hz or less would need a divisor above 65535, so such a tone
// is ignored: the speaker keeps whatever it was doing.
//
// Freestanding: no library, fit for the 16-bit DOS build.
#pragma once

#include <stdint.h>

static const uint32_t kPitClockHz = 1193182;

// The highest tone the PIT cannot make: 1193182 / 18 is 66287.
static const uint16_t kHighestIgnoredToneHz = 18;

// The divisor that makes `tone_hz` (1193182 div tone_hz), or 0 when the
// tone is ignored.
inline uint16_t PitDivisorForHz(uint16_t tone_hz) {
    if (tone_hz <= kHighestIgnoredToneHz) return 0;
    return static_cast<uint16_t>(kPitClockHz / tone_hz);
}
