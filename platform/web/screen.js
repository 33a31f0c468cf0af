// The monitor: the 320x200 canvas for mode 13h and the 80x25 text screen
// for the console, each 4:3 whatever the mode. The machine's 70 Hz frames
// are drawn as they come; the display shows the latest at each refresh.
import { test, testMode } from './testing.js';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
// Drawn through an OffscreenCanvas where the browser has one: its frames go
// to the compositor as they are, without a commit of the page's own layers
// for each, which is most of what a redraw of the glow costs.
const context = (canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas).getContext('2d');
let textLines = [];
let startedAtMs = 0;
let pictureSeen = false;  // test mode: the run has drawn something not black

export function StartScreen() {
  startedAtMs = performance.now();
  pictureSeen = false;
  ShowText([]);
}

// Each retrace sends the rows of the picture that changed since the one
// before, straight from the program's memory, and they are drawn at once;
// the browser shows the canvas as it stands at the display's next refresh.
// A retrace at which nothing changed draws nothing.
export function ShowFrame(rgba, frame, top, rows) {
  if (rows > 0) {
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
    context.putImageData(new ImageData(pixels, 320, rows), 0, top);
    if (testMode && !pictureSeen && pixels.some((v, i) => (i & 3) !== 3 && v !== 0)) {
      pictureSeen = true;
      requestAnimationFrame(() => { test.firstPictureMs = performance.now() - startedAtMs; });
    }
  }
  test.frameShown = frame;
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
