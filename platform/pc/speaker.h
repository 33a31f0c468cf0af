// The PC speaker as sound: PIT channel 2 in mode 3 drives the speaker with
// a square wave of 1193182 / divisor Hz. Each tone change is an event at an
// exact time on the machine clock; the square wave's edges fall at their
// exact (fractional) sample positions and are band-limited with a windowed
// sinc, so nothing aliases audibly and no period is rounded to whole
// samples. Used by the simulated PC (a WAV in virtual time) and streamed by
// the desktop program (SDL audio), so both sound the same, sample for sample.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include "platform/pit.h"

static const uint32_t kSpeakerSampleRate = 48000;

// The peak of the square wave in 16-bit samples, the same for every layer
// that plays it: the desktop's sound and the simulated PC's WAV must be
// equal sample for sample. About a quarter of full scale, so that the
// filter's ringing at the edges never clips.
static const float kSpeakerAmplitude = 8000.0f;

// Writing the mode 3 control word and a count sets the output high at once
// and starts a fresh period; gating the speaker off silences it.

struct SpeakerSynth;

SpeakerSynth *CreateSpeakerSynth(float amplitude);
// A synthesiser whose stream starts at `first_sample` with the speaker
// silent: a machine whose clock is far along (it has been up for months)
// starts its sound there instead of rendering the silence before.
SpeakerSynth *CreateSpeakerSynthAt(float amplitude, uint64_t first_sample);
void DestroySpeakerSynth(SpeakerSynth *synth);

// A tone change at time_ns on the machine clock: pit_divisor > 0 starts a
// square wave of kPitClockHz / pit_divisor, 0 is silence. Times never go
// backwards.
void PushSpeakerEvent(SpeakerSynth *synth, uint64_t time_ns, uint16_t pit_divisor);

// Promises that no event before time_ns will be pushed, so samples up to
// about that time can be rendered.
void SetSpeakerKnownUntil(SpeakerSynth *synth, uint64_t time_ns);

// Renders the next samples (sample n shows the signal at n / 48000 s) into
// out, as many as the known time allows, up to count; returns how many.
size_t RenderSpeaker(SpeakerSynth *synth, int16_t *out, size_t count);

// The number of the last sample at or before time_ns on the machine clock:
// floor(time_ns * 48000 / 10^9), without the 64-bit overflow that the
// product reaches after 53 hours; exact for any 64-bit time.
uint64_t SpeakerSampleAt(uint64_t time_ns);

// Samples rendered so far (the number of the next sample to render).
uint64_t SpeakerSamplesRendered(const SpeakerSynth *synth);

// How far behind the known time rendering must stay: the filter's half width.
uint64_t SpeakerFilterDelayNs();
