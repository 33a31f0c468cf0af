// Headless Chromium and a static server for the web page's tests and
// benchmark: Debian's chromium, a fresh profile, no network of its own.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kChromium = process.env.GKMENU_CHROMIUM || '/usr/bin/chromium';
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

// A plain static server: no special headers, as any web server would do,
// but for a Cache-Control max-age when `maxAgeS` is given (browsers then
// keep the files that long). `refused` names files it answers with 404, as
// a server that will not send them. It serves server.root, which may change.
export function Serve(root, refused = [], maxAgeS = null) {
  const server = http.createServer((request, response) => {
    const root = server.root;
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (refused.includes(path.basename(file))) {
      response.writeHead(404).end();
      return;
    }
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const headers = { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' };
      if (maxAgeS !== null) headers['Cache-Control'] = `max-age=${maxAgeS}`;
      response.writeHead(200, headers);
      response.end(bytes);
    });
  });
  server.root = root;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export function MakeProfile() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'gkmenu-chromium-'));
}

// `extraArgs` are more of Chromium's switches; a later --autoplay-policy
// wins over the default one.
export function LaunchChromium(profile, extraArgs = []) {
  return puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required',
           ...extraArgs],
  });
}
