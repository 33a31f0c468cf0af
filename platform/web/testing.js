// What the page's tests read, in test mode only (index.html?test): the
// frame the canvas shows, every key the program took with its machine
// time, the time to the first picture, the outcome. Nothing else reads it.
export const testMode = new URLSearchParams(location.search).has('test');

export const test = { frameShown: -1, keyLog: [], firstPictureMs: -1, status: null, script: null, console: '', waits: [] };
if (testMode) window.gkmenuTest = test;

export function ResetTest() {
  Object.assign(test, { status: null, script: null, console: '', keyLog: [], firstPictureMs: -1, frameShown: -1, waits: [] });
}
