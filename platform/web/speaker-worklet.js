// The PC speaker's samples, rendered by the program (platform/pc/speaker.cpp
// in the WebAssembly) at 48 kHz and posted here in chunks, played on the
// audio thread a steady latency behind the machine.
//
// Playing starts once kStartSamples of a run are queued. The page's timers and the
// sound card's clock drift apart, so while the speaker is silent the queue
// is put back near kStartSamples by dropping silent samples; a tone is
// never cut. An empty queue plays silence (an underrun, counted).
const kStartSamples = 2400;        // 50 ms
const kMaxQueuedSamples = 7200;    // 150 ms

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];
    this.offset = 0;       // into chunks[0]
    this.queued = 0;
    this.playing = false;
    this.underruns = 0;
    this.dropped = 0;
    // In the page's test mode every sample taken from the stream is kept.
    this.capture = options.processorOptions && options.processorOptions.capture ? [] : null;
    this.port.onmessage = (event) => {
      if (event.data === 'run') {
        this.playing = false;  // a new run: let the queue fill again first
        return;
      }
      if (event.data === 'capture') {
        this.port.postMessage({ samples: this.capture, underruns: this.underruns, dropped: this.dropped });
        return;
      }
      this.chunks.push(event.data);
      this.queued += event.data.length;
    };
  }

  take() {
    const chunk = this.chunks[0];
    const sample = chunk[this.offset++];
    if (this.offset === chunk.length) {
      this.chunks.shift();
      this.offset = 0;
    }
    --this.queued;
    if (this.capture) this.capture.push(sample);
    return sample;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.queued >= kStartSamples) this.playing = true;
    while (this.queued > kMaxQueuedSamples && this.chunks[0][this.offset] === 0) {
      this.take();
      ++this.dropped;
    }
    for (let i = 0; i < out.length; ++i) {
      if (this.playing && this.queued > 0) {
        out[i] = this.take() / 32768;
      } else {
        out[i] = 0;
        if (this.playing) ++this.underruns;
      }
    }
    return true;
  }
}

registerProcessor('pc-speaker', SpeakerProcessor);
