// The viewer's pages for a whole day of a multi-GNSS station (ESBC00DNK, 24 h at 30 s, six
// systems) and its quality check: how long kavro takes to write each page, how large it is, and
// how long headless Chromium takes to open it and draw the first satellite's charts, with the
// JavaScript heap after a collection and the renderer's main-thread busy time (which machine
// load does not inflate the way it inflates wall time).
//
//   node bench/viewer_pages_bench.mjs build/release/src/cmd/kavro [--runs N] [--script-peer]
//
// --script-peer also opens each page with its data literals run as scripts as well (the data
// blocks made into script elements that the browser compiles and runs; the chart script still
// reads their text), to compare with the page that runs its literals in one run. Data come from KAVRO_TESTDATA (default ../shared/data beside the project);
// playwright-core from node_modules at the project root; Chromium at /usr/bin/chromium.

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
const scriptPeer = args.includes('--script-peer');
const data = process.env.KAVRO_TESTDATA || path.join(root, '..', 'shared', 'data');
const obs = path.join(data, 'crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz');
const nav = path.join(data, 'nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz');
for (const f of [kavro, obs, nav]) {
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

function generate(name, extra) {
  const out = path.join(work, name);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    const r = spawnSync(kavro, ['viewer', ...extra, '-o', out], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC', HOME: work } });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (r.status !== 0) throw new Error(`kavro viewer ${extra.join(' ')}: ${r.stderr}`);
  }
  return { file: out, bytes: fs.statSync(out).size, generateMs: median(times) };
}

// The same page with its data blocks made into scripts that run.
function scriptVariant(file) {
  const out = file.replace(/\.html$/, '-script.html');
  const html = fs.readFileSync(file, 'latin1').split('<script type="text/plain" class="kavro-data">').join('<script class="kavro-data">');
  fs.writeFileSync(out, html, 'latin1');
  return out;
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
  const metrics = (await cdp.send('Performance.getMetrics')).metrics;
  const busyMs = metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  await cdp.send('HeapProfiler.collectGarbage');
  const heapMB = (await page.evaluate(() => performance.memory.usedJSHeapSize)) / 1e6;
  await context.close();
  if (errors.length) throw new Error(`${file}: ${errors.join('; ')}`);
  return { drawnMs, busyMs, heapMB };
}

const browser = await chromium.launch({
  executablePath: process.env.KAVRO_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const pages = [
  { name: 'observation view', ...generate('esbc-obs.html', [obs]) },
  { name: 'QC view', ...generate('esbc-qc.html', ['--qcmode', obs, nav]) },
];
console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${runs} runs, medians`);
for (const p of pages) {
  const variants = [['data blocks', p.file]];
  if (scriptPeer) variants.push(['literals run as scripts', scriptVariant(p.file)]);
  for (const [how, file] of variants) {
    const results = [];
    for (let i = 0; i < (how === 'data blocks' ? runs : 1); i++) results.push(await open(browser, file));
    console.log(
      `${p.name.padEnd(16)} ${how.padEnd(24)} page ${(p.bytes / 1e6).toFixed(1)} MB, written in ${p.generateMs.toFixed(0)} ms;` +
        ` drawn after ${median(results.map((r) => r.drawnMs)).toFixed(0)} ms (main thread busy ${median(results.map((r) => r.busyMs)).toFixed(0)} ms),` +
        ` JS heap ${median(results.map((r) => r.heapMB)).toFixed(0)} MB`,
    );
  }
}
await browser.close();
fs.rmSync(work, { recursive: true, force: true });
