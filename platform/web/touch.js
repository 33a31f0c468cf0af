// Controls for a finger or a mouse: the pad of Up, Down, Enter and Esc
// (each at least 44 CSS px), and a tap on a menu item in the picture. Both
// press BIOS keys through the key queue (keys.js), exactly as the keyboard
// does, so the program sees nothing but keys: a tap on an item moves the
// selection to it with Up or Down, and a tap on the selected item is Enter.
//
// The pad shows on a device with touch, or when the player asks for it
// ("touch controls", or ?pad in the address). Below the picture in
// portrait; at the picture's sides in landscape (index.html's styles).
import { PushKey } from './keys.js';

const $ = (id) => document.getElementById(id);
// Key places (USB HID usages, platform/pc/keys.h) of the pad's buttons.
const kPadPlaces = { up: 82, down: 81, enter: 40, esc: 41 };
const kPlaceEnter = 40, kPlaceUp = 82, kPlaceDown = 81;

let Program = () => null;  // the running instance, or null
let choice = 0;            // the menu's selection with the keys pushed since counted in

export function IsTouchDevice() {
  return navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
}

export function ShowPad(shown) {
  document.body.classList.toggle('pad', shown);
  $('pad').hidden = !shown;
  $('pad-toggle').setAttribute('aria-pressed', String(shown));
}

export function PadShown() {
  return !$('pad').hidden;
}

// The program told the page its menu selection.
export function NoteMenuChoice(menuChoice) {
  choice = menuChoice;
}

function PressPlace(place, times = 1) {
  const program = Program();
  if (!program) return;
  const key = program._WebBiosKey(place, 0);
  for (let i = 0; i < times; ++i) PushKey(key);
}

function TapPicture(event) {
  const program = Program();
  if (!program || choice < 1 || choice > 3) return;
  const rect = $('screen').getBoundingClientRect();
  const x = Math.floor((event.clientX - rect.left) * 320 / rect.width);
  const y = Math.floor((event.clientY - rect.top) * 200 / rect.height);
  const item = program._WebMenuItemAt(x, y);
  if (item === 0) return;
  event.preventDefault();
  if (item === choice) PressPlace(kPlaceEnter);
  else PressPlace(item < choice ? kPlaceUp : kPlaceDown, Math.abs(item - choice));
  choice = item;
}

export function WatchTouch(program, shown) {
  Program = program;
  for (const button of $('pad').querySelectorAll('button')) {
    const place = kPadPlaces[button.dataset.key];
    // On pointerdown, without waiting for the click a tap would make.
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      PressPlace(place);
    });
  }
  $('screen').addEventListener('pointerup', TapPicture);
  $('pad-toggle').addEventListener('click', () => ShowPad(!PadShown()));
  ShowPad(shown);
}
