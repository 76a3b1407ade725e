// One round of the web page's benchmark in Debian's Chromium, headless (bench/web_bench.sh runs
// the rounds, in turns with the native program, and takes the medians). Prints one JSON line.
//
//   node bench/web_bench.mjs start PAGE    the gesture to the banner, and the intro in full:
//                                          {"gesture_to_banner_ms", "intro_ms", "pictures"}
//   node bench/web_bench.mjs menu PAGE S   song 2 playing in the menu, S seconds sampled: CPU
//                                          seconds per second of the page's renderer process,
//                                          and of Chromium's GPU and audio processes beside it
//
// Run from tests/web (its node_modules hold puppeteer-core).
import fs from 'node:fs';
import {serve, launch, openPage, waitStage} from '../tests/web/common.mjs';

const [mode, pageDir, seconds] = process.argv.slice(2);

// Every process under the browser's, with its command line and CPU ticks (utime + stime).
function processesUnder(root) {
  const all = {};
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all[name] = {pid: Number(name), ppid: Number(fields[1]),
                   ticks: Number(fields[11]) + Number(fields[12]),
                   cmdline: fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').replace(/\0/g, ' ')};
    } catch {
      // gone meanwhile
    }
  }
  const under = [];
  const walk = (pid) => {
    for (const p of Object.values(all)) {
      if (p.ppid === pid) {
        under.push(p);
        walk(p.pid);
      }
    }
  };
  walk(root);
  return under;
}

function kind(p) {
  if (p.cmdline.includes('--type=renderer')) return 'renderer';
  if (p.cmdline.includes('--type=gpu-process')) return 'gpu';
  if (p.cmdline.includes('audio.mojom')) return 'audio';
  return 'other';
}

// The page's timestamps: each stage as the program reaches it, and the first gesture.
const recordTimes = () => {
  window.kelvadraTimes = {};
  window.addEventListener('keydown', () => {
    if (window.kelvadraTimes.gesture === undefined) window.kelvadraTimes.gesture = performance.now();
  }, true);
};

const {server, url} = await serve(pageDir);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({width: 960, height: 760});
  await page.evaluateOnNewDocument(recordTimes);
  await page.goto(url + 'index.html?KB');
  await page.evaluate(() => {
    Module.kelvadraStage = (stage) => {
      if (window.kelvadraTimes[stage] === undefined) window.kelvadraTimes[stage] = performance.now();
    };
  });
  await waitStage(page, 'start');
  await page.keyboard.press('Enter');
  if (mode === 'start') {
    await waitStage(page, 'slideshow over', 300000);
    const times = await page.evaluate(() => window.kelvadraTimes);
    const pictures = await page.evaluate(
      () => Module.kelvadraStages.filter((s) => s.startsWith('picture ')).length);
    console.log(JSON.stringify({gesture_to_banner_ms: times.banner - times.gesture,
                                intro_ms: times['slideshow over'] - times.intro, pictures}));
  } else {
    await waitStage(page, 'intro');
    await page.keyboard.press('Space');
    await waitStage(page, 'menu');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitStage(page, 'song 2');
    const ticks = Number(process.env.CLK_TCK || 100);
    const root = browser.process().pid;
    const before = Object.fromEntries(processesUnder(root).map((p) => [p.pid, p]));
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
    const wall = (performance.now() - start) / 1000;
    const cpu = {renderer: 0, gpu: 0, audio: 0};
    let renderer = 0;
    for (const p of processesUnder(root)) {
      const was = before[p.pid];
      if (!was) continue;
      const used = (p.ticks - was.ticks) / ticks / wall;
      const k = kind(p);
      // The page's renderer is the busy one (Chromium may keep a spare).
      if (k === 'renderer') renderer = Math.max(renderer, used);
      else if (k in cpu) cpu[k] += used;
    }
    cpu.renderer = renderer;
    console.log(JSON.stringify(cpu));
  }
} finally {
  await browser.close();
  server.close();
}
