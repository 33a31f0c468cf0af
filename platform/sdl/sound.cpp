// The speaker on the sound card, through the same synthesis as the
// simulated PC's recording (platform/pc/speaker.h).
//
// Each tone change carries its time on the machine clock, so it lands on
// its exact sample of the stream: sample n is machine time n / 48000 s. The
// sound device's thread takes the samples a constant latency behind the
// machine: the sample due to leave the callback at real time r is the one
// for machine time r - MachineOriginNs - Latency. The latency is one device
// buffer plus the synthesis filter's half width plus a margin for a slow
// frame, so every sample is known by the time it is due and a 1 ms click
// segment is 48 samples whatever buffer size the device picked.
//
// The stream is never cut or stretched while a tone sounds. The device's
// clock drifts from the real one (SDL's disk writer, for one, runs by whole
// milliseconds), so while the speaker is silent the stream is put back on
// time by holding back or skipping silent samples.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/sdl/desktop.h"

namespace {

const uint64_t kLatencyMarginNs = 6000000;
// The stream is put back on time when it is off by more than this.
const int64_t kDriftToleranceSamples = 96;
// Mid-tone, the callback waits up to this long for a machine that is a
// moment behind rather than cut the tone.
const uint64_t kMaxCallbackWaitNs = 40000000;
const int64_t kNever = INT64_MAX;

SDL_AudioDeviceID Device;
bool SoundTried;
uint16_t BufferSamples;
uint64_t LatencyNs;
std::atomic<uint64_t> KnownUntilNs{0};

// Shared with the device's thread, under SynthLock.
std::mutex SynthLock;
SpeakerSynth *Synth;
uint64_t LastChangeNs;
int64_t SilentFromSample = 0;  // from here on silent until the next tone; kNever while one sounds
uint64_t Underruns;

// For the timing log: when each tone change was asked for, and when its
// first sample left the callback.
struct ToneChange {
    int64_t sample;
    uint64_t asked_ns;
    uint16_t pit_divisor;
};
std::vector<ToneChange> ToneChanges;
size_t ToneChangesHeard;

// The last sample at or before time_ns (which may be negative).
int64_t SampleAt(int64_t time_ns) {
    const int64_t scaled = time_ns * static_cast<int64_t>(kSpeakerSampleRate);
    const int64_t second = 1000000000;
    return scaled >= 0 ? scaled / second : -((-scaled + second - 1) / second);
}

int64_t Rendered() { return static_cast<int64_t>(SpeakerSamplesRendered(Synth)); }

// While silent, moves the stream back on time: returns how many samples of
// `out` it filled with held-back silence.
size_t Realign(int16_t *out, size_t count, uint64_t now_ns) {
    const int64_t at = Rendered();
    if (at < SilentFromSample) return 0;
    const int64_t due = SampleAt(static_cast<int64_t>(now_ns - MachineOriginNs.load()) -
                                 static_cast<int64_t>(LatencyNs));
    if (at > due + kDriftToleranceSamples) {
        const size_t hold = static_cast<size_t>(std::min<int64_t>(at - due, static_cast<int64_t>(count)));
        memset(out, 0, hold * sizeof(int16_t));
        return hold;
    }
    if (at + kDriftToleranceSamples < due) {
        static int16_t skipped[1024];
        int64_t left = due - at;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, 1024));
            const size_t got = RenderSpeaker(Synth, skipped, want);
            left -= static_cast<int64_t>(got);
            if (got < want) break;
        }
    }
    return 0;
}

void NoteTonesHeard(uint64_t now_ns) {
    const int64_t rendered = Rendered();
    while (ToneChangesHeard < ToneChanges.size() && ToneChanges[ToneChangesHeard].sample < rendered) {
        const ToneChange &c = ToneChanges[ToneChangesHeard++];
        LogTiming("tone-heard %u %llu %llu", c.pit_divisor, static_cast<unsigned long long>(c.asked_ns),
                  static_cast<unsigned long long>(now_ns));
    }
}

void FillSound(void *, Uint8 *stream, int len) {
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    const size_t count = static_cast<size_t>(len) / sizeof(int16_t);
    const uint64_t started_ns = RealNowNs();
    std::unique_lock<std::mutex> lock(SynthLock);
    SetSpeakerKnownUntil(Synth, KnownUntilNs.load());
    size_t done = Realign(out, count, started_ns);
    done += RenderSpeaker(Synth, out + done, count - done);
    while (done < count && Rendered() < SilentFromSample && RealNowNs() - started_ns < kMaxCallbackWaitNs) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        lock.lock();
        SetSpeakerKnownUntil(Synth, KnownUntilNs.load());
        done += RenderSpeaker(Synth, out + done, count - done);
    }
    if (done < count) {
        memset(out + done, 0, (count - done) * sizeof(int16_t));
        if (Rendered() < SilentFromSample) ++Underruns;
    }
    if (TimingLogWanted()) NoteTonesHeard(RealNowNs());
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
    want.samples = static_cast<Uint16>(Options.sound_buffer);
    want.callback = FillSound;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "gkmenu: no sound device (%s); running silently\n", SDL_GetError());
        return;
    }
    // Any rate, format or channel count the device wants is SDL's to
    // convert to; the buffer size is the device's to pick.
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (Device == 0) {
        fprintf(stderr, "gkmenu: no sound device (%s); running silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    BufferSamples = have.samples;
    LatencyNs = static_cast<uint64_t>(have.samples) * 1000000000ull / kSpeakerSampleRate +
                SpeakerFilterDelayNs() + kLatencyMarginNs;
    {
        std::lock_guard<std::mutex> lock(SynthLock);
        Synth = CreateSpeakerSynth(kSpeakerAmplitude);
        LastChangeNs = Pc.clock_ns;
        KnownUntilNs = Pc.clock_ns;
        SilentFromSample = 0;
        if (Pc.pit_divisor != 0) {
            PushSpeakerEvent(Synth, Pc.clock_ns, Pc.pit_divisor);
            SilentFromSample = kNever;
        }
    }
    LogTiming("sound %u %llu", have.samples, static_cast<unsigned long long>(LatencyNs));
    SDL_PauseAudioDevice(Device, 0);
}

void CloseSound(bool play_out) {
    if (Device == 0) return;
    if (play_out) {
        // Nothing more will change the speaker: everything can be rendered.
        // Wait until the last tone change has been heard out, within reason.
        AdvanceSpeakerKnownTime(Pc.clock_ns + LatencyNs + 1000000000ull);
        const uint64_t until_ns = RealNowNs() + LatencyNs + 200000000ull;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(SynthLock);
                const int64_t heard = SilentFromSample == kNever ? kNever : SilentFromSample + 2 * BufferSamples;
                if (Rendered() >= heard) break;
            }
            if (RealNowNs() > until_ns) break;
            SDL_Delay(5);
        }
    }
    SDL_CloseAudioDevice(Device);
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard<std::mutex> lock(SynthLock);
    if (Underruns > 0) LogTiming("underruns %llu", static_cast<unsigned long long>(Underruns));
    DestroySpeakerSynth(Synth);
    Synth = nullptr;
}

void ChangeSpeaker(uint64_t time_ns, uint16_t pit_divisor) {
    if (Synth == nullptr) {
        if (pit_divisor != 0) OpenSound();  // it starts with the tone sounding now
        return;
    }
    std::lock_guard<std::mutex> lock(SynthLock);
    if (time_ns < LastChangeNs) time_ns = LastChangeNs;
    LastChangeNs = time_ns;
    PushSpeakerEvent(Synth, time_ns, pit_divisor);
    const int64_t first_sample = SampleAt(static_cast<int64_t>(time_ns) - 1) + 1;
    SilentFromSample = pit_divisor == 0 ? SampleAt(static_cast<int64_t>(time_ns + 2 * SpeakerFilterDelayNs())) + 1
                                        : kNever;
    if (TimingLogWanted()) ToneChanges.push_back({first_sample, RealNowNs(), pit_divisor});
}

void AdvanceSpeakerKnownTime(uint64_t time_ns) { KnownUntilNs.store(time_ns, std::memory_order_relaxed); }
