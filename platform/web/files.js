// The game folder of a run: the sample game's files, fetched once, with
// the player's own pictures (picked or dropped on the page) over them, and
// config.dta left out when the player asks.
const $ = (id) => document.getElementById(id);
export const kGameFiles = ['zarn.dat', 'gk-menu.dat', 'config.dta'];
const kPictures = ['zarn.dat', 'gk-menu.dat'];

const sampleFiles = {};  // name -> bytes
let ownFiles = {};       // the player's pictures

export function KeepSampleFile(name, bytes) {
  sampleFiles[name] = bytes;
}

export function GameFolder() {
  const files = Object.assign({}, sampleFiles, ownFiles);
  if (!$('config').checked) delete files['config.dta'];
  return files;
}

function ShowFiles(message) {
  const own = Object.keys(ownFiles);
  $('files').textContent = message || (own.length ? 'own: ' + own.join(', ') : '');
}

async function TakeFiles(list) {
  for (const file of list) {
    const name = file.name.toLowerCase();
    if (!kPictures.includes(name)) {
      ShowFiles(file.name + ': only zarn.dat and gk-menu.dat are the program\'s');
      return;
    }
    ownFiles[name] = new Uint8Array(await file.arrayBuffer());
  }
  ShowFiles();
}

export function WatchFiles() {
  $('pick').addEventListener('change', () => TakeFiles($('pick').files));
  $('sample').addEventListener('click', () => { ownFiles = {}; ShowFiles(); });
  const display = $('display');
  display.addEventListener('dragover', (e) => { e.preventDefault(); display.classList.add('dropping'); });
  display.addEventListener('dragleave', () => display.classList.remove('dropping'));
  display.addEventListener('drop', (e) => {
    e.preventDefault();
    display.classList.remove('dropping');
    TakeFiles(e.dataTransfer.files);
  });
  ShowFiles();
}
