// Band-limited synthesis of the PC speaker's square wave.
//
// The PIT output is a square wave whose edges fall at exact instants; a
// sampled copy of it must be band-limited or its harmonics fold back as
// audible aliases. Each edge adds a windowed-sinc impulse (its taps summed
// to exactly 1) to an accumulator at the edge's fractional sample position;
// integrating the accumulator gives the band-limited step. A tone change
// restarts the wave with the output high, as writing the mode 3 control
// word and a new count does on the 8254.
#include "platform/pc/speaker.h"

#include <cmath>
#include <deque>
#include <vector>

namespace {

const int kHalfTaps = 16;  // filter half width, samples
const int kTaps = 2 * kHalfTaps;
const int kPhases = 512;         // fractional positions tabulated
const double kCutoff = 0.42;     // of the sample rate: 20.2 kHz
const double kKaiserBeta = 8.0;  // about 80 dB stop-band
const size_t kRingSize = 8192;   // power of two, > kTaps + chunk
const size_t kChunk = 2048;

struct EdgeTable {
    double row[kPhases + 1][kTaps];
};

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// row[p][k] is the impulse at offset (k - kHalfTaps + 1) - p / kPhases from
// an edge, normalised so that every row sums to 1: a step then settles at
// exactly its height and nothing drifts over millions of edges.
const EdgeTable &Table() {
    static EdgeTable *table = [] {
        EdgeTable *t = new EdgeTable;
        const double pi = 3.14159265358979323846;
        for (int p = 0; p <= kPhases; ++p) {
            double sum = 0.0;
            for (int k = 0; k < kTaps; ++k) {
                const double x = (k - kHalfTaps + 1) - static_cast<double>(p) / kPhases;
                const double u = 2.0 * kCutoff * x;
                const double sinc = std::fabs(u) < 1e-12 ? 1.0 : std::sin(pi * u) / (pi * u);
                const double r = x / kHalfTaps;
                const double window = std::fabs(r) >= 1.0 ? 0.0
                                                          : BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) /
                                                                BesselI0(kKaiserBeta);
                t->row[p][k] = sinc * window;
                sum += t->row[p][k];
            }
            for (int k = 0; k < kTaps; ++k) t->row[p][k] /= sum;
        }
        return t;
    }();
    return *table;
}

struct SpeakerEvent {
    double position;  // in samples
    uint16_t pit_divisor;
};

}  // namespace

struct SpeakerSynth {
    double amplitude = 0;
    std::deque<SpeakerEvent> events;
    double known_until = 0;      // samples: no event will come before this
    double edges_until = 0;      // every edge before this is in the ring
    uint16_t pit_divisor = 0;    // the tone sounding, 0 silent
    double tone_start = 0;       // position of the current tone's first edge
    double half_period = 0;      // samples
    uint64_t edges_in_tone = 0;  // edges since tone_start (the first included)
    double level = 0;            // output level after the last edge
    std::vector<double> ring = std::vector<double>(kRingSize, 0.0);
    uint64_t rendered = 0;  // next sample to output
    double integral = 0;
};

namespace {

void AddEdge(SpeakerSynth *s, double position, double delta) {
    const double whole = std::floor(position);
    const double phase = (position - whole) * kPhases;
    const int p = static_cast<int>(phase);
    const double blend = phase - p;
    const EdgeTable &t = Table();
    const int64_t first = static_cast<int64_t>(whole) - kHalfTaps + 1;
    for (int k = 0; k < kTaps; ++k) {
        const double h = t.row[p][k] + blend * (t.row[p + 1][k] - t.row[p][k]);
        s->ring[static_cast<uint64_t>(first + k) & (kRingSize - 1)] += delta * h;
    }
}

void SetLevel(SpeakerSynth *s, double position, double level) {
    if (level != s->level) AddEdge(s, position, level - s->level);
    s->level = level;
}

// Adds the current tone's edges that fall before `until`.
void RunToneUntil(SpeakerSynth *s, double until) {
    if (s->pit_divisor != 0) {
        for (;;) {
            const double next = s->tone_start + static_cast<double>(s->edges_in_tone) * s->half_period;
            if (next >= until) break;
            SetLevel(s, next, s->edges_in_tone % 2 == 0 ? s->amplitude : -s->amplitude);
            ++s->edges_in_tone;
        }
    }
    if (until > s->edges_until) s->edges_until = until;
}

void ApplyEvent(SpeakerSynth *s, const SpeakerEvent &e) {
    RunToneUntil(s, e.position);
    s->pit_divisor = e.pit_divisor;
    if (e.pit_divisor == 0) {
        SetLevel(s, e.position, 0.0);
        return;
    }
    s->tone_start = e.position;
    s->half_period = static_cast<double>(e.pit_divisor) * kSpeakerSampleRate / (2.0 * kPitClockHz);
    s->edges_in_tone = 0;
}

double NsToSamples(uint64_t time_ns) { return static_cast<double>(time_ns) * (kSpeakerSampleRate / 1e9); }

}  // namespace

SpeakerSynth *CreateSpeakerSynth(float amplitude) {
    SpeakerSynth *s = new SpeakerSynth;
    s->amplitude = amplitude;
    Table();
    return s;
}

SpeakerSynth *CreateSpeakerSynthAt(float amplitude, uint64_t first_sample) {
    SpeakerSynth *s = CreateSpeakerSynth(amplitude);
    // Silent so far: the ring holds nothing, every edge before is in it.
    s->rendered = first_sample;
    s->edges_until = static_cast<double>(first_sample);
    s->known_until = static_cast<double>(first_sample);
    return s;
}

void DestroySpeakerSynth(SpeakerSynth *synth) { delete synth; }

void PushSpeakerEvent(SpeakerSynth *synth, uint64_t time_ns, uint16_t pit_divisor) {
    synth->events.push_back({NsToSamples(time_ns), pit_divisor});
    SetSpeakerKnownUntil(synth, time_ns);
}

void SetSpeakerKnownUntil(SpeakerSynth *synth, uint64_t time_ns) {
    const double known = NsToSamples(time_ns);
    if (known > synth->known_until) synth->known_until = known;
}

size_t RenderSpeaker(SpeakerSynth *s, int16_t *out, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t want = count - done < kChunk ? count - done : kChunk;
        // Edges up to kHalfTaps past the last sample are needed; only edges
        // before the known time are certain.
        double horizon = static_cast<double>(s->rendered + want + kHalfTaps);
        if (horizon > s->known_until) horizon = s->known_until;
        while (!s->events.empty() && s->events.front().position < horizon) {
            ApplyEvent(s, s->events.front());
            s->events.pop_front();
        }
        RunToneUntil(s, horizon);
        size_t n = 0;
        while (n < want && static_cast<double>(s->rendered + kHalfTaps) < s->edges_until) {
            double &slot = s->ring[s->rendered & (kRingSize - 1)];
            s->integral += slot;
            slot = 0.0;
            const double v = std::round(s->integral);
            out[done + n] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
            ++s->rendered;
            ++n;
        }
        done += n;
        if (n < want) break;
    }
    return done;
}

uint64_t SpeakerSampleAt(uint64_t time_ns) {
    const uint64_t second_ns = 1000000000ull;
    return time_ns / second_ns * kSpeakerSampleRate + time_ns % second_ns * kSpeakerSampleRate / second_ns;
}

uint64_t SpeakerSamplesRendered(const SpeakerSynth *synth) { return synth->rendered; }

uint64_t SpeakerFilterDelayNs() {
    return static_cast<uint64_t>(kHalfTaps) * 1000000000ull / kSpeakerSampleRate + 1;
}
