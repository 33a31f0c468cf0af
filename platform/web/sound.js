// The PC speaker: the samples the program renders on its machine clock
// (platform/pc/speaker.cpp in the WebAssembly) go to an AudioWorklet
// (speaker-worklet.js) that plays them a steady latency behind the
// machine. The context runs at the synthesis's rate, 48 kHz, and the
// browser resamples to the sound card's.
import { test, testMode } from './testing.js';

const kSampleRateHz = 48000;
let audio = null;           // { context, node, gain }
let pendingSamples = [];    // posted before the worklet was ready

// The context is made when the page loads, since making one holds the
// page's thread for a good part of a second on some systems; browsers
// keep it suspended until the start gesture resumes it.
export function PrepareSound(muted) {
  const context = new AudioContext({ sampleRate: kSampleRateHz, latencyHint: 'interactive' });
  audio = { context, node: null, gain: context.createGain() };
  audio.gain.gain.value = muted ? 0 : 1;
  audio.gain.connect(context.destination);
  return context.audioWorklet.addModule('speaker-worklet.js').then(() => {
    audio.node = new AudioWorkletNode(context, 'pc-speaker', { processorOptions: { capture: testMode } });
    audio.node.connect(audio.gain);
    for (const samples of pendingSamples) audio.node.port.postMessage(samples, [samples.buffer]);
    pendingSamples = [];
  });
}

// A new run: the worklet fills its queue again before it plays.
export function StartSound() {
  audio.context.resume();
  if (audio.node) audio.node.port.postMessage('run');
}

export function PlaySamples(samples) {
  if (audio && audio.node) audio.node.port.postMessage(samples, [samples.buffer]);
  else pendingSamples.push(samples);
}

export function MuteSound(muted) {
  if (audio) audio.gain.gain.value = muted ? 0 : 1;
}

if (testMode) {
  test.capture = () => new Promise((resolve) => {
    audio.node.port.onmessage = (event) => resolve(event.data);
    audio.node.port.postMessage('capture');
  });
}
