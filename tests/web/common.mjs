// What the browser test and the web benchmark share: a static server on 127.0.0.1 for a page's
// folder, Debian's Chromium started headless through puppeteer-core, and waits on what the page
// shows (its stages, its screen), never on the clock.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.disk': 'application/octet-stream',
  '.png': 'image/png',
};

// Serves the files of `dir` (and nothing outside it) on a free port; resolves to the server and
// its address. Every request is counted by path in `server.hits`.
export function serve(dir) {
  const root = fs.realpathSync(dir);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    server.hits[name] = (server.hits[name] || 0) + 1;
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                             'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(response);
  });
  server.hits = {};
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({server, url: `http://127.0.0.1:${server.address().port}/`});
    });
  });
}

// Debian's Chromium, headless. No autoplay switch: the page must start its sound from the
// visitor's gesture as it would for anyone; and a tab in the background is held back as a
// browser holds it (puppeteer's own switches would spare it).
export async function launch(extraArgs = []) {
  const executablePath = process.env.KELVADRA_CHROMIUM || '/usr/bin/chromium';
  return puppeteer.launch({
    executablePath,
    headless: true,
    ignoreDefaultArgs: ['--disable-background-timer-throttling',
                        '--disable-backgrounding-occluded-windows',
                        '--disable-renderer-backgrounding'],
    args: ['--no-sandbox', '--headless=new', '--disable-dev-shm-usage', '--mute-audio', ...extraArgs],
    protocolTimeout: 300000,
  });
}

// A page with its console collected (`page.lines`) and its errors as failures (`page.errors`).
export async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: 960, height: 760});
  page.lines = [];
  page.errors = [];
  page.on('console', (m) => page.lines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url);
  return page;
}

// Waits until the run has reached the stage (its name as the program gives it).
export async function waitStage(page, stage, timeout = 120000) {
  await page.waitForFunction((s) => (window.Module && Module.kelvadraStages || []).includes(s),
                             {timeout, polling: 50}, stage);
}

// The screen as the program last presented it: width, height and 0xAARRGGBB pixels.
export async function screen(page) {
  return page.evaluate(() => {
    const width = Module._kelvadra_web_screen_width();
    const height = Module._kelvadra_web_screen_height();
    const at = Module._kelvadra_web_screen() >> 2;
    return {width, height, pixels: Array.from(HEAPU32.subarray(at, at + width * height))};
  });
}

// Whether the canvas, what a visitor sees, shows the screen the program last presented: waits
// until it does (a present may be on its way), or says how many pixels differ at the end.
export async function canvasShowsScreen(page, timeout = 10000) {
  const differing = () => page.evaluate(() => {
    const canvas = Module.canvas;
    const width = Module._kelvadra_web_screen_width();
    const height = Module._kelvadra_web_screen_height();
    if (canvas.width !== width || canvas.height !== height) return width * height;
    const shown = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const at = Module._kelvadra_web_screen() >> 2;
    const screen = HEAPU32.subarray(at, at + width * height);
    let count = 0;
    for (let i = 0; i < screen.length; ++i) {
      const p = screen[i];
      if (shown[4 * i] !== ((p >>> 16) & 0xff) || shown[4 * i + 1] !== ((p >>> 8) & 0xff) ||
          shown[4 * i + 2] !== (p & 0xff)) ++count;
    }
    return count;
  });
  const until = Date.now() + timeout;
  let count = await differing();
  while (count !== 0 && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    count = await differing();
  }
  return count;
}

// The golden frames' hash: FNV-1a, 64-bit, over the width, the height and every pixel, each as
// four bytes, the lowest first.
export function frameHash(picture) {
  let h = 14695981039346656037n;
  const mix = (v) => {
    for (let i = 0; i < 4; ++i) {
      h ^= BigInt((v >>> (8 * i)) & 0xff);
      h = (h * 1099511628211n) & 0xffffffffffffffffn;
    }
  };
  mix(picture.width);
  mix(picture.height);
  for (const p of picture.pixels) mix(p);
  return h.toString(16);
}

// Where a frame pixel lies on the page, for a click: the canvas fills its 4:3 area.
export async function framePoint(page, x, y) {
  const box = await (await page.$('#canvas')).boundingBox();
  return {x: box.x + (x + 0.5) * box.width / 320, y: box.y + (y + 0.5) * box.height / 200};
}

// How many bytes of the latest song the program has produced, and when (the page's clock, ms).
export async function producedSoFar(page) {
  return page.evaluate(() => ({bytes: Module._kelvadra_web_captured_bytes(), at: performance.now()}));
}

// The samples the program produced for the latest song, once it holds `bytes` of them.
export async function captured(page, bytes, timeout = 120000) {
  await page.waitForFunction((n) => Module._kelvadra_web_captured_bytes() >= n,
                             {timeout, polling: 100}, bytes);
  return Buffer.from(await page.evaluate((n) => {
    const at = Module._kelvadra_web_captured();
    return Array.from(HEAPU8.subarray(at, at + n));
  }, bytes));
}
