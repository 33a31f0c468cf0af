// The PC speaker: the samples the program renders on its machine clock
// (platform/pc/speaker.cpp in the WebAssembly) go to an AudioWorklet
// (speaker-worklet.js) that plays them a steady latency behind the
// machine. The context runs at the synthesis's rate, 48 kHz, and the
// browser resamples to the sound card's.
//
// Sound is never needed to run: where the worklet cannot start (a page
// that is not a secure context, a browser without the API, a module the
// server will not send), the program runs silently and the page says why
// in one line. A context that the browser keeps suspended (no user
// activation yet, or suspended later) is resumed at the next key, tap or
// click, and the page says "sound is off" until then. While it is off, the
// page keeps only the latest kHeldSamples and drops what is older, so that
// the next tone is heard at the worklet's designed latency, never late.
import { test, testMode } from './testing.js';

const kSampleRateHz = 48000;
const kHeldSamples = 2400;  // 50 ms: the worklet's start margin
const $ = (id) => document.getElementById(id);

let audio = null;      // { context, node, gain }, null when there is no sound
let reason = '';       // why there is no sound
let inRun = false;
let held = [];         // chunks not yet posted: the worklet not ready or the context not running
let heldCount = 0;
let stale = [];        // chunks dropped from held, for the test capture
let flowing = false;   // posting straight to the worklet

function WhyNoWorklet() {
  if (location.protocol === 'file:') return 'the page was opened as a file';
  if (!window.isSecureContext) {
    return 'browsers give sound only to pages served over https or from this machine (localhost)';
  }
  if (typeof AudioContext === 'undefined' || typeof AudioWorkletNode === 'undefined') {
    return 'this browser has no AudioWorklet';
  }
  return '';
}

function ShowSound() {
  let line = '';
  if (!audio) line = 'no sound: ' + reason;
  else if (inRun && audio.context.state !== 'running') line = 'sound is off: tap or press a key to enable';
  $('sound').textContent = line;
  $('sound').hidden = line === '';
  test.sound = audio ? audio.context.state : 'none';
}

// Where the worklet cannot start, the page runs without it: the promise
// resolves either way.
export async function PrepareSound(muted) {
  reason = WhyNoWorklet();
  if (reason === '') {
    // The context is made when the page loads, since making one holds the
    // page's thread for a good part of a second on some systems; browsers
    // keep it suspended until a user activation resumes it.
    const context = new AudioContext({ sampleRate: kSampleRateHz, latencyHint: 'interactive' });
    try {
      await context.audioWorklet.addModule('speaker-worklet.js');
      const node = new AudioWorkletNode(context, 'pc-speaker', { processorOptions: { capture: testMode } });
      audio = { context, node, gain: context.createGain() };
      audio.gain.gain.value = muted ? 0 : 1;
      node.connect(audio.gain);
      audio.gain.connect(context.destination);
      context.addEventListener('statechange', Flow);
      if (!inRun) context.suspend();  // no run yet: the audio thread sleeps
    } catch (e) {
      reason = 'the sound module speaker-worklet.js did not load (' + (e.message || e.name) + ')';
      context.close();
    }
  }
  ShowSound();
}

// Posts what was held once the context runs; holds from then on if not.
function Flow() {
  const running = audio !== null && audio.context.state === 'running';
  if (running && !flowing) {
    audio.node.port.postMessage('resync');
    for (const chunk of stale) audio.node.port.postMessage({ stale: chunk }, [chunk.buffer]);
    for (const chunk of held) audio.node.port.postMessage(chunk, [chunk.buffer]);
    stale = [];
    held = [];
    heldCount = 0;
  }
  flowing = running;
  ShowSound();
}

// Resumes a context the browser suspended: called at every key, tap and
// click, since a resume succeeds only inside a user activation.
export function WakeSound() {
  if (inRun && audio && audio.context.state === 'suspended' && !audio.heldByTest) {
    audio.context.resume().catch(() => {});
  }
}

// A new run: the worklet fills its queue again before it plays.
export function StartSound() {
  inRun = true;
  held = [];
  heldCount = 0;
  stale = [];
  if (audio) {
    audio.node.port.postMessage('run');
    flowing = false;
    Flow();
    WakeSound();
  }
  ShowSound();
}

// The run's last samples play out, then the audio thread sleeps until the
// next run (an idle page costs no audio rendering).
const kPlayOutMs = 500;

export function EndSound() {
  inRun = false;
  if (audio) {
    audio.node.port.postMessage('end');
    setTimeout(() => { if (!inRun && !audio.heldByTest) audio.context.suspend(); }, kPlayOutMs);
  }
  ShowSound();
}

export function PlaySamples(samples) {
  if (!audio) return;  // a silent run
  if (flowing) {
    audio.node.port.postMessage(samples, [samples.buffer]);
    return;
  }
  held.push(samples);
  heldCount += samples.length;
  while (heldCount - held[0].length >= kHeldSamples) {
    const old = held.shift();
    heldCount -= old.length;
    if (testMode) stale.push(old);
  }
}

export function MuteSound(muted) {
  if (audio) audio.gain.gain.value = muted ? 0 : 1;
}

if (testMode) {
  test.capture = () => new Promise((resolve) => {
    audio.node.port.onmessage = (event) => resolve(event.data);
    audio.node.port.postMessage('capture');
  });
  // The tests suspend the context as a browser may (another tab playing,
  // the system's audio taken away), and resume it.
  test.suspendSound = () => { audio.heldByTest = true; return audio.context.suspend(); };
  test.resumeSound = () => { audio.heldByTest = false; return audio.context.resume(); };
}
