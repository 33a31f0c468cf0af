// The PC speaker's samples, rendered by the program (platform/pc/speaker.cpp
// in the WebAssembly) at 48 kHz and posted here in chunks, played on the
// audio thread a steady latency behind the machine.
//
// Playing starts once kStartSamples are queued: the margin that keeps the
// page's uneven deliveries from running the queue dry. When the queue does
// run dry (an underrun: the page fell behind), playing stops until the
// margin is queued again, as at the start, so one late delivery costs one
// gap and not a gap at every later delivery. The page's timers and the sound
// card's clock drift apart, so while the speaker is silent the queue is put
// back under kMaxQueuedSamples by dropping silent samples; a tone is never
// cut. When the page's sound was off for a while (a suspended context), it
// sends 'resync' and the queue is dropped whole: stale sound is never played
// late.
//
// Once everything that sounded has been played and kQuietFrames of silence
// after it, the worklet tells the page ({quiet: samples arrived so far}),
// which may then suspend the context until the next key or tone: the audio
// thread would otherwise wake at every render quantum to play silence.
//
// Messages from the page: an Int16Array of samples; {stale: Int16Array},
// samples the page dropped itself (kept in the test capture only); 'run', a
// new run; 'end', the run's last samples are queued; 'resync'; 'capture'.
const kStartSamples = 2400;        // 50 ms
// Half the margin again: a tone after a silence starts within 75 ms of its
// picture whatever the queue went through before (a stall, an underrun).
const kMaxQueuedSamples = 3600;
const kQuietFrames = 48000;        // 1 s

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.testMode = !!(options.processorOptions && options.processorOptions.capture);
    this.Reset();
    this.port.onmessage = (event) => this.Receive(event.data);
  }

  Reset() {
    this.chunks = [];
    this.offset = 0;        // into chunks[0]
    this.queued = 0;
    this.playing = false;
    this.ended = false;
    this.underruns = 0;
    this.dropped = 0;       // samples never played: silence to keep time, stale sound
    this.arrived = 0;       // samples of the run so far, the stale ones included
    this.lastArrived = 0;
    this.soundUntil = 0;    // the end of the last chunk that was not all silence
    this.quietFrames = 0;   // frames played since all of it was
    this.quietSaid = false;
    // In test mode: every sample of the run's stream in order (dropped ones
    // included), each tone's start with the samples played between its
    // arrival and its playing (how far it is heard behind its picture,
    // which the page got at the same retrace), and each underrun with the
    // samples queued when playing started again.
    this.capture = this.testMode ? [] : null;
    this.arrivals = [];     // [stream index, audio frame it arrived at] of tones not yet played
    this.onsets = [];
    this.gaps = [];
    this.taken = 0;         // stream index of the next sample taken
    this.frame = 0;         // the audio frame being played
  }

  Receive(data) {
    if (data === 'run') {
      this.Reset();
    } else if (data === 'end') {
      this.ended = true;
    } else if (data === 'resync') {
      while (this.queued > 0) {
        this.Take(false);
        ++this.dropped;
      }
      this.playing = false;
      this.quietFrames = 0;
      this.quietSaid = false;
    } else if (data === 'capture') {
      this.port.postMessage({ samples: this.capture, underruns: this.underruns, dropped: this.dropped,
                              onsets: this.onsets, gaps: this.gaps });
    } else if (data.stale) {
      if (this.capture) for (const s of data.stale) this.capture.push(s);
      this.taken += data.stale.length;
      this.dropped += data.stale.length;
      this.arrived += data.stale.length;
      this.lastArrived = data.stale[data.stale.length - 1] || 0;
    } else {
      if (this.testMode) {
        for (let i = 0; i < data.length; ++i) {
          if (data[i] !== 0 && (i > 0 ? data[i - 1] : this.lastArrived) === 0) {
            this.arrivals.push([this.arrived + i, currentFrame]);
          }
        }
      }
      this.arrived += data.length;
      this.lastArrived = data[data.length - 1];
      if (data.some((v) => v !== 0)) {
        this.soundUntil = this.arrived;
        this.quietFrames = 0;
        this.quietSaid = false;
      }
      this.chunks.push(data);
      this.queued += data.length;
    }
  }

  Take(played = true) {
    const chunk = this.chunks[0];
    const sample = chunk[this.offset++];
    if (this.offset === chunk.length) {
      this.chunks.shift();
      this.offset = 0;
    }
    --this.queued;
    if (this.capture) {
      this.capture.push(sample);
      if (this.arrivals.length > 0 && this.arrivals[0][0] === this.taken) {
        const [at, arrivedFrame] = this.arrivals.shift();
        if (played) this.onsets.push([at, this.frame - arrivedFrame]);
      }
    }
    ++this.taken;
    return sample;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && (this.queued >= kStartSamples || (this.ended && this.queued > 0))) {
      this.playing = true;
      const gap = this.gaps[this.gaps.length - 1];
      if (gap && gap.margin < 0) {
        gap.margin = this.queued;
        gap.ended = this.ended;  // the run's last samples: nothing more to wait for
      }
    }
    while (this.queued > kMaxQueuedSamples && this.chunks[0][this.offset] === 0) {
      this.Take();
      ++this.dropped;
    }
    for (let i = 0; i < out.length; ++i) {
      if (this.playing && this.queued > 0) {
        this.frame = currentFrame + i;
        out[i] = this.Take() / 32768;
        continue;
      }
      out[i] = 0;
      if (this.playing && !this.ended) {
        // Dry: wait for the margin again.
        this.playing = false;
        ++this.underruns;
        if (this.testMode) this.gaps.push({ at: this.arrived - this.queued, margin: -1, ended: false });
      }
    }
    if (this.taken < this.soundUntil) {
      this.quietFrames = 0;
    } else if (!this.quietSaid && (this.quietFrames += out.length) >= kQuietFrames) {
      this.quietSaid = true;
      this.port.postMessage({ quiet: this.arrived });
    }
    return true;
  }
}

registerProcessor('pc-speaker', SpeakerProcessor);
