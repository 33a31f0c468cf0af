// The web page's side of the program (platform/web/host.cpp): start-up,
// the start gesture and the runs. Each run is a fresh instance of the
// WebAssembly program over a fresh game folder, as a fresh DOS process
// would be. The page's parts are modules of their own: keys.js (the key
// queue), touch.js, gamepads.js, sound.js, screen.js, files.js and outcome.js.
import { WatchGamepads } from './gamepads.js';
import { KeepSampleFile, WatchFiles, WriteGameFolder, kGameFiles } from './files.js';
import { BiosKeyForEvent, ClearKeys, PushKey, TakeKey, kBreakKey } from './keys.js';
import { AnnounceChoice, HideOutcome, ShowOutcome } from './outcome.js';
import { SetVideoMode, ShowConsoleLine, ShowFrame, StartScreen, ToggleFullscreen } from './screen.js';
import { IsTouchDevice, NoteMenuChoice, PadShown, WatchTouch } from './touch.js';
import { EndSound, MuteSound, PlaySamples, PrepareSound, StartSound, WakeSound } from './sound.js';
import { ResetTest, test, testMode } from './testing.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
// The tests also start the program without its keyword.
const commandLine = testMode && query.has('args') ? query.get('args').split(' ').filter((w) => w) : ['zarn'];

let wasmModule = null;  // compiled once, instantiated afresh for each run
let running = false;    // from the start gesture to the program's end
let program = null;     // the running instance, once it is made
let startWhenReady = false;  // the start gesture came while the page was loading

// The program's calls (Module.page).
const calls = {
  takeKey: TakeKey,
  keyTaken: (key, timeNs) => { if (testMode) test.keyLog.push([key, timeNs]); },
  showFrame: ShowFrame,
  videoMode: SetVideoMode,
  speakerSamples: PlaySamples,
  consoleLine: ShowConsoleLine,
  menuChoice: (choice) => {
    NoteMenuChoice(choice);
    AnnounceChoice(choice);
  },
  programEnded: (status) => {
    const fs = program.FS;
    program = null;
    running = false;
    ClearKeys();
    EndSound();
    ShowOutcome(status, fs);
  },
};

function Start() {
  if (!wasmModule) {
    startWhenReady = true;
    $('overlay').textContent = 'loading... the program starts when it is here';
    return;
  }
  if (running) return;
  running = true;
  ResetTest();
  $('overlay').hidden = true;
  HideOutcome();
  ClearKeys();
  StartScreen();
  StartSound();
  GkMenu({
    arguments: commandLine,
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance));
      return {};
    },
    page: calls,
    preRun: [(module) => {
      program = module;
      module.FS.mkdir('/game');
      WriteGameFolder(module.FS, '/game');
      module.FS.chdir('/game');
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
}

function OnKeyDown(event) {
  if (!$('overlay').hidden) {
    event.preventDefault();
    Start();
    return;
  }
  if (event.code === 'F11' || (event.code === 'Enter' && event.altKey)) {
    event.preventDefault();
    if (!event.repeat) ToggleFullscreen();
    return;
  }
  if (!program) return;
  const key = BiosKeyForEvent(program, event);
  if (key === 0) return;  // the browser's own key
  event.preventDefault();
  PushKey(key);
}

// The bytes of a file of the site; the program's (the largest) reports
// how much of it has come.
async function FetchBytes(url, progress = null) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status);
  const total = Number(response.headers.get('Content-Length')) || 0;
  if (!progress || !total || !response.body) return new Uint8Array(await response.arrayBuffer());
  const bytes = new Uint8Array(total);
  let got = 0;
  for (const reader = response.body.getReader();;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (got + value.length > total) throw new Error(url + ': longer than its Content-Length');
    bytes.set(value, got);
    got += value.length;
    progress(got / total);
  }
  return bytes.subarray(0, got);
}

async function Load() {
  const showProgress = (part) => {
    if (!startWhenReady) $('overlay').textContent = 'loading the program: ' + Math.floor(part * 100) + ' %';
  };
  const [binary, ...game] = await Promise.all(
    [FetchBytes('gkmenu.wasm', showProgress), ...kGameFiles.map((name) => FetchBytes('game/' + name))]
      .concat(PrepareSound($('mute').checked)));
  kGameFiles.forEach((name, i) => KeepSampleFile(name, game[i]));
  wasmModule = await WebAssembly.compile(binary);
  $('overlay').textContent = IsTouchDevice() ? 'tap or press a key' : 'click or press a key';
  document.body.dataset.state = 'ready';
  if (startWhenReady) Start();
}

// The address keeps the settings a player may share: mute, the marker,
// the touch controls.
function ReadSettings() {
  if (query.get('mute') === '1') $('mute').checked = true;
  if (query.get('config') === '0') $('config').checked = false;
}

function KeepSettings() {
  const q = new URLSearchParams(location.search);
  const set = (name, on, value) => { if (on) q.set(name, value); else q.delete(name); };
  set('mute', $('mute').checked, '1');
  set('config', !$('config').checked, '0');
  set('pad', PadShown() !== IsTouchDevice(), PadShown() ? '1' : '0');
  const search = q.toString().replace(/=(?=&|$)/g, '');
  history.replaceState(null, '', location.pathname + (search ? '?' + search : '') + location.hash);
}

// A sound the browser held back starts at the next user activation.
for (const type of ['keydown', 'pointerup', 'click']) window.addEventListener(type, WakeSound, true);
window.addEventListener('keydown', OnKeyDown);
$('overlay').addEventListener('click', Start);
$('again').addEventListener('click', Start);
$('break').addEventListener('click', () => { if (program) PushKey(kBreakKey); });
$('fullscreen').addEventListener('click', ToggleFullscreen);
$('mute').addEventListener('change', () => { MuteSound($('mute').checked); KeepSettings(); });
$('config').addEventListener('change', KeepSettings);
// After one visit the page runs offline and installs as an app (the
// worker needs a secure context, as sound does).
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('service-worker.js').catch((e) => console.warn('no offline copy: ' + e.message));
}
ReadSettings();
WatchFiles();
WatchGamepads(() => program, () => { if (!$('overlay').hidden) Start(); });
WatchTouch(() => program, query.has('pad') ? query.get('pad') !== '0' : IsTouchDevice());
$('pad-toggle').addEventListener('click', KeepSettings);  // after the pad has shown or hidden
Load().catch((e) => { $('overlay').textContent = 'cannot load the program: ' + e.message; });
