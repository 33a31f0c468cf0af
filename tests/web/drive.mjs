// Drives the web page in headless Chromium through the DevTools protocol
// (puppeteer-core): serves the built folder on 127.0.0.1, starts the
// program with a real click or key, presses real keys, and writes what the
// page's test mode saw into a folder.
//
//   node drive.mjs SITE_DIR SCENARIO_JSON OUT_DIR
//
// OUT_DIR/result.txt has one fact a line: "status N" (absent while the
// program runs), "script HEX" (absent when none was written), "console
// HEX", "text HEX" (the text screen), "key BIOSKEY TIME_NS" for each key
// the program took (65536 a break), "screen LABEL FRAME" with the canvas
// in OUT_DIR/LABEL.rgb (320x200 RGB), "audio UNDERRUNS DROPPED" with the
// samples in OUT_DIR/audio.raw (16-bit little-endian), "first_picture_ms
// MS", "error TEXT" for each error the page reported.
//
// A scenario is a list of steps, run in order. The first steps may set up
// the page before it loads:
//   {"args": TEXT}                the program's command line instead of zarn
//   {"viewport": [W, H], "touch": true}  the window's size in CSS px, a touch screen
// and then:
//   {"file": PATH, "name": NAME}  puts a file of the player's into the page's picker
//   {"config": false}             removes config.dta from the game folder
//   {"start": "click"|"key"}      the start gesture
//   {"frame": N}                  waits until the canvas shows frame N or later
//   {"ms": N}                     waits N milliseconds
//   {"keys": [NAME, ...], "gap_ms": N}  presses keys (puppeteer's names, "Alt+KeyM" with a
//                                 modifier held; "Break" is Ctrl+Pause)
//   {"click": SELECTOR}           clicks a control
//   {"tap": SELECTOR}             taps it with a finger (touch events)
//   {"tap_picture": [X, Y]}       taps the canvas at that pixel of the 320x200 picture
//   {"screen": LABEL}             keeps the canvas and the frame it shows
//   {"end": true}                 waits for the program to end
//   {"audio": true}               takes the speaker worklet's capture
// Every wait is bounded; a failure ends the run with a message and status 1.
import fs from 'node:fs';
import path from 'node:path';

import { LaunchChromium, MakeProfile, Serve } from './browser.mjs';

const kWaitMs = 60000;

const Hex = (text) => Buffer.from(text, 'latin1').toString('hex');

function WriteResult(dir, r) {
  fs.mkdirSync(dir, { recursive: true });
  const lines = [];
  if (r.status !== null) lines.push(`status ${r.status}`);
  if (r.script !== null) lines.push(`script ${Hex(r.script)}`);
  lines.push(`console ${Hex(r.console)}`, `text ${Hex(r.text_screen)}`);
  for (const [key, timeNs] of r.key_log) lines.push(`key ${key} ${timeNs}`);
  for (const [label, screen] of Object.entries(r.screens)) {
    fs.writeFileSync(path.join(dir, label + '.rgb'), Buffer.from(screen.rgb, 'base64'));
    lines.push(`screen ${label} ${screen.frame}`);
  }
  if (r.audio) {
    fs.writeFileSync(path.join(dir, 'audio.raw'), Buffer.from(r.audio.samples, 'base64'));
    lines.push(`audio ${r.audio.underruns} ${r.audio.dropped}`);
  }
  lines.push(`first_picture_ms ${r.first_picture_ms}`);
  for (const e of r.errors) lines.push(`error ${e.replace(/\n/g, ' ')}`);
  fs.writeFileSync(path.join(dir, 'result.txt'), lines.join('\n') + '\n');
}

async function Main() {
  const [siteDir, scenarioJson, outDir] = process.argv.slice(2);
  const steps = JSON.parse(scenarioJson);
  const server = await Serve(path.resolve(siteDir));
  const profile = MakeProfile();
  const result = { screens: {}, errors: [] };
  let browser = null;
  try {
    browser = await LaunchChromium(profile);
    const page = await browser.newPage();
    page.on('pageerror', (e) => result.errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') result.errors.push(m.text()); });
    page.on('requestfailed', (r) => result.errors.push('request failed: ' + r.url()));
    page.on('response', (r) => { if (r.status() >= 400) result.errors.push(r.status() + ' ' + r.url()); });
    let args = '', viewport = { width: 960, height: 800 };
    while (steps.length > 0 && (steps[0].args !== undefined || steps[0].viewport)) {
      const step = steps.shift();
      if (step.args !== undefined) args = '&args=' + encodeURIComponent(step.args);
      if (step.viewport) {
        viewport = { width: step.viewport[0], height: step.viewport[1], hasTouch: !!step.touch, isMobile: !!step.touch };
      }
    }
    await page.setViewport(viewport);
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?test${args}`, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: kWaitMs });
    const cdp = await page.createCDPSession();
    // A finger down and up at a point of the page, in CSS px.
    const tap = async (x, y) => {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await new Promise((r) => setTimeout(r, 60));
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    const centre = async (selector) => {
      const box = await (await page.$(selector)).boundingBox();
      if (!box) throw new Error(selector + ' is not shown');
      return [box.x + box.width / 2, box.y + box.height / 2];
    };
    for (const step of steps) {
      if (step.file) {
        const input = await page.$('#pick');
        const copy = path.join(profile, step.name);
        fs.copyFileSync(step.file, copy);
        await input.uploadFile(copy);
        await page.waitForFunction((n) => document.getElementById('files').textContent.includes(n),
                                   { timeout: kWaitMs }, step.name);
      } else if (step.config === false) {
        await page.click('#config');
      } else if (step.start) {
        result.startedAtMs = Date.now();
        if (step.start === 'key') await page.keyboard.press('Space');
        else if (step.start === 'tap') await tap(...(await centre('#overlay')));
        else await page.click('#overlay');
      } else if (step.frame !== undefined) {
        await page.waitForFunction((n) => window.gkmenuTest.frameShown >= n, { timeout: kWaitMs, polling: 'raf' },
                                   step.frame);
      } else if (step.ms !== undefined) {
        await new Promise((r) => setTimeout(r, step.ms));
      } else if (step.keys) {
        for (const key of step.keys) {
          if (key === 'Break') {
            await page.keyboard.down('Control');
            await page.keyboard.press('Pause');
            await page.keyboard.up('Control');
          } else if (key.length > 1 && key.includes('+')) {
            const parts = key.split('+');  // "Alt+KeyM": modifiers held around the key
            for (const m of parts.slice(0, -1)) await page.keyboard.down(m);
            await page.keyboard.press(parts[parts.length - 1]);
            for (const m of parts.slice(0, -1).reverse()) await page.keyboard.up(m);
          } else {
            await page.keyboard.press(key);
          }
          await new Promise((r) => setTimeout(r, step.gap_ms || 150));
        }
      } else if (step.click) {
        await page.click(step.click);
      } else if (step.tap) {
        await tap(...(await centre(step.tap)));
        await new Promise((r) => setTimeout(r, step.gap_ms || 150));
      } else if (step.tap_picture) {
        const box = await (await page.$('#screen')).boundingBox();
        const [x, y] = step.tap_picture;
        await tap(box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 200);
        await new Promise((r) => setTimeout(r, step.gap_ms || 150));
      } else if (step.screen) {
        result.screens[step.screen] = await page.evaluate(() => window.gkmenuTest.screen());
      } else if (step.end) {
        await page.waitForFunction(() => window.gkmenuTest.status !== null, { timeout: kWaitMs });
      } else if (step.audio) {
        result.audio = await page.evaluate(async () => {
          // The capture is posted back by the audio thread.
          const c = await window.gkmenuTest.capture();
          const bytes = new Uint8Array(new Int16Array(c.samples).buffer);
          let s = '';
          for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return { samples: btoa(s), underruns: c.underruns, dropped: c.dropped };
        });
      } else {
        throw new Error('unknown step ' + JSON.stringify(step));
      }
    }
    Object.assign(result, await page.evaluate(() => {
      const t = window.gkmenuTest;
      return { status: t.status, script: t.script, console: t.console, key_log: t.keyLog,
               first_picture_ms: t.firstPictureMs, text_screen: document.getElementById('text').textContent };
    }));
  } finally {
    if (browser) await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  WriteResult(outDir, result);
}

Main().catch((e) => {
  console.error('drive.mjs: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
