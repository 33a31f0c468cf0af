// The speaker on the sound card, through the same synthesis as the
// simulated PC's recording (platform/pc/speaker.h).
//
// Two threads and one ring of samples between them, with one writer each:
// the emulation renders the speaker ahead into the ring as far as the
// machine clock has gone (no tone change can come before it), and the
// sound device's callback copies out what is there. The callback never
// locks, sleeps or waits.
//
// A ring that runs dry while the speaker is silent (the emulation says so:
// the speaker is off and the last tone has died away in the ring) goes on
// with silence ahead of the machine, since silence is what the machine
// will render there unless a tone starts. The samples the emulation then
// writes for those places have gone out already: the callback checks that
// they are silent and skips them, so the stream stays on time, sample for
// sample the machine's. A ring that runs dry while a tone sounds, or a
// tone that starts where silence went out ahead, is an underrun: the tone
// goes out late by the silence put in its way, and the underrun is
// counted and logged in the timing log with where that silence lies.
//
// Each tone change carries its time on the machine clock, so it lands on
// its exact sample of the stream: synthesised sample n is machine time
// n / 48000 s. The stream leaves the callback a designed latency behind
// the machine: one device buffer, the synthesis filter's half width and a
// margin for a late frame, so every sample is in the ring before it is due.
//
// The stream is never cut or stretched while a tone sounds. The device's
// clock drifts from the real one (SDL's disk writer, for one, waits whole
// milliseconds, so a 64-sample buffer goes out a third too fast), so while
// the speaker is silent the emulation puts the stream back on time by
// inserting or skipping silent samples. A device that runs fast would
// catch up with the machine during a long sound: the latency then grows by
// what the longest sound the program plays (the exit sweep) needs at the
// device's fastest pace, and by what it gains between two corrections. A
// machine whose emulation stalls (a loaded host) makes the ring run dry:
// after each underrun the margin grows by what was missing, up to a cap,
// so that a stall of that length is covered the next time.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/pc/host_text.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/sdl/desktop.h"

namespace {

const uint64_t kLatencyMarginNs = 6000000;
// The margin grows after underruns up to this, and eases off by
// kLatencyStepNs for each of these without one.
const uint64_t kMaxStallMarginNs = 60000000;
const uint64_t kStallEaseEveryNs = 1000000000;
// The exit sweep: 100 steps of 1 ms.
const uint64_t kLongestSoundNs = 100000000;
// The stream is put back on time when it is off by more than this.
const int64_t kDriftToleranceSamples = 96;
// A device's pace is judged over stretches of at least this long, and the
// fastest counts: a device whose pace varies (SDL's disk writer waits whole
// milliseconds, on a loaded machine longer) may run at its fastest during
// the longest sound, and the run's average would then leave it short.
const uint64_t kPaceWindowNs = 500000000;
const uint64_t kLatencyStepNs = 500000;  // smaller changes wait
// The clock moves in steps down to a 1 us DAC write; the ring is topped up
// once a millisecond of machine time, well inside the margin.
const uint64_t kProduceEveryNs = 1000000;

// ---- Shared with the device's thread, lock-free --------------------------------------
//
// The ring: the emulation writes samples [RingRead, RingWritten) and only
// then publishes RingWritten (release); the callback copies them and only
// then publishes RingRead. Each index has one writer.
const uint64_t kRingSamples = 1 << 15;  // 683 ms, a power of two
int16_t Ring[kRingSamples];
std::atomic<uint64_t> RingWritten{0};
std::atomic<uint64_t> RingRead{0};
// Set by the emulation while everything after the ring's last sample is
// silent until it next turns the speaker on; cleared before it does.
std::atomic<bool> SilentAhead{false};

// What each callback did, for the emulation to act on and log: a second
// single-producer ring, the other way round. A full one drops the record
// (counted), never the sound.
struct CallbackRecord {
    uint64_t first_sample;   // stream position of the buffer's first sample
    uint64_t device_sample;  // samples the device took before this buffer, padding included
    uint64_t started_ns;     // real time the callback began
    uint64_t returned_ns;    // real time the buffer was handed to the device
    uint32_t samples;
    uint32_t missing;  // samples the ring could not give while a tone sounded: an underrun
    uint32_t ahead;    // silent samples given ahead of the machine
    uint32_t late;     // silence that went out ahead where a tone began: an underrun
    uint64_t late_at;  // where that silence lies in the device's stream
};
const uint64_t kRecords = 256;
CallbackRecord Records[kRecords];
std::atomic<uint64_t> RecordsWritten{0};
std::atomic<uint64_t> RecordsRead{0};
std::atomic<uint64_t> RecordsDropped{0};
uint64_t DeviceSamples;  // the callback's own
// Silence given ahead of the machine, whose samples are not yet in the
// ring, and where in the device's stream the first of it went (the
// callback's own).
uint64_t AheadSamples;
uint64_t AheadAtDevice;

void FillSound(void *, Uint8 *stream, int len) {
    const uint64_t started_ns = RealNowNs();
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    const uint64_t count = static_cast<uint64_t>(len) / sizeof(int16_t);
    // Read before the ring's end: the emulation sets it only once the ring
    // holds everything up to where the speaker has fallen silent.
    const bool silent_ahead = SilentAhead.load(std::memory_order_acquire);
    uint64_t read = RingRead.load(std::memory_order_relaxed);
    uint64_t ready = RingWritten.load(std::memory_order_acquire) - read;
    // The ring's first samples may have gone out already, as silence ahead.
    uint64_t late = 0, late_at = 0;
    while (AheadSamples > 0 && ready > 0) {
        if (Ring[read & (kRingSamples - 1)] != 0) {
            // A tone began there: it goes out from here, late by the rest.
            late = AheadSamples;
            late_at = AheadAtDevice;
            AheadSamples = 0;
            break;
        }
        ++read;
        --ready;
        --AheadSamples;
        ++AheadAtDevice;
    }
    const uint64_t first_sample = read + AheadSamples;
    const uint64_t take = AheadSamples > 0 ? 0 : std::min(count, ready);
    const uint64_t at = read & (kRingSamples - 1);
    const uint64_t first_part = std::min(take, kRingSamples - at);
    memcpy(out, Ring + at, first_part * sizeof(int16_t));
    memcpy(out + first_part, Ring, (take - first_part) * sizeof(int16_t));
    memset(out + take, 0, (count - take) * sizeof(int16_t));
    RingRead.store(read + take, std::memory_order_release);
    uint64_t ahead = 0, missing = 0;
    if (take < count) {
        if (silent_ahead) {
            ahead = count - take;
            if (AheadSamples == 0) AheadAtDevice = DeviceSamples + take;
            AheadSamples += ahead;
        } else {
            missing = count - take;
        }
    }

    const uint64_t record = RecordsWritten.load(std::memory_order_relaxed);
    if (record - RecordsRead.load(std::memory_order_acquire) < kRecords) {
        Records[record & (kRecords - 1)] = {first_sample,
                                            DeviceSamples,
                                            started_ns,
                                            RealNowNs(),
                                            static_cast<uint32_t>(count),
                                            static_cast<uint32_t>(missing),
                                            static_cast<uint32_t>(ahead),
                                            static_cast<uint32_t>(std::min<uint64_t>(late, UINT32_MAX)),
                                            late_at};
        RecordsWritten.store(record + 1, std::memory_order_release);
    } else {
        RecordsDropped.fetch_add(1, std::memory_order_relaxed);
    }
    DeviceSamples += count;
}

// ---- The emulation's side ---------------------------------------------------------------

SDL_AudioDeviceID Device;
bool SoundTried;
uint16_t BufferSamples;
uint64_t BaseLatencyNs;
uint64_t LatencyNs;
uint64_t PaceExtraNs;   // for a device that runs fast
uint64_t StallExtraNs;  // for stalls of the emulation seen so far
SpeakerSynth *Synth;
uint64_t LastChangeNs;
const int64_t kNever = INT64_MAX;
int64_t SilentFromSample;  // synthesised samples from here on are silent until the next tone
bool ToneComing;           // the speaker is being turned on: the ring's end is not followed by silence
int64_t StreamOffset;      // stream position minus synthesised sample number
uint64_t RealignedAt;      // stream position of the last correction
uint64_t Underruns;
uint64_t UnderrunSamples;
uint64_t AheadBuffers;    // buffers that went out with silence ahead of the machine
uint64_t AheadTotal;      // and its samples
bool Started;             // the device runs: the emulation has produced since it opened
bool PaceKnown;           // a callback seen: the device's pace is measured from it
uint64_t CalmSinceNs;     // real time of the last underrun, or of the last easing of the margin
CallbackRecord PaceFrom;  // the first callback of the stretch being judged
double FastestPace;       // the largest share by which a stretch ran fast

// For the timing log: each tone change's first sample in the stream, when
// it was asked for and when the buffer holding it left the callback.
struct ToneChange {
    uint64_t stream_sample;
    uint64_t asked_ns;
    uint16_t pit_divisor;
};
std::vector<ToneChange> ToneChanges;
size_t ToneChangesHeard;

int64_t Rendered() { return static_cast<int64_t>(SpeakerSamplesRendered(Synth)); }

// The synthesised sample due to leave the callback at real time now_ns
// (negative before the machine's start).
int64_t DueSample(uint64_t now_ns) {
    const uint64_t origin_ns = MachineOriginNs.load() + LatencyNs;
    if (now_ns >= origin_ns) return static_cast<int64_t>(SpeakerSampleAt(now_ns - origin_ns));
    return -static_cast<int64_t>(SpeakerSampleAt(origin_ns - now_ns)) - 1;
}

// Puts `count` silent samples into the ring; returns how many fitted.
uint64_t WriteSilence(uint64_t count) {
    const uint64_t written = RingWritten.load(std::memory_order_relaxed);
    const uint64_t space = kRingSamples - (written - RingRead.load(std::memory_order_acquire));
    const uint64_t n = std::min(count, space);
    for (uint64_t i = 0; i < n; ++i) Ring[(written + i) & (kRingSamples - 1)] = 0;
    RingWritten.store(written + n, std::memory_order_release);
    return n;
}

// Renders what the machine clock allows into the ring's free room.
void RenderIntoRing() {
    for (;;) {
        const uint64_t written = RingWritten.load(std::memory_order_relaxed);
        const uint64_t space = kRingSamples - (written - RingRead.load(std::memory_order_acquire));
        const uint64_t at = written & (kRingSamples - 1);
        const uint64_t room = std::min(space, kRingSamples - at);
        if (room == 0) break;
        const size_t got = RenderSpeaker(Synth, Ring + at, room);
        RingWritten.store(written + got, std::memory_order_release);
        if (got < room) break;
    }
    // After the ring's end is published, so that a callback that sees the
    // flag sees the ring up to the silence.
    if (Rendered() >= SilentFromSample && !ToneComing) SilentAhead.store(true, std::memory_order_release);
}

// How fast the device takes samples, against real time.
void JudgeDevicePace(const CallbackRecord &r) {
    if (!PaceKnown) {
        PaceFrom = r;
        PaceKnown = true;
        return;
    }
    const uint64_t real_ns = r.started_ns - PaceFrom.started_ns;
    if (real_ns < kPaceWindowNs) return;
    const double taken_ns =
        static_cast<double>(r.device_sample - PaceFrom.device_sample) * 1e9 / kSpeakerSampleRate;
    FastestPace = std::max(FastestPace, taken_ns / static_cast<double>(real_ns) - 1.0);
    PaceFrom = r;
}

// The latency the pace and the stalls seen so far call for. A stall's
// share eases off again while the ring does not run dry.
void UpdateLatency(uint64_t now_ns) {
    if (StallExtraNs > 0 && now_ns - CalmSinceNs >= kStallEaseEveryNs) {
        StallExtraNs -= std::min(StallExtraNs, kLatencyStepNs);
        CalmSinceNs = now_ns;
    }
    // A device that takes samples faster than real time gets the latency
    // to play the longest sound without catching up with the machine. It
    // gains on the stream while silent too: a correction reaches it only
    // after the samples already in the ring, a whole latency, so it may
    // start the longest sound that much further ahead. Share f fast:
    // extra = f (longest + latency) with latency = base + stall + extra.
    const double fast = std::min(FastestPace, 0.5);
    PaceExtraNs =
        fast > 0
            ? static_cast<uint64_t>(
                  fast * static_cast<double>(kLongestSoundNs + BaseLatencyNs + StallExtraNs) / (1 - fast))
            : 0;
    const uint64_t wanted = BaseLatencyNs + PaceExtraNs + StallExtraNs;
    if (wanted > LatencyNs + kLatencyStepNs || wanted + kLatencyStepNs < LatencyNs) {
        LatencyNs = wanted;
        LogTiming("sound-latency %llu", static_cast<unsigned long long>(LatencyNs));
    }
}

// While silent, moves the stream back on time: the callback took the
// buffer at stream position r.first_sample at real time r.started_ns.
void Realign(const CallbackRecord &r) {
    if (r.first_sample < RealignedAt || Rendered() < SilentFromSample) return;
    const int64_t took = static_cast<int64_t>(r.first_sample) - StreamOffset;
    const int64_t drift = took - DueSample(r.started_ns);
    if (drift > kDriftToleranceSamples) {
        // The device runs ahead: hold it back with silence.
        StreamOffset += static_cast<int64_t>(WriteSilence(static_cast<uint64_t>(drift)));
    } else if (drift < -kDriftToleranceSamples) {
        // The device lags: leave out silence.
        static int16_t skipped[1024];
        int64_t left = -drift;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, 1024));
            const size_t got = RenderSpeaker(Synth, skipped, want);
            left -= static_cast<int64_t>(got);
            StreamOffset -= static_cast<int64_t>(got);
            if (got < want) break;
        }
    } else {
        return;
    }
    RealignedAt = RingWritten.load(std::memory_order_relaxed);
}

void NoteTonesHeard(const CallbackRecord &r) {
    while (ToneChangesHeard < ToneChanges.size() &&
           ToneChanges[ToneChangesHeard].stream_sample < r.first_sample + r.samples) {
        const ToneChange &c = ToneChanges[ToneChangesHeard++];
        // The sample leaves with its buffer; it sounds after the samples
        // before it in that buffer.
        const uint64_t within = c.stream_sample > r.first_sample ? c.stream_sample - r.first_sample : 0;
        LogTiming("tone-heard %u %llu %llu %llu", c.pit_divisor, static_cast<unsigned long long>(c.asked_ns),
                  static_cast<unsigned long long>(r.returned_ns),
                  within * 1000000000ull / kSpeakerSampleRate);
    }
}

// `samples` of silence went out in a tone's way at stream position
// `device_sample`: the tone is that much late.
void NoteUnderrun(uint64_t samples, uint64_t started_ns, uint64_t device_sample) {
    ++Underruns;
    UnderrunSamples += samples;
    // Where the silence lies in the stream handed to the device, so that
    // a recording of it can be compared without the gaps.
    LogTiming("underrun %llu %llu %llu", static_cast<unsigned long long>(samples),
              static_cast<unsigned long long>(started_ns), static_cast<unsigned long long>(device_sample));
    const uint64_t missing_ns = samples * 1000000000ull / kSpeakerSampleRate + kLatencyStepNs;
    StallExtraNs = std::min(StallExtraNs + missing_ns, kMaxStallMarginNs);
    CalmSinceNs = started_ns;
}

// Acts on what the callbacks did since last time.
void TakeCallbackRecords() {
    const uint64_t end = RecordsWritten.load(std::memory_order_acquire);
    for (uint64_t i = RecordsRead.load(std::memory_order_relaxed); i < end; ++i) {
        const CallbackRecord r = Records[i & (kRecords - 1)];
        RecordsRead.store(i + 1, std::memory_order_release);
        if (r.late > 0) NoteUnderrun(r.late, r.started_ns, r.late_at);
        if (r.missing > 0) NoteUnderrun(r.missing, r.started_ns, r.device_sample + r.samples - r.missing);
        if (r.ahead > 0) {
            ++AheadBuffers;
            AheadTotal += r.ahead;
            LogTiming("ahead %u %llu", r.ahead, static_cast<unsigned long long>(r.started_ns));
        }
        JudgeDevicePace(r);
        UpdateLatency(r.started_ns);
        Realign(r);
        if (TimingLogWanted()) NoteTonesHeard(r);
    }
}

// The emulation's turn: everything before time_ns is known.
uint64_t ProducedNs;
void StartDevice();
void Produce(uint64_t time_ns) {
    ProducedNs = time_ns;
    SetSpeakerKnownUntil(Synth, time_ns);
    if (!Started) StartDevice();
    TakeCallbackRecords();
    RenderIntoRing();
}

// SDL 2 rounds a sample count that is not a power of two up to one for the
// drivers that need it (the dummy driver among them) without recomputing
// the buffer's byte size: its scratch buffer keeps the size asked for
// (960 bytes for 480 samples) while the callback is handed the rounded one
// (1024), and every buffer overruns the heap. Asking for a power of two
// leaves nothing to round.
Uint16 DeviceBufferSamples(int asked) {
    Uint16 samples = 1;
    while (samples < asked && samples < 0x8000) samples = static_cast<Uint16>(samples * 2);
    return samples;
}

}  // namespace

void OpenSound() {
    if (SoundTried || Options.mute) return;
    SoundTried = true;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = static_cast<int>(kSpeakerSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = DeviceBufferSamples(Options.sound_buffer);
    want.callback = FillSound;
    SilenceStandardError();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        RestoreStandardError();
        Say(stderr, "gkmenu: no sound device (%s); running silently\n", SDL_GetError());
        return;
    }
    // Any rate, format or channel count the device wants is SDL's to
    // convert to; the buffer size is the device's to pick.
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    RestoreStandardError();
    if (Device == 0) {
        Say(stderr, "gkmenu: no sound device (%s); running silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    BufferSamples = have.samples;
    BaseLatencyNs = static_cast<uint64_t>(have.samples) * 1000000000ull / kSpeakerSampleRate +
                    SpeakerFilterDelayNs() + kLatencyMarginNs;
    LatencyNs = BaseLatencyNs;
    PaceExtraNs = 0;
    FastestPace = 0;
    StallExtraNs = 0;
    // The device's thread is not running yet (paused): the ring is ours.
    RingWritten = 0;
    RingRead = 0;
    RecordsWritten = 0;
    RecordsRead = 0;
    DeviceSamples = 0;
    AheadSamples = 0;
    SilentAhead = false;
    Synth = CreateSpeakerSynthAt(kSpeakerAmplitude, SpeakerSampleAt(Pc.clock_ns));
    LastChangeNs = Pc.clock_ns;
    ProducedNs = Pc.clock_ns;
    SilentFromSample = 0;
    if (Pc.pit_divisor != 0) {
        PushSpeakerEvent(Synth, Pc.clock_ns, Pc.pit_divisor);
        SilentFromSample = kNever;
    }
    Started = false;
    LogTiming("sound %u %llu %s", have.samples, static_cast<unsigned long long>(LatencyNs),
              SDL_GetCurrentAudioDriver());
}

namespace {

// The device starts with the emulation's first turn after the sound opened:
// opening the window and loading the first picture come between, and the
// device would eat the stream's lead while they run. The stream begins
// with the latency's silence, so the machine's present leaves the callback
// a latency from now.
void StartDevice() {
    Started = true;
    StreamOffset = static_cast<int64_t>(WriteSilence(SpeakerSampleAt(LatencyNs))) - Rendered();
    RealignedAt = 0;
    CalmSinceNs = RealNowNs();
    SDL_PauseAudioDevice(Device, 0);
}

}  // namespace

void CloseSound(bool play_out) {
    if (Device == 0) return;
    if (play_out && Started) {
        // Nothing more will change the speaker: everything can be rendered,
        // and silence after it. Wait until the last tone change has been
        // heard out, within reason.
        const uint64_t heard =
            SilentFromSample == kNever
                ? UINT64_MAX
                : static_cast<uint64_t>(SilentFromSample + StreamOffset) + 2 * BufferSamples;
        const uint64_t until_ns = RealNowNs() + LatencyNs + 200000000ull;
        for (;;) {
            Produce(Pc.clock_ns + LatencyNs + 1000000000ull);
            if (RingRead.load(std::memory_order_acquire) >= heard || RealNowNs() > until_ns) break;
            SDL_Delay(5);
        }
    }
    SDL_CloseAudioDevice(Device);  // its thread has ended when this returns
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (Synth == nullptr) return;
    TakeCallbackRecords();
    // What the callback handed over in all. While the device was paused,
    // before the stream began, SDL gave it silence of its own, which no
    // callback sees: a recording of the device is longer by that much, at
    // its start.
    LogTiming("sound-handed %llu", static_cast<unsigned long long>(DeviceSamples));
    LogTiming("underruns %llu %llu", static_cast<unsigned long long>(Underruns),
              static_cast<unsigned long long>(UnderrunSamples));
    LogTiming("sound-ahead %llu %llu", static_cast<unsigned long long>(AheadBuffers),
              static_cast<unsigned long long>(AheadTotal));
    if (RecordsDropped.load() > 0)
        LogTiming("sound-records-dropped %llu", static_cast<unsigned long long>(RecordsDropped.load()));
    DestroySpeakerSynth(Synth);
    Synth = nullptr;
}

void ChangeSpeaker(uint64_t time_ns, uint16_t pit_divisor) {
    if (Synth == nullptr) {
        if (pit_divisor != 0) OpenSound();  // it starts with the tone sounding now
        return;
    }
    if (time_ns < LastChangeNs) time_ns = LastChangeNs;
    LastChangeNs = time_ns;
    // Before the tone is in the ring: no silence may go out ahead of it.
    ToneComing = pit_divisor != 0;
    if (ToneComing) SilentAhead.store(false, std::memory_order_release);
    Produce(time_ns);
    PushSpeakerEvent(Synth, time_ns, pit_divisor);
    ToneComing = false;
    const uint64_t first_sample = time_ns == 0 ? 0 : SpeakerSampleAt(time_ns - 1) + 1;
    SilentFromSample = pit_divisor == 0
                           ? static_cast<int64_t>(SpeakerSampleAt(time_ns + 2 * SpeakerFilterDelayNs())) + 1
                           : kNever;
    if (TimingLogWanted()) {
        ToneChanges.push_back({static_cast<uint64_t>(static_cast<int64_t>(first_sample) + StreamOffset),
                               RealNowNs(), pit_divisor});
    }
}

void AdvanceSpeakerKnownTime(uint64_t time_ns) {
    if (Synth != nullptr && time_ns >= ProducedNs + kProduceEveryNs) Produce(time_ns);
}
