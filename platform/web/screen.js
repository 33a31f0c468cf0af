// The monitor: the 320x200 canvas for mode 13h and the 80x25 text screen
// for the console, each 4:3 whatever the mode. The machine's 70 Hz frames
// are drawn at the display's refresh, the latest at each.
import { test, testMode } from './testing.js';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d');
const image = context.createImageData(320, 200);
let frameWaiting = -1;  // the frame to draw at the next display refresh, -1 none
let textLines = [];
let startedAtMs = 0;

export function StartScreen() {
  startedAtMs = performance.now();
  ShowText([]);
}

// Each retrace sends the rows of the picture that changed since the one
// before (none when nothing did: then nothing is drawn).
let dirtyTop = 200, dirtyBottom = 0;  // rows not yet drawn, bottom excluded

export function ShowFrame(rgba, frame, top, rows) {
  if (rows === 0) {
    if (frameWaiting < 0) test.frameShown = frame;
    else frameWaiting = frame;
    return;
  }
  image.data.set(rgba, top * 1280);
  dirtyTop = Math.min(dirtyTop, top);
  dirtyBottom = Math.max(dirtyBottom, top + rows);
  if (frameWaiting < 0) requestAnimationFrame(DrawFrame);
  frameWaiting = frame;
}

function DrawFrame() {
  context.putImageData(image, 0, 0, 0, dirtyTop, 320, dirtyBottom - dirtyTop);
  dirtyTop = 200;
  dirtyBottom = 0;
  test.frameShown = frameWaiting;
  if (test.firstPictureMs < 0 && image.data.some((v, i) => (i & 3) !== 3 && v !== 0)) {
    test.firstPictureMs = performance.now() - startedAtMs;
  }
  frameWaiting = -1;
}

export function SetVideoMode(mode) {
  canvas.hidden = mode !== 0x13;
  $('text').hidden = mode === 0x13;
  if (mode !== 0x13) ShowText([]);  // the mode switch blanks the screen
}

export function ShowConsoleLine(text) {
  ShowText(textLines.concat([text]));
  test.console += text + '\n';
}

function ShowText(lines) {
  textLines = lines.slice(-25);
  $('text').textContent = textLines.map((line) => line + '\n').join('');  // the cursor below the last
}

export function ToggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $('display').requestFullscreen().catch(() => {});
}

// The canvas as RGB in base64, with the frame it shows.
if (testMode) {
  test.screen = () => {
    const rgba = context.getImageData(0, 0, 320, 200).data;
    let rgb = '';
    for (let i = 0; i < rgba.length; i += 4) rgb += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return { frame: test.frameShown, rgb: btoa(rgb) };
  };
}
