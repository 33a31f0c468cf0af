// The web page's side of the program (platform/web/host.cpp): start-up,
// the start gesture and the runs. Each run is a fresh instance of the
// WebAssembly program over a fresh game folder, as a fresh DOS process
// would be. The page's parts are modules of their own: keys.js (the key
// queue), touch.js, sound.js, screen.js, files.js and outcome.js.
import { GameFolder, KeepSampleFile, WatchFiles, kGameFiles } from './files.js';
import { BiosKeyForEvent, ClearKeys, PushKey, TakeKey, kBreakKey } from './keys.js';
import { HideOutcome, ShowOutcome } from './outcome.js';
import { SetVideoMode, ShowConsoleLine, ShowFrame, StartScreen, ToggleFullscreen } from './screen.js';
import { IsTouchDevice, NoteMenuChoice, WatchTouch } from './touch.js';
import { EndSound, MuteSound, PlaySamples, PrepareSound, StartSound, WakeSound } from './sound.js';
import { ResetTest, test, testMode } from './testing.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
// The tests also start the program without its keyword.
const commandLine = testMode && query.has('args') ? query.get('args').split(' ').filter((w) => w) : ['zarn'];

let wasmModule = null;  // compiled once, instantiated afresh for each run
let running = false;    // from the start gesture to the program's end
let program = null;     // the running instance, once it is made

// The program's calls (Module.page).
const calls = {
  takeKey: TakeKey,
  keyTaken: (key, timeNs) => { if (testMode) test.keyLog.push([key, timeNs]); },
  showFrame: ShowFrame,
  videoMode: SetVideoMode,
  speakerSamples: PlaySamples,
  consoleLine: ShowConsoleLine,
  menuChoice: NoteMenuChoice,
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
  if (running || !wasmModule) return;
  running = true;
  ResetTest();
  $('overlay').hidden = true;
  HideOutcome();
  ClearKeys();
  StartScreen();
  StartSound();
  const files = GameFolder();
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
      for (const name of Object.keys(files)) module.FS.writeFile('/game/' + name, files[name]);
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

async function Load() {
  const fetchBytes = async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  };
  const [binary, ...game] = await Promise.all(
    ['gkmenu.wasm', ...kGameFiles.map((name) => 'game/' + name)].map(fetchBytes).concat(PrepareSound($('mute').checked)));
  kGameFiles.forEach((name, i) => KeepSampleFile(name, game[i]));
  wasmModule = await WebAssembly.compile(binary);
  $('overlay').textContent = IsTouchDevice() ? 'tap or press a key' : 'click or press a key';
  document.body.dataset.state = 'ready';
}

// A sound the browser held back starts at the next user activation.
for (const type of ['keydown', 'pointerup', 'click']) window.addEventListener(type, WakeSound, true);
window.addEventListener('keydown', OnKeyDown);
$('overlay').addEventListener('click', Start);
$('again').addEventListener('click', Start);
$('break').addEventListener('click', () => { if (program) PushKey(kBreakKey); });
$('fullscreen').addEventListener('click', ToggleFullscreen);
$('mute').addEventListener('change', () => MuteSound($('mute').checked));
WatchFiles();
WatchTouch(() => program, IsTouchDevice() || query.has('pad'));
Load().catch((e) => { $('overlay').textContent = 'cannot load the program: ' + e.message; });
