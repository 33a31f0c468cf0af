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
//
// The page also suspends the context itself while a run is silent (the
// menu waiting for a key): once the worklet says it has played everything
// that sounded and a second of silence after it, the context rests, since
// the audio thread otherwise wakes at every 2.7 ms render quantum to play
// silence, about half of what the idle menu costs. The next key (the page
// sees every key before the program does) or tone resumes it; until it
// runs, the silence is dropped down to the worklet's start margin as
// above but nothing that sounds is, and the worklet builds its margin
// again from what was held, as after any suspension.
import { test, testMode } from './testing.js';

const kSampleRateHz = 48000;
const kHeldSamples = 2400;  // 50 ms: the worklet's start margin
const $ = (id) => document.getElementById(id);

let audio = null;      // { context, node, gain }, null when there is no sound
let reason = '';       // why there is no sound
let inRun = false;
let held = [];         // chunks not yet posted: the worklet not ready or the context not running
let heldCount = 0;
let heldSince = [];    // for each held chunk: [its first sample in the run, when it came (ms)]
let stale = [];        // chunks dropped from held, for the test capture
let flowing = false;   // posting straight to the worklet
let resting = false;   // the page suspended the context: the run is silent
let waking = false;    // resumed after a rest and not yet running: no sound is dropped
let given = 0;         // samples of the run the program has given
let soundGiven = 0;    // the end of the last chunk of them that was not all silence
let captured = null;   // test mode: takes the worklet's capture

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
  else if (inRun && audio.context.state !== 'running' && !resting && !waking) line = 'sound is off: tap or press a key to enable';
  $('sound').textContent = line;
  $('sound').hidden = line === '';
  test.sound = !audio ? 'none' : resting ? 'resting' : audio.context.state;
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
      node.port.onmessage = (event) => {
        if (event.data.quiet !== undefined) Rest(event.data.quiet);
        else if (captured) captured(event.data);
      };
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
    const now = performance.now();
    held.forEach((chunk, i) => {
      // How long each chunk waited here, which the test capture adds to
      // its tones' delay.
      if (testMode) test.waits.push([heldSince[i][0], chunk.length, now - heldSince[i][1]]);
      audio.node.port.postMessage(chunk, [chunk.buffer]);
    });
    stale = [];
    held = [];
    heldSince = [];
    heldCount = 0;
    waking = false;
  }
  flowing = running;
  ShowSound();
}

// The worklet has played everything that sounded, and silence since: the
// context rests, unless the program gave a tone after what the worklet saw.
function Rest(arrived) {
  if (!inRun || !flowing || resting || audio.heldByTest || soundGiven > arrived || arrived > given) return;
  resting = true;
  audio.context.suspend();
}

// A key for the program or a tone ends a rest at once; the key's click
// comes a retrace or more later, by when the context mostly runs again.
export function RouseSound() {
  if (!resting) return;
  resting = false;
  waking = true;
  audio.context.resume().catch(() => {
    waking = false;  // the browser refused: the sound is off until the next key, tap or click
    ShowSound();
  });
}

// Resumes a context the browser suspended: called at every key, tap and
// click, since a resume succeeds only inside a user activation.
export function WakeSound() {
  RouseSound();
  if (inRun && audio && audio.context.state === 'suspended' && !audio.heldByTest) {
    audio.context.resume().catch(() => {});
  }
}

// A new run: the worklet fills its queue again before it plays.
export function StartSound() {
  inRun = true;
  held = [];
  heldSince = [];
  heldCount = 0;
  stale = [];
  resting = waking = false;
  given = soundGiven = 0;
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
  if (audio && !flowing && !waking) {
    // In a context at rest or suspended, the run's last samples, those
    // the worklet has queued and those held here, are never to be played:
    // the worklet counts them as dropped.
    audio.node.port.postMessage('resync');
    for (const chunk of stale.concat(held)) audio.node.port.postMessage({ stale: chunk }, [chunk.buffer]);
    stale = [];
    held = [];
    heldSince = [];
    heldCount = 0;
  }
  inRun = false;
  resting = waking = false;
  if (audio) {
    audio.node.port.postMessage('end');
    setTimeout(() => { if (!inRun && !audio.heldByTest) audio.context.suspend(); }, kPlayOutMs);
  }
  ShowSound();
}

export function PlaySamples(samples) {
  if (!audio) return;  // a silent run
  const first = given;
  given += samples.length;
  if (samples.some((v) => v !== 0)) {
    soundGiven = given;
    RouseSound();
  }
  if (flowing) {
    audio.node.port.postMessage(samples, [samples.buffer]);
    return;
  }
  held.push(samples);
  heldSince.push([first, performance.now()]);
  heldCount += samples.length;
  // Waking from a rest, only silence is dropped.
  while (heldCount - held[0].length >= kHeldSamples && !(waking && held[0].some((v) => v !== 0))) {
    const old = held.shift();
    heldSince.shift();
    heldCount -= old.length;
    if (testMode) stale.push(old);
  }
}

export function MuteSound(muted) {
  if (audio) audio.gain.gain.value = muted ? 0 : 1;
}

if (testMode) {
  // Each tone's delay counts from when the program gave it to the page: the
  // time it was held here (a context not yet running) and the samples the
  // worklet played before it.
  test.capture = () => new Promise((resolve) => {
    captured = (data) => {
      captured = null;
      for (const onset of data.onsets) {
        const wait = test.waits.find(([first, length]) => onset[0] >= first && onset[0] < first + length);
        if (wait) onset[1] += Math.round(wait[2] * kSampleRateHz / 1000);
      }
      resolve(data);
    };
    audio.node.port.postMessage('capture');
  });
  // The tests suspend the context as a browser may (another tab playing,
  // the system's audio taken away), and resume it.
  test.suspendSound = () => {
    audio.heldByTest = true;
    resting = waking = false;
    return audio.context.suspend();
  };
  test.resumeSound = () => { audio.heldByTest = false; return audio.context.resume(); };
}
