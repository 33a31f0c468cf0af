// The game folder of a run: the sample game's files, fetched once, with
// the player's own pictures (picked or dropped on the page) over them, and
// config.dta left out when the player asks.
//
// A picture of the player's is never read whole: the program's loader
// (video/picture.cpp) reads the 128-byte header, at most two bytes a pixel
// for the 64000 pixels in 8 KB blocks, and the last 768 bytes (the
// palette). The page reads those parts of the file and gives the program a
// file of the real length that holds them, so a file of any size costs
// no memory.
const $ = (id) => document.getElementById(id);
export const kGameFiles = ['zarn.dat', 'gk-menu.dat', 'config.dta'];
const kPictures = ['zarn.dat', 'gk-menu.dat'];
const kHeadBytes = 128 + 2 * 64000 + 8192;
const kTailBytes = 768;

const sampleFiles = {};  // name -> bytes
let ownFiles = {};       // name -> { size, head, tail }: the player's pictures

export function KeepSampleFile(name, bytes) {
  sampleFiles[name] = bytes;
}

// Puts the run's game folder into the program's file system (emscripten's
// FS) under `dir`.
export function WriteGameFolder(fs, dir) {
  const files = Object.assign({}, sampleFiles);
  for (const name of Object.keys(ownFiles)) delete files[name];
  if (!$('config').checked) delete files['config.dta'];
  for (const name of Object.keys(files)) fs.writeFile(dir + '/' + name, files[name]);
  for (const [name, part] of Object.entries(ownFiles)) WritePartialFile(fs, dir + '/' + name, part);
}

// A file of `size` bytes of which only the head and the tail are held; the
// loader never reads in between (it would read zeros).
function WritePartialFile(fs, path, { size, head, tail }) {
  fs.writeFile(path, head);
  if (size === head.length) return;
  const node = fs.lookupPath(path).node;
  node.usedBytes = size;  // what fstat and a seek from the end see
  const tailStart = size - tail.length;
  node.stream_ops = Object.assign({}, node.stream_ops, {
    read(stream, buffer, offset, length, position) {
      const end = Math.min(size, position + length);
      for (let p = position; p < end;) {
        let n;
        if (p < head.length) {
          n = Math.min(end, head.length) - p;
          buffer.set(head.subarray(p, p + n), offset + p - position);
        } else if (p >= tailStart) {
          n = end - p;
          buffer.set(tail.subarray(p - tailStart, p - tailStart + n), offset + p - position);
        } else {
          n = Math.min(end, tailStart) - p;
          buffer.fill(0, offset + p - position, offset + p - position + n);
        }
        p += n;
      }
      return Math.max(0, end - position);
    },
  });
}

function ShowFiles(message) {
  const own = Object.keys(ownFiles);
  $('files').textContent = message || (own.length ? 'your pictures: ' + own.join(', ') : '');
}

async function ReadParts(file) {
  const bytes = async (from, to) => new Uint8Array(await file.slice(from, to).arrayBuffer());
  if (file.size <= kHeadBytes + kTailBytes) {
    return { size: file.size, head: await bytes(0, file.size), tail: new Uint8Array(0) };
  }
  return { size: file.size, head: await bytes(0, kHeadBytes), tail: await bytes(file.size - kTailBytes, file.size) };
}

async function TakeFiles(list) {
  for (const file of list) {
    const name = file.name.toLowerCase();
    if (!kPictures.includes(name)) {
      ShowFiles(file.name + ': only zarn.dat and gk-menu.dat are the program\'s');
      return;
    }
    ShowFiles('reading ' + file.name + '...');
    try {
      ownFiles[name] = await ReadParts(file);
    } catch (e) {
      ShowFiles(file.name + ': cannot read it (' + e.message + ')');
      return;
    }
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
