// The end of a run: the exit status and the step script the program
// wrote, shown as text and offered as a download.
import { test } from './testing.js';

const $ = (id) => document.getElementById(id);
const kStepScript = 'gkfile02.bat';

export function HideOutcome() {
  $('result').hidden = true;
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
  $('status').textContent = String(status);
  $('script').textContent = script === null ? '(no step script written)' : test.script;
  $('download').hidden = script === null;
  if (script !== null) {
    URL.revokeObjectURL($('download').href);
    $('download').href = URL.createObjectURL(new Blob([script], { type: 'application/x-bat' }));
  }
  $('result').hidden = false;
}
