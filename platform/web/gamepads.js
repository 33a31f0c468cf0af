// Gamepads through the browser's Gamepad API: each button press becomes the
// BIOS key that the shared mapping table (platform/pc/gamepad.h, reached
// through the program's WebPadKey) gives it, pushed through the key queue
// like a keyboard's key. The left stick's up and down lean are the D-pad's
// Up and Down, with the table's hysteresis (WebStickLean).
//
// The browser reports pads by polling: navigator.getGamepads() is read at
// each display refresh while the browser says a pad is connected (the
// gamepadconnected event, which comes once a pad is plugged in, or for one
// plugged in before, at its first press); never on a page without one,
// where a refresh loop would cost CPU at every display frame. A pad
// plugged in mid-run is used from then on; its buttons held at that
// moment do not count as presses.
import { PushKey } from './keys.js';

const kStandardUp = 12, kStandardDown = 13;
let Program = () => null;
let onPress = null;  // a press while no program runs (the start gesture)
const pads = new Map();  // gamepad index -> { id, pressed: [], lean }
let polling = false;
let connected = 0;  // the pads the browser said are there

function Poll() {
  polling = false;
  if (connected === 0) return;
  polling = true;
  requestAnimationFrame(Poll);
  const list = navigator.getGamepads ? navigator.getGamepads() : [];
  const seen = new Set();
  for (const pad of list) {
    if (!pad || !pad.connected) continue;
    seen.add(pad.index);
    const pressed = pad.buttons.map((b) => b.pressed);
    let state = pads.get(pad.index);
    if (!state || state.id !== pad.id) {
      state = { id: pad.id, pressed, lean: 0 };  // newly plugged in: its held buttons are no press
      pads.set(pad.index, state);
      continue;
    }
    const program = Program();
    for (let i = 0; i < pressed.length; ++i) {
      if (pressed[i] && !state.pressed[i]) Press(program, i);
    }
    state.pressed = pressed;
    if (program && pad.axes.length > 1) {
      const lean = program._WebStickLean(pad.axes[1], state.lean);
      if (lean !== 0 && lean !== state.lean) Press(program, lean < 0 ? kStandardUp : kStandardDown);
      state.lean = lean;
    }
  }
  for (const index of [...pads.keys()]) if (!seen.has(index)) pads.delete(index);
}

function Press(program, standardIndex) {
  if (!program) {
    if (onPress) onPress();
    return;
  }
  const key = program._WebPadKey(standardIndex);
  if (key !== 0) PushKey(key);
}

function PollGamepads() {
  if (polling) return;
  polling = true;
  requestAnimationFrame(Poll);
}

export function WatchGamepads(program, start) {
  Program = program;
  onPress = start;
  window.addEventListener('gamepadconnected', () => {
    ++connected;
    PollGamepads();
  });
  window.addEventListener('gamepaddisconnected', () => { connected = Math.max(0, connected - 1); });
}
