// The disk's web page in headless Chromium, served on 127.0.0.1: the start screen, the gesture
// that starts the sound, the banner on the console, the first intro picture against its golden
// frame, a key to the menu, a click on song 2 whose samples equal the native render's, F12's PNG
// download, Esc, the scroller, the closing screen that stays, and starting again. Then a made
// disk's page: its own name on the page and on the start screen, escaped.
//
//   node tests/web/browser_test.mjs PAGE MADE_PAGE MADE_TITLE GOLDEN REFERENCE SCRATCH NO_DISK
//
// REFERENCE: song 2's first 4 s as the native program renders them headless (headless-song).
// NO_DISK: a page whose kelvadra.disk is missing: the program fails as it does without its file.
//
// Prints one line per failed check and "N passed, M failed"; exits 0 only when none failed.
import fs from 'node:fs';
import path from 'node:path';
import {serve, launch, openPage, waitStage, screen, frameHash, framePoint, captured, producedSoFar,
        canvasShowsScreen}
  from './common.mjs';

const [pageDir, madeDir, madeTitle, goldenFile, referenceFile, scratch, noDiskDir] =
  process.argv.slice(2);
let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    console.log(`web: FAILED: ${what}`);
  }
}
const golden = Object.fromEntries(fs.readFileSync(goldenFile, 'utf8').trim().split('\n')
  .map((line) => line.split(' ')));
// Song 2's first seconds, 16-bit stereo at 44,100 Hz, as the card plays them.
const SongSeconds = 4;
const songBytes = SongSeconds * 44100 * 4;

async function builtInDisk(browser) {
  const {server, url} = await serve(pageDir);
  const page = await openPage(browser, url + 'index.html?capture');
  try {
    await waitStage(page, 'start');
    const start = await screen(page);
    check(start.width === 720 && start.height === 400, `start screen in text mode (${start.width}x${start.height})`);
    const startShown = await canvasShowsScreen(page);
    check(startShown === 0, `the canvas shows the start screen (${startShown} pixels differ)`);
    check(!(await page.evaluate(() => Module.kelvadraStages.includes('banner'))),
          'the start sequence waits for the gesture');

    // The gesture: a click on the start screen; the banner follows, and the sound may start.
    const middle = await framePoint(page, 160, 100);
    await page.mouse.click(middle.x, middle.y);
    await waitStage(page, 'banner');
    await waitStage(page, 'intro');
    check(page.lines.some((l) => l.startsWith('log: ') && /kelvadra/i.test(l)),
          'the banner mirrored to the console');
    check(page.lines.some((l) => l.includes('Preparing...')),
          `"Preparing..." on the console: ${JSON.stringify(page.lines.slice(0, 4))}`);
    const audio = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext &&
                                            Module.SDL2.audioContext.state);
    check(audio === 'running', `the audio context runs after the gesture (${audio})`);

    // The first picture at full brightness is the headless golden frame.
    await waitStage(page, 'picture 1');
    const title = await screen(page);
    check(title.width === 320 && title.height === 200, 'the intro in mode 13h');
    check(frameHash(title) === golden['title'],
          `the first intro picture equals the golden frame (${frameHash(title)} against ${golden['title']})`);
    const titleShown = await canvasShowsScreen(page);
    check(titleShown === 0, `the canvas shows the first picture (${titleShown} pixels differ)`);

    await page.keyboard.press('Space');
    await waitStage(page, 'menu');

    // Song 2, clicked: what the program produced equals the native render, byte for byte.
    const song = await framePoint(page, 100, 34);
    await page.mouse.click(song.x, song.y);
    await waitStage(page, 'song 2');
    const samples = await captured(page, songBytes);
    const reference = fs.readFileSync(referenceFile).subarray(0, songBytes);
    let differs = -1;
    for (let i = 0; i < songBytes; ++i) {
      if (samples[i] !== reference[i]) { differs = i; break; }
    }
    if (differs >= 0) {
      fs.writeFileSync('/tmp/web31/web-song2.raw', samples);
      fs.writeFileSync('/tmp/web31/web-song2.ref.raw', reference);
    }
    check(reference.length === songBytes && differs < 0,
          `song 2's first ${SongSeconds} s equal the native program's (headless)` +
                       (differs >= 0 ? ` (they differ from byte ${differs} on)` : ''));
    // The menu moves while the song plays: its meters and progress bar reach the page.
    await page.waitForFunction(() => {
      const width = Module._kelvadra_web_screen_width();
      const at = Module._kelvadra_web_screen() >> 2;
      const pixels = HEAPU32.subarray(at, at + width * Module._kelvadra_web_screen_height());
      let sum = 0;
      for (let i = 0; i < pixels.length; ++i) sum = (sum * 31 + pixels[i]) >>> 0;
      if (window.firstSum === undefined) window.firstSum = sum;
      return sum !== window.firstSum;
    }, {timeout: 10000, polling: 50}).then(() => ++passed,
      () => check(false, 'the menu\'s meters move on the page while the song plays'));
    let loud = 0;
    for (let i = 0; i < songBytes; i += 2) loud = Math.max(loud, Math.abs(samples.readInt16LE(i)));
    check(loud > 1000, `song 2 is heard (peak ${loud})`);

    // The tab in the background (another in front) and back: the song plays on at its pace, and
    // nothing of it is made up for in a rush when the tab returns.
    const BytesPerSecond = 44100 * 4;
    const rate = async (seconds) => {
      const from = await producedSoFar(page);
      await page.waitForFunction((n) => Module._kelvadra_web_captured_bytes() >= n,
                                 {timeout: 60000, polling: 100}, from.bytes + seconds * BytesPerSecond);
      const to = await producedSoFar(page);
      return (to.bytes - from.bytes) / BytesPerSecond / ((to.at - from.at) / 1000);
    };
    const other = await browser.newPage();
    await other.bringToFront();
    const hidden = await page.evaluate(() => document.visibilityState);
    const behind = await rate(3);
    await page.bringToFront();
    const back = await rate(1);
    await other.close();
    check(hidden === 'hidden', `the tab went to the background (${hidden})`);
    check(Math.abs(behind - 1) < 0.1, `in the background the song plays at its pace (${behind.toFixed(3)})`);
    check(Math.abs(back - 1) < 0.1, `back in front, nothing fast-forwards (${back.toFixed(3)})`);

    // F12: the screen as a PNG download, 1280x960.
    const downloads = path.join(scratch, 'downloads');
    fs.mkdirSync(downloads, {recursive: true});
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.evaluate(() => {
      window.shot = null;
      Module.kelvadraScreenshot = (name, blob) => { window.shot = {name, size: blob.size}; };
    });
    await page.keyboard.press('F12');
    await page.waitForFunction(() => window.shot !== null, {timeout: 30000, polling: 50});
    const shot = await page.evaluate(() => window.shot);
    check(/^kelvadra-\d{4}-\d\d-\d\d-\d{6}\.png$/.test(shot.name), `the screenshot's name (${shot.name})`);
    const file = path.join(downloads, shot.name);
    for (let i = 0; i < 600 && !(fs.existsSync(file) && fs.statSync(file).size === shot.size); ++i)
      await new Promise((resolve) => setTimeout(resolve, 50));
    const png = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
    check(png.length > 24 && png.toString('latin1', 1, 4) === 'PNG' &&
          png.readUInt32BE(16) === 1280 && png.readUInt32BE(20) === 960,
          'F12 downloads a 1280x960 PNG');

    // Esc leaves the menu; the scroller, a key, the closing screen, which stays.
    await page.keyboard.press('Escape');
    await waitStage(page, 'scroller');
    await page.keyboard.press('Space');
    await waitStage(page, 'closing');
    await page.waitForFunction(() => Module.kelvadraStatus !== undefined, {timeout: 60000, polling: 50});
    check(await page.evaluate(() => Module.kelvadraStatus) === 0, 'the run ends with status 0');
    const again = await page.$('#status button');
    check(again !== null, 'a way to start again');
    if (again) {
      await again.click();
      await page.waitForFunction(() => window.Module && Module.kelvadraStages &&
                                       Module.kelvadraStages.length === 1 &&
                                       Module.kelvadraStages[0] === 'start',
                                 {timeout: 60000, polling: 50});
      ++passed;
    }
    check(page.errors.length === 0, `no errors in the page: ${page.errors.join('; ')}`);
    const problems = page.lines.filter((l) => l.startsWith('error: ') && !l.includes('favicon') &&
                                               !l.includes('404'));
    check(problems.length === 0, `nothing on the console's errors: ${problems.join('; ')}`);
  } finally {
    await page.close();
    server.close();
  }
}

// With ?KB in the address: keyboard only, as /KB; the closing screen as the golden one (taken in
// keyboard mode), in either phase of the cursor's blink.
async function keyboardOnly(browser) {
  const {server, url} = await serve(pageDir);
  const page = await openPage(browser, url + 'index.html?kb');
  try {
    await waitStage(page, 'start');
    await page.keyboard.press('Enter');
    await waitStage(page, 'intro');
    await page.keyboard.press('Space');
    await waitStage(page, 'menu');
    await page.keyboard.press('Escape');
    await waitStage(page, 'scroller');
    await page.keyboard.press('Space');
    await waitStage(page, 'closing');
    await page.waitForFunction(() => Module.kelvadraStatus !== undefined, {timeout: 60000, polling: 50});
    let hash = '';
    for (let i = 0; i < 100 && hash !== golden['closing']; ++i) {
      hash = frameHash(await screen(page));
      if (hash !== golden['closing']) await new Promise((resolve) => setTimeout(resolve, 20));
    }
    check(hash === golden['closing'],
          `the closing screen stays as the golden frame (${hash} against ${golden['closing']})`);
    const closingShown = await canvasShowsScreen(page);
    check(closingShown === 0, `the canvas shows the closing screen (${closingShown} pixels differ)`);
    // A key on the closing screen starts the disk again.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.Module && Module.kelvadraStages &&
                                     Module.kelvadraStages.join() === 'start',
                               {timeout: 60000, polling: 50});
    ++passed;
    check(page.errors.length === 0, `no errors in the keyboard run: ${page.errors.join('; ')}`);
  } finally {
    await page.close();
    server.close();
  }
}

async function madeDisk(browser) {
  const {server, url} = await serve(madeDir);
  const page = await openPage(browser, url);
  try {
    await waitStage(page, 'start');
    check(await page.title() === madeTitle, `the made disk's page is titled "${madeTitle}" (${await page.title()})`);
    check(await page.evaluate(() => Module.kelvadraDiskName) === madeTitle,
          'its name reaches the start screen as it is');
    await page.keyboard.press('Enter');
    await waitStage(page, 'picture 1');
    check(await page.title() === madeTitle, 'the program titles the page with the disk\'s name');
    check(page.errors.length === 0, `no errors in the made disk's page: ${page.errors.join('; ')}`);
  } finally {
    await page.close();
    server.close();
  }
}

// Without its disk the program cannot open its own file: failure 16, its message on the screen
// and the console, the cause on the console's errors, and the page says how it ended.
async function missingDisk(browser) {
  const {server, url} = await serve(noDiskDir);
  const page = await openPage(browser, url);
  try {
    await waitStage(page, 'start');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Module.kelvadraStatus !== undefined, {timeout: 60000, polling: 50});
    check(await page.evaluate(() => Module.kelvadraStatus) === 16,
          `without its disk the run ends with 16 (${await page.evaluate(() => Module.kelvadraStatus)})`);
    check(page.lines.some((l) => l.startsWith('log: ') && l.includes('[16]')),
          `the failure's message on the console: ${JSON.stringify(page.lines)}`);
    check(page.lines.some((l) => l.startsWith('error: kelvadra: cannot fetch kelvadra.disk')),
          'the fetch\'s failure named on the console');
    const status = await page.$eval('#status', (e) => e.textContent);
    check(status.includes('status 16'), `the page says how the disk ended (${status})`);
  } finally {
    await page.close();
    server.close();
  }
}

const browser = await launch();
try {
  await builtInDisk(browser);
  await keyboardOnly(browser);
  await madeDisk(browser);
  await missingDisk(browser);
} catch (error) {
  check(false, error.stack || String(error));
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
