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
//   {"host": NAME}                the page under that host name (not a secure context)
//   {"refuse": [FILE, ...]}       the server answers 404 for those files
//   {"max_age": S}                the server lets browsers keep its files S seconds (Cache-Control)
//   {"autoplay": POLICY}          Chromium's --autoplay-policy
//   {"gamepad": true}             a standard gamepad, mocked behind navigator.getGamepads
//   {"query": TEXT}               more of the page's address after ?test&
//   {"from_file": true}           opens the page as a file:// address, and only waits for
//                                 its first message ("overlay HEX" in the result)
// and then:
//   {"file": PATH, "name": NAME}  puts a file of the player's into the page's picker
//   {"config": false}             removes config.dta from the game folder
//   {"start": "click"|"key"|"tap"|"script"}  the start gesture ("script": a script's click,
//                                 which is no user activation)
//   {"frame": N}                  waits until the canvas shows frame N or later
//   {"ms": N}                     waits N milliseconds
//   {"keys": [NAME, ...], "gap_ms": N}  presses keys (puppeteer's names, "Alt+KeyM" with a
//                                 modifier held; "Break" is Ctrl+Pause)
//   {"click": SELECTOR}           clicks a control
//   {"tap": SELECTOR}             taps it with a finger (touch events)
//   {"tap_picture": [X, Y]}       taps the canvas at that pixel of the 320x200 picture
//   {"screen": LABEL}             keeps the canvas and the frame it shows
//   {"screen": LABEL, "at": N}    the same at the first display refresh that shows frame N or
//                                 later, looked for in the page itself: no round trip to the
//                                 driver lies between the frame and the picture kept, so a
//                                 loaded machine cannot carry the program past a phase that
//                                 ends on its own (the logo's hold) before the picture is taken
//   {"end": true}                 waits for the program to end
//   {"audio": true}               takes the speaker worklet's capture
//   {"suspend": true}, {"resume": true}  suspends or resumes the page's audio context
//   {"throttle": RATE}            DevTools CPU throttling (1 is none)
//   {"sound": LABEL}              keeps the page's sound line and the context's state
//   {"pad": NAME}                 presses and releases a button of the mocked gamepad
//                                 (south, east, start, up, down)
//   {"stick": Y}                  leans its left stick to Y (-1 up, 1 down) and back
//   {"plug": true|false}          plugs the mocked gamepad in or out (and says so, as the browser does)
//   {"offline_ready": true}       waits until the page's service worker controls it
//   {"offline": true}             the network gone: DevTools' offline mode, the server closed
//   {"reload": true}              reloads the page and waits until it is ready
//   {"memory": LABEL}             keeps the resident memory of Chromium's renderers ("memory LABEL KB")
//   {"serve": DIR}                the server serves DIR from now on (a new version of the page)
//   {"update_waiting": true}      waits until the browser has installed a new service worker, waiting
//   {"next_visit": true}          closes the tab and opens the page in a new one, and waits until it is ready
//   {"title": LABEL}              keeps the page's title ("title LABEL HEX")
//   {"caches": LABEL}             keeps the names of the page's caches ("caches LABEL HEX", space-separated)
//   {"contrast": LABEL}           checks the contrast of every visible text with axe-core: "contrast LABEL
//                                 PASSES" (the texts at 4.5:1 or more), then "contrast_fault LABEL HEX" for
//                                 each text under 4.5:1, large or not, and "contrast_unsure LABEL HEX" for
//                                 each that axe could not decide
// "audio" also writes "onset STREAM_INDEX DELAY" for each tone's start heard
// (DELAY: samples played between its arrival at the worklet and its own)
// and "gap STREAM_INDEX MARGIN ENDED" for each underrun (samples; MARGIN -1
// when playing never went on, ENDED 1 when it went on with the run's last
// samples, the program having ended); "sound LABEL
// STATE HEX" for each sound step.
// Every wait is bounded; a failure ends the run with a message and status 1.
import fs from 'node:fs';
import path from 'node:path';

import { LaunchChromium, MakeProfile, Serve } from './browser.mjs';

const kWaitMs = 60000;

// The resident memory of the renderer processes under a browser, in KB.
function RendererKb(browserPid) {
  const parents = new Map(), rss = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = fs.readFileSync(`/proc/${name}/status`, 'utf8');
      parents.set(Number(name), Number(/^PPid:\s+(\d+)/m.exec(status)[1]));
      if (/--type=renderer[\s\0]/.test(fs.readFileSync(`/proc/${name}/cmdline`, 'utf8'))) {
        rss.set(Number(name), Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]));
      }
    } catch (e) {
      // gone meanwhile
    }
  }
  let sum = 0;
  for (const [pid, kb] of rss) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) {
      if (p === browserPid) {
        sum += kb;
        break;
      }
    }
  }
  return sum;
}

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
    for (const [at, ahead] of r.audio.onsets) lines.push(`onset ${at} ${ahead}`);
    for (const g of r.audio.gaps) lines.push(`gap ${g.at} ${g.margin} ${g.ended ? 1 : 0}`);
  }
  for (const [label, s] of Object.entries(r.sounds)) lines.push(`sound ${label} ${s.state} ${Hex(s.line)}`);
  lines.push(`first_picture_ms ${r.first_picture_ms}`, `overlay ${Hex(r.overlay)}`);
  lines.push(`meaning ${Hex(r.meaning || '')}`, `announce ${Hex(r.announce || '')}`);
  for (const [label, kb] of Object.entries(r.memory)) lines.push(`memory ${label} ${kb}`);
  for (const [label, title] of Object.entries(r.titles)) lines.push(`title ${label} ${Hex(title)}`);
  for (const [label, names] of Object.entries(r.caches)) lines.push(`caches ${label} ${Hex(names)}`);
  for (const [label, c] of Object.entries(r.contrast)) {
    lines.push(`contrast ${label} ${c.passes}`);
    for (const f of c.faults) lines.push(`contrast_fault ${label} ${Hex(f)}`);
    for (const u of c.unsure) lines.push(`contrast_unsure ${label} ${Hex(u)}`);
  }
  for (const e of r.errors) lines.push(`error ${e.replace(/\n/g, ' ')}`);
  fs.writeFileSync(path.join(dir, 'result.txt'), lines.join('\n') + '\n');
}

async function Main() {
  const [siteDir, scenarioJson, outDir] = process.argv.slice(2);
  const steps = JSON.parse(scenarioJson);
  const setup = {};
  while (steps.length > 0 && ['args', 'viewport', 'host', 'refuse', 'max_age', 'autoplay', 'from_file', 'query', 'gamepad'].some((k) => k in steps[0])) {
    Object.assign(setup, steps.shift());
  }
  const server = await Serve(path.resolve(siteDir), setup.refuse || [], setup.max_age === undefined ? null : setup.max_age);
  const profile = MakeProfile();
  const result = { screens: {}, sounds: {}, memory: {}, titles: {}, caches: {}, contrast: {}, errors: [] };
  let browser = null;
  try {
    const extra = [];
    if (setup.host) extra.push(`--host-resolver-rules=MAP ${setup.host} 127.0.0.1`);
    if (setup.autoplay) extra.push(`--autoplay-policy=${setup.autoplay}`);
    browser = await LaunchChromium(profile, extra);
    // A tab with the page's errors kept; a next visit opens another.
    let page = null, cdp = null;
    const OpenTab = async () => {
      page = await browser.newPage();
      page.on('pageerror', (e) => result.errors.push(String(e)));
      page.on('console', (m) => { if (m.type() === 'error') result.errors.push(m.text()); });
      page.on('requestfailed', (r) => result.errors.push('request failed: ' + r.url()));
      page.on('response', (r) => { if (r.status() >= 400) result.errors.push(r.status() + ' ' + r.url()); });
      cdp = await page.createCDPSession();
    };
    await OpenTab();
    // puppeteer's evaluate runs as a user gesture, which activates the page
    // (and lets its sound start); the driver reads and waits without one,
    // so only the real input events activate the page, as for a player.
    const Evaluate = async (fn, ...args) => {
      const expression = `(${fn})(...${JSON.stringify(args)})`;
      const r = await cdp.send('Runtime.evaluate',
                               { expression, awaitPromise: true, returnByValue: true, userGesture: false });
      if (r.exceptionDetails) {
        throw new Error(r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text);
      }
      return r.result.value;
    };
    const WaitFor = async (fn, ...args) => {
      for (const end = Date.now() + kWaitMs; !(await Evaluate(fn, ...args));) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + fn);
        await new Promise((r) => setTimeout(r, 10));
      }
    };
    if (setup.gamepad) {
      await page.evaluateOnNewDocument(() => {
        const pad = { id: 'mocked standard gamepad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
                      axes: [0, 0, 0, 0] };
        window.gkmenuPad = { pad, plugged: true };
        Object.defineProperty(Navigator.prototype, 'getGamepads', {
          value: () => [window.gkmenuPad.plugged ? pad : null, null, null, null],
        });
        // The browser says a pad is there once the page can see it (for
        // one plugged in before the page loaded, at its first press).
        window.addEventListener('load', () => window.dispatchEvent(new Event('gamepadconnected')));
      });
    }
    const args = (setup.args !== undefined ? '&args=' + encodeURIComponent(setup.args) : '') +
                 (setup.query ? '&' + setup.query : '');
    const [width, height] = setup.viewport || [960, 800];
    await page.setViewport({ width, height, hasTouch: !!setup.touch, isMobile: !!setup.touch });
    const host = setup.host || '127.0.0.1';
    const address = `http://${host}:${server.address().port}/index.html?test${args}`;
    if (setup.from_file) {
      await page.goto(`file://${path.resolve(siteDir)}/index.html`, { waitUntil: 'load' });
      await WaitFor(() => document.getElementById('overlay').textContent !== 'loading');
      steps.length = 0;
      result.errors.length = 0;  // the refused module itself
    } else {
      await page.goto(address, { waitUntil: 'load' });
      await WaitFor(() => document.body.dataset.state === 'ready');
    }
    // A finger down and up at a point of the page, in CSS px.
    const tap = async (x, y) => {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await new Promise((r) => setTimeout(r, 60));
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    const centre = async (selector) => {
      const box = await Evaluate((q) => {
        const r = document.querySelector(q).getBoundingClientRect();
        return r.width > 0 ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
      }, selector);
      if (!box) throw new Error(selector + ' is not shown');
      return [box.x + box.width / 2, box.y + box.height / 2];
    };
    for (const step of steps) {
      if (step.file) {
        const input = await page.$('#pick');
        // A file of the right name is given as it is (a large one is not copied).
        let copy = step.file;
        if (path.basename(step.file) !== step.name) {
          copy = path.join(profile, step.name);
          fs.copyFileSync(step.file, copy);
        }
        await input.uploadFile(copy);
        await WaitFor((n) => document.getElementById('files').textContent.startsWith('your pictures') &&
                             document.getElementById('files').textContent.includes(n), step.name);
      } else if (step.config === false) {
        await page.click('#config');
      } else if (step.start) {
        result.startedAtMs = Date.now();
        if (step.start === 'key') await page.keyboard.press('Space');
        else if (step.start === 'script') await Evaluate(() => document.getElementById('overlay').click());
        else if (step.start === 'tap') await tap(...(await centre('#overlay')));
        else await page.click('#overlay');
      } else if (step.frame !== undefined) {
        await WaitFor((n) => window.gkmenuTest.frameShown >= n, step.frame);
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
        const box = await Evaluate(() => {
          const r = document.getElementById('screen').getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        });
        const [x, y] = step.tap_picture;
        await tap(box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 200);
        await new Promise((r) => setTimeout(r, step.gap_ms || 150));
      } else if (step.screen) {
        const screen = await page.evaluate((n, waitMs) => new Promise((resolve) => {
          const until = performance.now() + waitMs;
          const look = () => {
            if (window.gkmenuTest.frameShown >= n) resolve(window.gkmenuTest.screen());
            else if (performance.now() > until) resolve(null);
            else requestAnimationFrame(look);
          };
          look();
        }), step.at === undefined ? -1 : step.at, kWaitMs);
        if (screen === null) throw new Error(`frame ${step.at} never showed for the screen ${step.screen}`);
        result.screens[step.screen] = screen;
      } else if (step.end) {
        await WaitFor(() => window.gkmenuTest.status !== null);
      } else if (step.audio) {
        result.audio = await Evaluate(async () => {
          // The capture is posted back by the audio thread.
          const c = await window.gkmenuTest.capture();
          const bytes = new Uint8Array(new Int16Array(c.samples).buffer);
          let s = '';
          for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return { samples: btoa(s), underruns: c.underruns, dropped: c.dropped, onsets: c.onsets, gaps: c.gaps };
        });
      } else if (step.suspend) {
        await Evaluate(() => window.gkmenuTest.suspendSound());
      } else if (step.resume) {
        await Evaluate(() => window.gkmenuTest.resumeSound());
      } else if (step.throttle) {
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: step.throttle });
      } else if (step.pad) {
        const index = { south: 0, east: 1, start: 9, up: 12, down: 13 }[step.pad];
        for (const pressed of [true, false]) {
          await Evaluate((i, p) => { window.gkmenuPad.pad.buttons[i].pressed = p; }, index, pressed);
          await new Promise((r) => setTimeout(r, 120));
        }
      } else if (step.stick !== undefined) {
        for (const y of [step.stick, 0]) {
          await Evaluate((v) => { window.gkmenuPad.pad.axes[1] = v; }, y);
          await new Promise((r) => setTimeout(r, 120));
        }
      } else if (step.plug !== undefined) {
        await Evaluate((p) => {
          window.gkmenuPad.plugged = p;
          window.dispatchEvent(new Event(p ? 'gamepadconnected' : 'gamepaddisconnected'));
        }, step.plug);
        await new Promise((r) => setTimeout(r, 120));
      } else if (step.offline_ready) {
        await WaitFor(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null);
      } else if (step.offline) {
        await page.setOfflineMode(true);
        server.close();
        server.closeAllConnections();
      } else if (step.reload) {
        await page.reload({ waitUntil: 'load' });
        await WaitFor(() => document.body.dataset.state === 'ready');
      } else if (step.serve) {
        server.root = path.resolve(step.serve);
      } else if (step.update_waiting) {
        // The browser checks the worker at each load of the page (register).
        await WaitFor(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          return registration && registration.waiting !== null;
        });
      } else if (step.next_visit) {
        await page.close();
        await OpenTab();
        await page.setViewport({ width, height, hasTouch: !!setup.touch, isMobile: !!setup.touch });
        await page.goto(address, { waitUntil: 'load' });
        await WaitFor(() => document.body.dataset.state === 'ready');
      } else if (step.title) {
        result.titles[step.title] = await Evaluate(() => document.title);
      } else if (step.contrast) {
        // axe-core's colour-contrast rule: each visible text against what
        // lies behind it, as Chromium has laid the page out and styled it.
        const axe = fs.readFileSync(new URL('node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
        await cdp.send('Runtime.evaluate', { expression: axe });
        // Texts of symbols alone (the arrows) are judged too.
        await Evaluate(() => {
          const options = { ...window.axe._audit.checks['color-contrast'].options, ignoreUnicode: false };
          window.axe.configure({ checks: [{ id: 'color-contrast', options }] });
        });
        // The page holds every text to 4.5:1, large text too (axe asks 3:1 of that).
        result.contrast[step.contrast] = await Evaluate(async () => {
          const r = await window.axe.run(document, { runOnly: { type: 'rule', values: ['color-contrast'] } });
          const nodes = (rules) => rules.flatMap((rule) => rule.nodes);
          const ratio = (n) => (n.any[0] && n.any[0].data && n.any[0].data.contrastRatio) || 0;
          const say = (n) => n.target.join(' ') + ': ' + (ratio(n) ? ratio(n) + ':1 ' : '') +
                             [...n.any, ...n.all, ...n.none].map((c) => c.message).join(' ');
          const judged = nodes(r.passes).concat(nodes(r.violations));
          return { passes: judged.filter((n) => ratio(n) >= 4.5).length,
                   faults: judged.filter((n) => !(ratio(n) >= 4.5)).map(say), unsure: nodes(r.incomplete).map(say) };
        });
      } else if (step.caches) {
        result.caches[step.caches] = await Evaluate(async () => (await caches.keys()).join(' '));
      } else if (step.memory) {
        await cdp.send('HeapProfiler.collectGarbage');  // the runs' instances that are gone
        await new Promise((r) => setTimeout(r, 200));
        result.memory[step.memory] = RendererKb(browser.process().pid);
      } else if (step.sound) {
        result.sounds[step.sound] = await Evaluate(
          () => ({ state: window.gkmenuTest.sound, line: document.getElementById('sound').textContent }));
      } else {
        throw new Error('unknown step ' + JSON.stringify(step));
      }
    }
    Object.assign(result, await Evaluate(() => {
      const t = window.gkmenuTest || { status: null, script: null, console: '', keyLog: [], firstPictureMs: -1 };
      return { status: t.status, script: t.script, console: t.console, key_log: t.keyLog,
               first_picture_ms: t.firstPictureMs, text_screen: document.getElementById('text').textContent,
               overlay: document.getElementById('overlay').textContent,
               meaning: document.getElementById('meaning').textContent,
               announce: document.getElementById('announce').textContent };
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
