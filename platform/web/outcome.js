// The end of a run: what it means in plain words, the exit status, and the
// step script the program wrote, shown as text and offered as a download;
// and while it runs, the menu's selection told to screen readers.
import { test } from './testing.js';

const $ = (id) => document.getElementById(id);
const kStepScript = 'gkfile02.bat';
// The menu's items by the number the program keeps for them (0 is Esc).
const kItems = ['', 'PLAY', 'ORDER', 'QUIT'];
let choice = -1;  // the menu's selection, as the program last told it

export function HideOutcome() {
  $('result').hidden = true;
  choice = -1;
}

// The live region reads each change of the selection out.
export function AnnounceChoice(menuChoice) {
  const announced = choice >= 1 && choice <= 3;
  choice = menuChoice;
  if (menuChoice >= 1 && menuChoice <= 3) {
    $('announce').textContent = (announced ? '' : 'menu: ') + kItems[menuChoice] + ' selected';
  }
}

function Meaning(status, wroteScript) {
  if (status === 255) return 'You stopped the program with Ctrl+Break: DOS printed ^C and no step script was written.';
  if (!wroteScript) return 'The program did not show its menu: its message is on the screen above.';
  if (choice === 1) {
    return 'You chose PLAY: the game\'s script would now start the game itself, which is not part of this page.';
  }
  if (choice === 2) return 'You chose ORDER: the game\'s script would now run the ordering program.';
  if (choice === 3) return 'You chose QUIT: the game\'s script would now end, back at the DOS prompt.';
  if (choice === 0) return 'You left the menu with Esc: the game\'s script would now end, back at the DOS prompt.';
  return 'The program wrote its step script without its menu: its message is on the screen above.';
}

export function ShowOutcome(status, fs) {
  let script = null;
  try {
    script = fs.readFile('/game/' + kStepScript);
  } catch (e) {
    // not written: a break during the menu, or no keyword
  }
  test.status = status;
  test.script = script === null ? null : new TextDecoder('latin1').decode(script);
  $('meaning').textContent = Meaning(status, script !== null);
  test.meaning = $('meaning').textContent;
  $('status').textContent = String(status);
  $('script').textContent = script === null ? '(no step script written)' : test.script;
  $('download').hidden = script === null;
  if (script !== null) {
    URL.revokeObjectURL($('download').href);
    $('download').href = URL.createObjectURL(new Blob([script], { type: 'application/x-bat' }));
  }
  $('result').hidden = false;
  // On a phone the picture fills the screen: bring the words into view.
  $('result').scrollIntoView({ block: 'nearest' });
}
