// Screenshots of the web page for the README and docs: the start, the menu
// and the ending (order chosen) on a phone in portrait and in landscape
// (touch) and on a desktop window (mouse and keyboard).
//
//   node tools/web-screenshots.mjs SITE_DIR OUT_DIR
//
// Writes OUT_DIR/web-WxH-{start,menu,ending}.png. Needs the page built and
// the browser driver installed (tools/setup-debian.sh).
import path from 'node:path';

import { LaunchChromium, MakeProfile, Serve } from '../tests/web/browser.mjs';

const kSizes = [[390, 844, true], [844, 390, true], [1280, 800, false]];
const kMenuFrame = 600;  // the menu is up, well past its fade-in

async function Main() {
  const [siteDir, outDir] = process.argv.slice(2);
  const server = await Serve(path.resolve(siteDir));
  const browser = await LaunchChromium(MakeProfile());
  try {
    for (const [width, height, touch] of kSizes) {
      const page = await browser.newPage();
      await page.setViewport({ width, height, hasTouch: touch, isMobile: touch });
      await page.goto(`http://127.0.0.1:${server.address().port}/index.html?test`, { waitUntil: 'load' });
      await page.waitForFunction(() => document.body.dataset.state === 'ready');
      const shot = (name) => page.screenshot({ path: path.join(outDir, `web-${width}x${height}-${name}.png`) });
      await shot('start');
      await page.click('#overlay');
      await page.waitForFunction((n) => window.gkmenuTest.frameShown >= n, { timeout: 60000 }, kMenuFrame);
      await page.keyboard.press('ArrowDown');
      await new Promise((r) => setTimeout(r, 300));
      await shot('menu');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.gkmenuTest.status !== null, { timeout: 60000 });
      await shot('ending');
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
}

Main().catch((e) => {
  console.error('web-screenshots.mjs: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
