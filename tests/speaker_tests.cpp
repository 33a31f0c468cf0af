// The speaker synthesis: PIT pitch, band-limiting, exact placement, and the
// same samples whether rendered at once or streamed in pieces.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/pc/speaker.h"
#include "platform/pc/video_model.h"
#include "platform/sim/sim.h"
#include "support/game_folder.h"

namespace {

const double kPi = 3.14159265358979323846;
const uint64_t kMs = 1000000;

std::vector<int16_t> Render(const std::vector<std::pair<uint64_t, uint16_t>> &events, uint64_t end_ns) {
    SpeakerSynth *synth = CreateSpeakerSynth(8000.0f);
    for (const auto &e : events) PushSpeakerEvent(synth, e.first, e.second);
    SetSpeakerKnownUntil(synth, end_ns + 2 * SpeakerFilterDelayNs());
    std::vector<int16_t> out(end_ns * 48 / kMs);
    out.resize(RenderSpeaker(synth, out.data(), out.size()));
    DestroySpeakerSynth(synth);
    return out;
}

// Magnitude of one frequency over a Hann-windowed stretch (Goertzel).
double Magnitude(const std::vector<int16_t> &x, size_t begin, size_t count, double hz) {
    const double w = 2 * kPi * hz / kSpeakerSampleRate;
    double re = 0, im = 0;
    for (size_t n = 0; n < count; ++n) {
        const double hann = 0.5 - 0.5 * cos(2 * kPi * n / (count - 1));
        re += hann * x[begin + n] * cos(w * n);
        im -= hann * x[begin + n] * sin(w * n);
    }
    return sqrt(re * re + im * im);
}

double Db(double ratio) { return 20 * log10(ratio); }

// The one rule every layer uses to program the PIT (platform/pit.h): the
// emulated PC, the DOS program and its trace.
TEST(PitTest, DivisorIsTheClockDivTheToneAndLowTonesAreIgnored) {
    const struct {
        uint16_t hz;
        uint16_t divisor;  // 0: ignored
    } cases[] = {{0, 0},      {1, 0},      {18, 0},     {19, 62799},  {20, 59659},
                 {476, 2506}, {1980, 602}, {5000, 238}, {10000, 119}, {65535, 18}};
    for (const auto &c : cases) EXPECT_EQ(PitDivisorForHz(c.hz), c.divisor) << c.hz << " Hz";
}

TEST(SpeakerTest, PitchIsThePitsNotRoundedToSamples) {
    // 1193182 div hz gives the divisor; the wave is 1193182 / divisor Hz.
    const struct {
        uint16_t hz;
        uint16_t divisor;
        double pit_hz;
    } cases[] = {{5000, 238, 5013.37}, {10000, 119, 10026.74}, {1980, 602, 1982.03}, {476, 2506, 476.13}};
    for (const auto &c : cases) {
        EXPECT_EQ(PitDivisorForHz(c.hz), c.divisor);
        const auto x = Render({{0, c.divisor}}, 1000 * kMs + kMs);
        // Rising zero crossings over one second, interpolated.
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t n = 1 + 48; n < 48000 + 48; ++n) {
            if (x[n - 1] < 0 && x[n] >= 0) {
                const double t = (n - 1) + double(-x[n - 1]) / (x[n] - x[n - 1]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        const double measured_hz = (crossings - 1) / ((last - first) / kSpeakerSampleRate);
        EXPECT_NEAR(measured_hz, c.pit_hz, 0.05) << c.hz;
    }
}

TEST(SpeakerTest, TenKilohertzAliasesStayFortyDecibelsDown) {
    const uint16_t divisor = 119;
    const double f0 = double(kPitClockHz) / divisor;
    const auto x = Render({{0, divisor}}, 600 * kMs);
    const size_t begin = 4800, count = 16384;
    const double fundamental = Magnitude(x, begin, count, f0);
    double worst_db = -200;
    for (int k = 3; k < 60; k += 2) {
        double alias = fmod(k * f0, double(kSpeakerSampleRate));
        if (alias > kSpeakerSampleRate / 2.0) alias = kSpeakerSampleRate - alias;
        if (fabs(alias - f0) < 50) continue;  // folds onto the fundamental
        worst_db = std::max(worst_db, Db(Magnitude(x, begin, count, alias) / fundamental));
    }
    EXPECT_LT(worst_db, -40.0);
}

TEST(SpeakerTest, ChangesLandOnTheirExactSample) {
    // A click as the menu makes it, at an odd time: 5000 Hz for 1 ms,
    // 10000 Hz for 1 ms, silence.
    const uint64_t t0 = 123456789;  // ns
    const auto x = Render({{t0, 238}, {t0 + kMs, 119}, {t0 + 2 * kMs, 0}}, t0 + 10 * kMs);
    const double start = t0 * 48e-6;  // in samples
    size_t onset = 0;
    while (abs(x[onset]) < 4000) ++onset;
    EXPECT_NEAR(double(onset), start, 1.0);
    // Each segment is 48 samples of its own pitch.
    const double first = Magnitude(x, size_t(start) + 2, 44, 5013.4);
    const double second = Magnitude(x, size_t(start) + 50, 44, 10026.7);
    EXPECT_GT(first, 10 * Magnitude(x, size_t(start) + 2, 44, 10026.7));
    EXPECT_GT(second, 3 * Magnitude(x, size_t(start) + 50, 44, 5013.4));
    // Silent once the filter has settled after the end.
    for (size_t n = size_t(start) + 96 + 20; n < x.size(); ++n) ASSERT_EQ(x[n], 0) << n;
}

TEST(SpeakerTest, NoDriftOverManyEdges) {
    // Ten seconds of 10 kHz is 200000 edges; silence after it is still 0.
    const auto x = Render({{0, 119}, {10000 * kMs, 0}}, 10010 * kMs);
    for (size_t n = 48 * 10001; n < x.size(); ++n) ASSERT_EQ(x[n], 0) << n;
}

TEST(SpeakerTest, StreamingInPiecesGivesTheSameSamples) {
    // As the desktop program feeds it: events pushed as the clock reaches
    // them, samples pulled in buffers of any size.
    std::vector<std::pair<uint64_t, uint16_t>> events;
    std::mt19937 random(7);
    uint64_t t = 5 * kMs;
    for (int i = 0; i < 200; ++i) {
        events.push_back({t, uint16_t(i % 7 == 6 ? 0 : 100 + random() % 3000)});
        t += kMs / 2 + random() % (3 * kMs);
    }
    const uint64_t end_ns = t + 10 * kMs;
    const auto whole = Render(events, end_ns);

    SpeakerSynth *synth = CreateSpeakerSynth(8000.0f);
    std::vector<int16_t> streamed;
    size_t next_event = 0;
    for (uint64_t clock = 0; clock < end_ns + 2 * SpeakerFilterDelayNs(); clock += 700000) {
        while (next_event < events.size() && events[next_event].first <= clock) {
            PushSpeakerEvent(synth, events[next_event].first, events[next_event].second);
            ++next_event;
        }
        SetSpeakerKnownUntil(synth, clock);
        int16_t buffer[997];
        const size_t want = 1 + random() % 997;
        const size_t got = RenderSpeaker(synth, buffer, want);
        streamed.insert(streamed.end(), buffer, buffer + got);
    }
    SetSpeakerKnownUntil(synth, end_ns + 2 * SpeakerFilterDelayNs());
    int16_t rest[4096];
    streamed.insert(streamed.end(), rest, rest + RenderSpeaker(synth, rest, 4096));
    DestroySpeakerSynth(synth);
    ASSERT_GE(streamed.size(), whole.size());
    streamed.resize(whole.size());
    EXPECT_TRUE(streamed == whole);
}

}  // namespace

// ---- A machine up for long ---------------------------------------------------------------

namespace {

TEST(SpeakerTest, SampleNumbersAreExactForAnyTime) {
    const uint64_t hour_ns = 3600ull * 1000000000ull;
    for (const uint64_t time_ns :
         {uint64_t{0}, uint64_t{20833}, uint64_t{20834}, uint64_t{999999999}, 53 * hour_ns, 54 * hour_ns,
          366 * 24 * hour_ns, uint64_t{1} << 63, UINT64_MAX}) {
        const unsigned __int128 exact = static_cast<unsigned __int128>(time_ns) * 48000 / 1000000000u;
        EXPECT_TRUE(SpeakerSampleAt(time_ns) == static_cast<uint64_t>(exact)) << "at " << time_ns << " ns";
    }
}

}  // namespace

// A machine whose clock has run for a year (a menu left open for long, a
// host up for months) plays the run of a fresh one: the same events a
// frame apart, and the same sound, sample for sample in length and to
// within the rounding of a sample's fraction in value.
class LongUptimeTest : public GameFolderTest {};

TEST_F(LongUptimeTest, AMachineUpForAYearPlaysTheSameRun) {
    InstallGame();
    const uint64_t year_ns = 366ull * 24 * 3600 * 1000000000ull;
    // A whole number of frames, so retraces line up, and of samples (3 take
    // 62500 ns), so edges fall at the same fractions of a sample.
    const uint64_t step_ns = kFrameNs * (62500 / 2);  // kFrameNs is even, 62500 / 2 odd to it
    const uint64_t start_ns = year_ns / step_ns * step_ns;
    ASSERT_EQ(start_ns % 62500, 0u);
    SimResult runs[2];
    for (int i = 0; i < 2; ++i) {
        SimOptions options;
        options.program_args = {"zarn"};
        std::string bad;
        ASSERT_TRUE(ParseKeyScript("Down Up Enter", options.keys, bad));
        options.echo_console = false;
        options.capture_trace = true;
        options.capture_wav = true;
        options.wav_path = Path("speaker-" + std::to_string(i) + ".wav");
        options.start_ns = i == 0 ? 0 : start_ns;
        options.max_ms = options.start_ns / 1000000 + 600000;
        runs[i] = RunSimulatedPc(options);
        ASSERT_EQ(runs[i].status, 0);
    }
    const std::vector<TraceEvent> fresh = ParseTrace(runs[0].trace), old = ParseTrace(runs[1].trace);
    ASSERT_EQ(fresh.size(), old.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        ASSERT_EQ(fresh[i].name + " " + fresh[i].args, old[i].name + " " + old[i].args) << "event " << i;
        const int64_t shift =
            static_cast<int64_t>(old[i].time_us - fresh[i].time_us) - static_cast<int64_t>(start_ns / 1000);
        ASSERT_LE(std::abs(shift), 1) << "event " << i << " moved";
    }
    const std::vector<int16_t> &a = runs[0].wav, &b = runs[1].wav;
    // Both recordings start at power-on and end a filter's reach after the
    // exit, which may fall across a sample boundary differently.
    ASSERT_LE(std::max(a.size(), b.size()) - std::min(a.size(), b.size()), 1u);
    int worst = 0;
    size_t sounding = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
        sounding += a[i] != 0;
    }
    EXPECT_GT(sounding, 5000u);
    EXPECT_LE(worst, 80) << "of an amplitude of 8000";
}
