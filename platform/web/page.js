// The web page's side of the program (platform/web/host.cpp): the start
// gesture, the canvas, the text screen, keys, the speaker's AudioWorklet,
// the game folder and the outcome of a run. Each run is a fresh instance
// of the WebAssembly program over a fresh game folder, as a fresh DOS
// process would be.
'use strict';
(() => {
  const kSampleRateHz = 48000;  // the speaker synthesis's rate
  const kBreakKey = 0x10000;    // host.cpp's marker for Ctrl+Break in the key queue
  const kStepScript = 'gkfile02.bat';
  const kGameFiles = ['zarn.dat', 'gk-menu.dat', 'config.dta'];
  const query = new URLSearchParams(location.search);
  const testMode = query.has('test');
  // The tests also start the program without its keyword.
  const commandLine = testMode && query.has('args') ? query.get('args').split(' ').filter((w) => w) : ['zarn'];
  const $ = (id) => document.getElementById(id);

  // KeyboardEvent.code as USB HID usages, the key places of the shared key
  // table (platform/pc/keys.h).
  const kPlaces = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55,
    Slash: 56, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77, PageDown: 78,
    ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumpadDivide: 84, NumpadMultiply: 85,
    NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100,
  };
  for (let i = 0; i < 26; ++i) kPlaces['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) kPlaces['Digit' + i] = 29 + i;
  kPlaces.Digit0 = 39;
  for (let i = 1; i <= 12; ++i) kPlaces['F' + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) kPlaces['Numpad' + i] = 88 + i;
  const kPlaceCancel = 155;
  const kModShift = 1, kModCtrl = 2, kModAlt = 4, kModNumLock = 8;

  let wasmModule = null;       // compiled once, instantiated afresh for each run
  const sampleFiles = {};      // name -> bytes, the built-in game folder
  let userFiles = {};          // the player's own pictures
  let running = false;         // from the start gesture to the program's end
  let program = null;          // the running instance, once it is made
  let keys = [];               // BIOS keys (or kBreakKey) for the program to take
  let audio = null;            // { context, node, gain }; the context runs at the synthesis's
                               // rate and the browser resamples to the sound card's
  let pendingSamples = [];     // posted before the worklet was ready
  const ctx = $('screen').getContext('2d');
  const image = ctx.createImageData(320, 200);
  let frameWaiting = -1;       // the frame to draw at the next display refresh, -1 none
  let textLines = [];
  let startedAtMs = 0;

  // What the tests read (and nothing else does).
  const test = { frameShown: -1, keyLog: [], firstPictureMs: -1, status: null, script: null, console: '' };
  if (testMode) window.gkmenuTest = test;

  // ---- The program's calls (Module.page) --------------------------------------

  const page = {
    takeKey: () => (keys.length > 0 ? keys.shift() : -1),
    keyTaken: (key, timeNs) => { if (testMode) test.keyLog.push([key, timeNs]); },
    showFrame: (rgba, frame) => {
      image.data.set(rgba);
      if (frameWaiting < 0) requestAnimationFrame(drawFrame);
      frameWaiting = frame;
    },
    videoMode: (mode) => {
      $('screen').hidden = mode !== 0x13;
      $('text').hidden = mode === 0x13;
      if (mode !== 0x13) showText([]);  // the mode switch blanks the screen
    },
    speakerSamples: (samples) => {
      if (audio && audio.node) audio.node.port.postMessage(samples, [samples.buffer]);
      else pendingSamples.push(samples);
    },
    consoleLine: (text) => {
      showText(textLines.concat([text]));
      test.console += text + '\n';
    },
    programEnded: (status) => showOutcome(status, program.FS),
  };

  function showText(lines) {
    textLines = lines.slice(-25);
    $('text').textContent = textLines.map((line) => line + '\n').join('');  // the cursor below the last
  }

  // The machine's 70 Hz frames are shown at the display's rate: the latest
  // at each refresh.
  function drawFrame() {
    ctx.putImageData(image, 0, 0);
    test.frameShown = frameWaiting;
    if (test.firstPictureMs < 0 && image.data.some((v, i) => (i & 3) !== 3 && v !== 0)) {
      test.firstPictureMs = performance.now() - startedAtMs;
    }
    frameWaiting = -1;
  }

  // ---- Runs ---------------------------------------------------------------------

  function gameFolder() {
    const files = Object.assign({}, sampleFiles, userFiles);
    if (!$('config').checked) delete files['config.dta'];
    return files;
  }

  // The context is made when the page loads, since making one holds the
  // page's thread for a good part of a second on some systems; browsers
  // keep it suspended until the start gesture resumes it.
  function prepareAudio() {
    const context = new AudioContext({ sampleRate: kSampleRateHz, latencyHint: 'interactive' });
    audio = { context, node: null, gain: context.createGain() };
    audio.gain.gain.value = $('mute').checked ? 0 : 1;
    audio.gain.connect(context.destination);
    return context.audioWorklet.addModule('speaker-worklet.js').then(() => {
      audio.node = new AudioWorkletNode(context, 'pc-speaker', { processorOptions: { capture: testMode } });
      audio.node.connect(audio.gain);
      for (const samples of pendingSamples) audio.node.port.postMessage(samples, [samples.buffer]);
      pendingSamples = [];
    });
  }

  function start() {
    if (running || !wasmModule) return;
    running = true;
    Object.assign(test, { status: null, script: null, console: '', keyLog: [], firstPictureMs: -1, frameShown: -1 });
    $('overlay').hidden = true;
    $('result').hidden = true;
    startedAtMs = performance.now();
    keys = [];
    showText([]);
    audio.context.resume();
    if (audio.node) audio.node.port.postMessage('run');
    const files = gameFolder();
    GkMenu({
      arguments: commandLine,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance));
        return {};
      },
      page,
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

  function showOutcome(status, fs) {
    let script = null;
    try {
      script = fs.readFile('/game/' + kStepScript);
    } catch (e) {
      // not written: a break during the menu, or no keyword
    }
    program = null;
    running = false;
    keys = [];
    test.status = status;
    test.script = script === null ? null : new TextDecoder('latin1').decode(script);
    $('status').textContent = String(status);
    $('script').textContent = script === null ? '(no step script written)' : test.script;
    $('download').hidden = script === null;
    if (script !== null) {
      URL.revokeObjectURL($('download').href);
      $('download').href = URL.createObjectURL(new Blob([script], { type: 'application/x-bat' }));
    }
    $('result').hidden = false;
  }

  // ---- Keys -----------------------------------------------------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $('display').requestFullscreen().catch(() => {});
  }

  function onKeyDown(event) {
    if (!$('overlay').hidden) {
      event.preventDefault();
      start();
      return;
    }
    if (event.code === 'F11' || (event.code === 'Enter' && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (!program) return;
    const place = event.key === 'Cancel' ? kPlaceCancel : kPlaces[event.code] || 0;
    const altGraph = event.getModifierState('AltGraph');
    const mods = (event.shiftKey ? kModShift : 0) | (event.ctrlKey && !altGraph ? kModCtrl : 0) |
                 (event.altKey && !altGraph ? kModAlt : 0) | (event.getModifierState('NumLock') ? kModNumLock : 0);
    let key = program._WebBiosKey(place, mods);
    if (key === -1) {
      key = kBreakKey;
    } else if (key === 0 && [...event.key].length === 1) {
      key = program._WebCharacterKey(place, event.key.codePointAt(0));
    }
    if (key === 0) return;  // the browser's own key
    event.preventDefault();
    keys.push(key);
  }

  // ---- The player's pictures ----------------------------------------------------------

  function showFiles(message) {
    const own = Object.keys(userFiles);
    $('files').textContent = message || (own.length ? 'own: ' + own.join(', ') : '');
  }

  async function takeFiles(list) {
    for (const file of list) {
      const name = file.name.toLowerCase();
      if (name !== 'zarn.dat' && name !== 'gk-menu.dat') {
        showFiles(file.name + ': only zarn.dat and gk-menu.dat are the program\'s');
        return;
      }
      userFiles[name] = new Uint8Array(await file.arrayBuffer());
    }
    showFiles();
  }

  // ---- Start-up -------------------------------------------------------------------------

  async function load() {
    const fetchBytes = async (url) => {
      const response = await fetch(url);
      if (!response.ok) throw new Error(url + ': ' + response.status);
      return new Uint8Array(await response.arrayBuffer());
    };
    const [binary, ...game] = await Promise.all(
      ['gkmenu.wasm', ...kGameFiles.map((name) => 'game/' + name)].map(fetchBytes).concat(prepareAudio()));
    kGameFiles.forEach((name, i) => { sampleFiles[name] = game[i]; });
    wasmModule = await WebAssembly.compile(binary);
    $('overlay').textContent = 'click or press a key';
  }

  window.addEventListener('keydown', onKeyDown);
  $('overlay').addEventListener('click', start);
  $('again').addEventListener('click', () => start());
  $('break').addEventListener('click', () => { if (program) keys.push(kBreakKey); });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('mute').addEventListener('change', () => { if (audio) audio.gain.gain.value = $('mute').checked ? 0 : 1; });
  $('pick').addEventListener('change', () => takeFiles($('pick').files));
  $('sample').addEventListener('click', () => { userFiles = {}; showFiles(); });
  $('display').addEventListener('dragover', (e) => { e.preventDefault(); $('display').classList.add('dropping'); });
  $('display').addEventListener('dragleave', () => $('display').classList.remove('dropping'));
  $('display').addEventListener('drop', (e) => {
    e.preventDefault();
    $('display').classList.remove('dropping');
    takeFiles(e.dataTransfer.files);
  });
  if (testMode) {
    test.capture = () => new Promise((resolve) => {
      audio.node.port.onmessage = (event) => resolve(event.data);
      audio.node.port.postMessage('capture');
    });
    // The canvas as RGB in base64, with the frame it shows.
    test.screen = () => {
      const rgba = ctx.getImageData(0, 0, 320, 200).data;
      let rgb = '';
      for (let i = 0; i < rgba.length; i += 4) rgb += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
      return { frame: test.frameShown, rgb: btoa(rgb) };
    };
  }
  showFiles();
  load().catch((e) => { $('overlay').textContent = 'cannot load the program: ' + e.message; });
})();
