// The web page in headless Chromium: time from the start gesture to the
// first logo frame on the canvas, over several starts, the CPU the page
// takes while it sits in the menu, and how soon a click is heard there
// once the sound has rested.
//
//   node bench/web/bench.mjs SITE_DIR [STARTS]
//
// Prints "name value" lines for bench/web/measure.sh.
import fs from 'node:fs';
import path from 'node:path';

import { LaunchChromium, MakeProfile, Serve } from '../../tests/web/browser.mjs';

const kIdleS = Number(process.env.GKMENU_BENCH_IDLE_S || 10);

// CPU ticks of a process and all its descendants; with `type`, only of
// Chromium's processes of that type (--type=renderer: the page's own).
function TreeTicks(rootPid, type = null) {
  const parents = new Map(), ticks = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      // Chromium's zygote children rewrite their command line with spaces.
      if (type && !new RegExp(`--type=${type}[\\s\\0]`).test(fs.readFileSync(`/proc/${name}/cmdline`, 'utf8'))) continue;
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch (e) {
      // gone meanwhile
    }
  }
  let sum = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) {
      if (p === rootPid) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

async function Main() {
  const [siteDir, startsArg] = process.argv.slice(2);
  const starts = Number(startsArg || 7);
  const server = await Serve(path.resolve(siteDir));
  const url = `http://127.0.0.1:${server.address().port}/index.html?test`;
  const profile = MakeProfile();
  const browser = await LaunchChromium(profile);
  try {
    // What the browser takes for the page before the start: the baseline.
    const idle = await browser.newPage();
    await idle.goto(url, { waitUntil: 'load' });
    const idleTicks0 = TreeTicks(browser.process().pid), idleT0 = Date.now();
    await new Promise((r) => setTimeout(r, kIdleS * 1000));
    const idleTicks1 = TreeTicks(browser.process().pid);
    console.log(`before_start_chromium_pct ${(100 * (idleTicks1 - idleTicks0) / 100 / ((Date.now() - idleT0) / 1000)).toFixed(1)}`);
    await idle.close();

    const firsts = [];
    let page = null;
    for (let i = 0; i < starts; ++i) {
      if (page) await page.close();
      page = await browser.newPage();
      await page.goto(url, { waitUntil: 'load' });
      await page.waitForFunction(() => document.body.dataset.state === 'ready');
      await page.click('#overlay');
      await page.waitForFunction(() => window.gkmenuTest.firstPictureMs >= 0, { polling: 'raf' });
      firsts.push(await page.evaluate(() => window.gkmenuTest.firstPictureMs));
    }
    firsts.sort((a, b) => a - b);
    console.log(`first_picture_ms ${firsts.map((v) => v.toFixed(1)).join(' ')}`);
    console.log(`first_picture_median_ms ${firsts[Math.floor(firsts.length / 2)].toFixed(1)}`);

    // The last page is now fading in the logo; the menu is up about six
    // seconds after the start.
    await new Promise((r) => setTimeout(r, 9000));
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
    const hz = 100;  // USER_HZ on Linux
    const pid = browser.process().pid;
    const task0 = await metric('TaskDuration'), script0 = await metric('ScriptDuration');
    const ticks0 = TreeTicks(pid), renderer0 = TreeTicks(pid, 'renderer'), gpu0 = TreeTicks(pid, 'gpu-process');
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, kIdleS * 1000));
    const task1 = await metric('TaskDuration'), script1 = await metric('ScriptDuration');
    const ticks1 = TreeTicks(pid), renderer1 = TreeTicks(pid, 'renderer'), gpu1 = TreeTicks(pid, 'gpu-process');
    const seconds = (Date.now() - t0) / 1000;
    const status = await page.evaluate(() => window.gkmenuTest.status);
    if (status !== null) throw new Error('the program ended in the menu');
    console.log(`menu_seconds ${seconds.toFixed(1)}`);
    console.log(`menu_main_thread_pct ${(100 * (task1 - task0) / seconds).toFixed(1)}`);
    console.log(`menu_script_pct ${(100 * (script1 - script0) / seconds).toFixed(1)}`);
    console.log(`menu_chromium_pct ${(100 * (ticks1 - ticks0) / hz / seconds).toFixed(1)}`);
    console.log(`menu_renderer_pct ${(100 * (renderer1 - renderer0) / hz / seconds).toFixed(1)}`);
    console.log(`menu_gpu_process_pct ${(100 * (gpu1 - gpu0) / hz / seconds).toFixed(1)}`);

    // Then, apart from the CPU figures (a refresh loop of its own costs
    // CPU): the longest time between two display refreshes, that is how
    // long the page's thread was ever held, and the long tasks (50 ms or
    // more) that Chromium saw.
    await cdp.send('Performance.disable');
    const frame0 = await page.evaluate(() => window.gkmenuTest.frameShown);
    const gaps = await page.evaluate(async (ms) => {
      const longTasks = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration)))
        .observe({ type: 'longtask' });
      const intervals = [];
      let last = performance.now();
      const end = last + ms;
      await new Promise((resolve) => {
        const tick = (t) => {
          intervals.push(t - last);
          last = t;
          if (t < end) requestAnimationFrame(tick);
          else resolve();
        };
        requestAnimationFrame(tick);
      });
      intervals.sort((a, b) => a - b);
      return { count: intervals.length, median: intervals[intervals.length >> 1],
               p99: intervals[Math.floor(0.99 * (intervals.length - 1))], worst: intervals[intervals.length - 1],
               longTasks };
    }, kIdleS * 1000);
    const frame1 = await page.evaluate(() => window.gkmenuTest.frameShown);
    console.log(`menu_machine_frames_per_s ${((frame1 - frame0) / kIdleS).toFixed(2)}`);
    console.log(`menu_refreshes_per_s ${(gaps.count / kIdleS).toFixed(1)}`);
    console.log(`menu_refresh_gap_ms ${gaps.median.toFixed(1)} ${gaps.p99.toFixed(1)} ${gaps.worst.toFixed(1)}`);
    console.log(`menu_long_tasks_ms ${gaps.longTasks.map((d) => d.toFixed(0)).join(' ') || 'none'}`);

    // The sound rests in the idle menu; Down wakes it, and its click is
    // heard this long after its picture (the worklet's margin and the
    // context's resume).
    console.log(`menu_sound ${await page.evaluate(() => window.gkmenuTest.sound)}`);
    const keysBefore = await page.evaluate(() => window.gkmenuTest.keyLog.length);
    await page.keyboard.press('ArrowDown');
    let click = -1;
    for (let tries = 0; click < 0 && tries < 20; ++tries) {
      await new Promise((r) => setTimeout(r, 250));
      click = await page.evaluate(async (n) => {
        const keys = window.gkmenuTest.keyLog;
        if (keys.length <= n) return -1;
        // The click's first samples come up to a millisecond before its
        // edge (the speaker's filter).
        const at = keys[n][1] * 48000 / 1e9 - 48;
        const onset = (await window.gkmenuTest.capture()).onsets.find(([index]) => index >= at);
        return onset ? onset[1] / 48 : -1;
      }, keysBefore);
    }
    console.log(`rested_click_ms ${click.toFixed(0)}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

Main().catch((e) => {
  console.error('bench.mjs: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
