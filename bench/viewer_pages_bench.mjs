// The viewer's pages for a whole day of a multi-GNSS station (ESBC00DNK, 24 h at 30 s, six
// systems) and its quality check: how long kavro takes to write each page, how large it is, and
// how long headless Chromium takes to open it and draw the first satellite's first chart and all
// its charts, with the JavaScript heap after a collection and the renderer's main-thread busy
// time until all are drawn (which machine load does not inflate the way it inflates wall time).
//
//   node bench/viewer_pages_bench.mjs build/release/src/cmd/kavro [--runs N] [--vs OTHER_KAVRO]
//
// --vs also writes and opens the pages of another kavro binary (an older build), each run of
// both taken in turn, so that machine load falls on both alike. Data come from KAVRO_TESTDATA
// (default ../shared/data beside the project); playwright-core from node_modules at the project
// root; Chromium at /usr/bin/chromium.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(process.env.KAVRO_NODE_MODULES || path.join(root, 'node_modules'), 'noop.js'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const kavro = path.resolve(args[0] || path.join(root, 'build/release/src/cmd/kavro'));
const runs = Number(args.includes('--runs') ? args[args.indexOf('--runs') + 1] : 3);
const peer = args.includes('--vs') ? path.resolve(args[args.indexOf('--vs') + 1]) : null;
const data = process.env.KAVRO_TESTDATA || path.join(root, '..', 'shared', 'data');
const obs = path.join(data, 'crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz');
const nav = path.join(data, 'nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz');
for (const f of [kavro, obs, nav, ...(peer ? [peer] : [])]) {
  if (!fs.existsSync(f)) {
    console.error(`not found: ${f}`);
    process.exit(1);
  }
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kavro-viewer-bench-'));

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function generateOnce(bin, out, extra) {
  const t = process.hrtime.bigint();
  const r = spawnSync(bin, ['viewer', ...extra, '-o', out], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC', HOME: work } });
  if (r.status !== 0) throw new Error(`${bin} viewer ${extra.join(' ')}: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t) / 1e6;
}

async function open(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route('**/*', (r) =>
    r.request().url().startsWith('file:') ? r.continue() : r.fulfill({ status: 200, contentType: 'text/css', body: '' }),
  );
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const t = Date.now();
  await page.goto('file://' + file, { waitUntil: 'commit', timeout: 900000 });
  await page.waitForFunction(
    () => {
      const c = document.querySelector('#chart0 canvas');
      return c && window.Chart && Chart.getChart(c) && Chart.getChart(c).chartArea;
    },
    null,
    { timeout: 900000, polling: 50 },
  );
  const drawnMs = Date.now() - t;
  // Charts after the first are made in the tasks that follow: until every chart of the first
  // satellite is drawn.
  await page.waitForFunction(
    () => {
      const areas = document.querySelectorAll('#charts .chart-area canvas');
      return [...areas].every((c) => Chart.getChart(c) && Chart.getChart(c).chartArea);
    },
    null,
    { timeout: 900000, polling: 50 },
  );
  const allMs = Date.now() - t;
  // Where the time went, from the navigation's start: the whole file received (the parser
  // follows close behind), and the page scripts run (the first chart made).
  const nav = await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    return { receivedMs: n.responseEnd, scriptsMs: n.domContentLoadedEventStart };
  });
  const metrics = (await cdp.send('Performance.getMetrics')).metrics;
  const busyMs = metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  await cdp.send('HeapProfiler.collectGarbage');
  const heapMB = (await page.evaluate(() => performance.memory.usedJSHeapSize)) / 1e6;
  await context.close();
  if (errors.length) throw new Error(`${file}: ${errors.join('; ')}`);
  return { drawnMs, allMs, busyMs, heapMB, ...nav };
}

const browser = await chromium.launch({
  executablePath: process.env.KAVRO_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const bins = [['this', kavro], ...(peer ? [['vs', peer]] : [])];
const views = [
  ['observation view', 'obs', [obs]],
  ['QC view', 'qc', ['--qcmode', obs, nav]],
];
const results = new Map();  // "bin view" -> {file, bytes, gen: [], open: []}
for (let i = 0; i < runs; i++) {
  for (const [who, bin] of bins) {
    for (const [name, tag, extra] of views) {
      const key = `${who} ${name}`;
      if (!results.has(key)) results.set(key, { file: path.join(work, `${who}-${tag}.html`), gen: [], open: [] });
      const r = results.get(key);
      r.gen.push(generateOnce(bin, r.file, extra));
      r.bytes = fs.statSync(r.file).size;
    }
  }
}
const loadBefore = os.loadavg();
for (let i = 0; i < runs; i++) {
  for (const r of results.values()) r.open.push(await open(browser, r.file));
}
const loadAfter = os.loadavg();
console.log(`load average ${loadBefore.map((x) => x.toFixed(1)).join(' ')} .. ${loadAfter.map((x) => x.toFixed(1)).join(' ')}, ${runs} runs, medians`);
for (const [key, r] of results) {
  const m = (f) => median(r.open.map(f)).toFixed(0);
  console.log(
    `${key.padEnd(22)} page ${(r.bytes / 1e6).toFixed(1)} MB, written in ${median(r.gen).toFixed(0)} ms;` +
      ` file in after ${m((o) => o.receivedMs)} ms and scripts run after ${m((o) => o.scriptsMs)} ms (navigation timing),` +
      ` first chart drawn after ${m((o) => o.drawnMs)} ms, all after ${m((o) => o.allMs)} ms` +
      ` (main thread busy ${m((o) => o.busyMs)} ms), JS heap ${m((o) => o.heapMB)} MB`,
  );
}
await browser.close();
fs.rmSync(work, { recursive: true, force: true });
