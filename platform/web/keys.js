// Keys for the program: the browser's key events turned into the BIOS keys
// of the shared key table (platform/pc/keys.h), and the queue the program
// takes them from at its own pace (host.cpp's HostPace). Every other way of
// pressing a key on the page goes through the same queue.
//
// KeyboardEvent.code is the key's place, a USB HID usage as the key table's
// places are; KeyboardEvent.key is the character the player's layout types.
import { RouseSound } from './sound.js';

export const kBreakKey = 0x10000;  // host.cpp's marker for Ctrl+Break in the queue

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

let queue = [];

export function ClearKeys() {
  queue = [];
}

// A key ends the sound's rest at once: the page has it before the program
// takes it, and the context runs again by the time its click comes.
export function PushKey(key) {
  queue.push(key);
  RouseSound();
}

export function TakeKey() {
  return queue.length > 0 ? queue.shift() : -1;
}

// The BIOS key (or kBreakKey) for a key event, 0 for a key the browser
// keeps (one the PC has not).
export function BiosKeyForEvent(program, event) {
  const place = event.key === 'Cancel' ? kPlaceCancel : kPlaces[event.code] || 0;
  const altGraph = event.getModifierState('AltGraph');
  const mods = (event.shiftKey ? kModShift : 0) | (event.ctrlKey && !altGraph ? kModCtrl : 0) |
               (event.altKey && !altGraph ? kModAlt : 0) | (event.getModifierState('NumLock') ? kModNumLock : 0);
  const key = program._WebBiosKey(place, mods);
  if (key === -1) return kBreakKey;
  if (key === 0 && [...event.key].length === 1) return program._WebCharacterKey(place, event.key.codePointAt(0));
  return key;
}
