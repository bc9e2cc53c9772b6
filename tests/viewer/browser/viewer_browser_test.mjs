// Browser test of the viewer page: kavro writes pages from real and hand-made RINEX files, and
// headless Chromium opens them offline and checks what a user sees and does: no script error,
// the charts drawn (screenshots in KAVRO_ARTEFACTS), zoom and reset, switching satellite, the
// side panel, the computed styles of the page frame and its parts at every width the style
// sheets name, the time axis in several browser time zones, and file names shown as text.
//
// Environment: KAVRO_BIN (the kavro binary), KAVRO_TESTDATA (the shared real data),
// KAVRO_NODE_MODULES (where playwright-core is installed), KAVRO_ARTEFACTS (screenshots),
// KAVRO_CHROMIUM (default /usr/bin/chromium). Exits 77 (skipped) only when Chromium cannot start.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const env = process.env;
const kSkip = 77;
const kavro = env.KAVRO_BIN;
const dataDir = env.KAVRO_TESTDATA;
const artefacts = env.KAVRO_ARTEFACTS || path.join(os.tmpdir(), 'kavro-viewer-artefacts');
const chromiumPath = env.KAVRO_CHROMIUM || '/usr/bin/chromium';
const require = createRequire(path.join(env.KAVRO_NODE_MODULES || path.resolve('node_modules'), 'noop.js'));
const { chromium } = require('playwright-core');

// ---- checks ----

let passed = 0;
let failed = 0;
let group = '';

const started = Date.now();
function note(what) {
  console.log(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}`);
}

function check(ok, what, detail) {
  if (ok) {
    passed++;
    return true;
  }
  failed++;
  console.log(`FAIL ${group}: ${what}${detail === undefined ? '' : ' -- ' + detail}`);
  return false;
}

function eq(got, want, what) {
  const g = JSON.stringify(got);
  const w = JSON.stringify(want);
  return check(g === w, what, `got ${g}, want ${w}`);
}

// ---- inputs ----

// kavro runs in an empty folder: the page must come from the program alone.
function run(args) {
  const cwd = fs.mkdtempSync(path.join(workDir, 'cwd-'));
  const r = spawnSync(kavro, args, { cwd, encoding: 'utf8', env: { PATH: env.PATH, TZ: 'UTC', HOME: workDir } });
  if (r.status !== 0) throw new Error(`kavro ${args.join(' ')}: status ${r.status}\n${r.stderr}`);
  return r;
}

function realFile(rel) {
  const p = path.join(dataDir || '', rel);
  return fs.existsSync(p) ? p : null;
}

// A RINEX 3.04 file: GPS C1C and L1C every 5 minutes from 2024-03-31 00:00 to 03:00, the day
// the clocks of central Europe skip 02:00-03:00; G02 pauses for 20 minutes from 01:00.
function dstDayText() {
  const head = [
    '     3.04           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE',
    'kavro-test          tester              20240331 000000 UTC PGM / RUN BY / DATE',
    'DST                                                         MARKER NAME',
    '  4027893.7100   307045.7500  4919475.1400                  APPROX POSITION XYZ',
    'G    2 C1C L1C                                              SYS / # / OBS TYPES',
    '                                                            END OF HEADER',
  ];
  const lines = [...head];
  const f = (v) => v.toFixed(3).padStart(14) + '  ';
  for (let k = 0; k <= 36; k++) {
    const min = k * 5;
    const hh = String(Math.floor(min / 60)).padStart(2, '0');
    const mm = String(min % 60).padStart(2, '0');
    const sats = [['G01', 20000000 + k * 100]];
    if (min < 60 || min > 80) sats.push(['G02', 21000000 - k * 100]);
    lines.push(`> 2024 03 31 ${hh} ${mm}  0.0000000  0${String(sats.length).padStart(3)}`);
    for (const [prn, v] of sats) lines.push(prn + f(v) + f(v * 5.25));
  }
  return lines.join('\n') + '\n';
}

// ---- page helpers ----

const launchArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Opens a page with every request outside the file answered by policy: 'fonts' serves an empty
// style sheet for the web-font service and refuses everything else; 'offline' refuses all;
// 'hang' leaves the web-font request unanswered for good (a font service that hangs) and
// refuses everything else.
// Pages share one browser context (a context costs seconds to make); each page gets its own
// time zone. waitSplash: wait until the loading screen has left, else only until the first
// chart is drawn.
let sharedContext;
async function openPage(browser, file, { timezoneId = 'UTC', viewport = { width: 1280, height: 800 }, network = 'fonts', waitSplash = false, timeout = 60000 } = {}) {
  if (!sharedContext) sharedContext = await browser.newContext();
  const page = await sharedContext.newPage();
  await page.setViewportSize(viewport);
  const cdp = await sharedContext.newCDPSession(page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId });
  const seen = { requests: [], errors: [], consoleErrors: [], logs: [], dialogs: 0 };
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    seen.requests.push(url);
    if (network === 'fonts' && url.startsWith('https://fonts.googleapis.com/')) {
      return route.fulfill({ status: 200, contentType: 'text/css', body: '' });
    }
    if (network === 'hang' && url.startsWith('https://fonts.googleapis.com/')) return undefined;
    return route.abort();
  });
  page.on('pageerror', (e) => seen.errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') seen.consoleErrors.push(m.text());
    else seen.logs.push(m.text());
  });
  page.on('dialog', (d) => {
    seen.dialogs++;
    d.dismiss();
  });
  await page.goto('file://' + file, { timeout: 2 * timeout });
  if (waitSplash) {
    await page.waitForSelector('#splash', { state: 'hidden', timeout });
  } else {
    await page.waitForFunction(() => {
      const c = document.querySelector('#chart0 canvas');
      return c && Chart.getChart(c) && Chart.getChart(c).chartArea;
    }, null, { timeout });
  }
  eq(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), timezoneId, 'browser time zone');
  return { context: { close: () => page.close() }, page, seen };
}

function chartInfo(page, i) {
  return page.evaluate((i) => {
    const c = Chart.getChart(document.querySelector(`#chart${i} canvas`));
    return {
      type: c.config.type,
      datasets: c.data.datasets.map((d) => ({
        type: d.type,
        label: d.label,
        n: d.data.length,
        borderColor: d.borderColor,
        backgroundColor: d.backgroundColor,
        radius: d.radius,
        yAxisID: d.yAxisID,
        yAxisKey: d.parsing && d.parsing.yAxisKey,
        tension: d.tension,
        fill: d.fill,
      })),
      maintainAspectRatio: c.options.maintainAspectRatio,
      interaction: { mode: c.options.interaction.mode, intersect: c.options.interaction.intersect },
      x: {
        type: c.options.scales.x.type,
        unit: c.options.scales.x.time.unit,
        displayFormats: (({ hour, minute, second }) => ({ hour, minute, second }))(c.options.scales.x.time.displayFormats),
        tooltipFormat: c.options.scales.x.time.tooltipFormat,
      },
      zoom: {
        wheel: c.options.plugins.zoom.zoom.wheel.enabled,
        pinch: c.options.plugins.zoom.zoom.pinch.enabled,
        drag: c.options.plugins.zoom.zoom.drag.enabled,
        mode: c.options.plugins.zoom.zoom.mode,
        pan: c.options.plugins.zoom.pan.enabled,
        panMode: c.options.plugins.zoom.pan.mode,
        panKey: c.options.plugins.zoom.pan.modifierKey,
      },
      transition: {
        duration: c.options.transitions.zoom.animation.duration,
        easing: c.options.transitions.zoom.animation.easing,
      },
    };
  }, i);
}

// The chart script reads the data blocks itself; what it reads must be what the literals mean
// as JavaScript.
async function checkLiteralsRead(page) {
  const same = await page.evaluate(() => {
    const text = [...document.querySelectorAll('script.kavro-data')].map((b) => b.textContent).join('\n');
    const js = new Function(text + ';return {viewMode, allData, slips: typeof allSlipData === "undefined" ? null : allSlipData};')();
    const read = { viewMode, allData, slips: typeof allSlipData === 'undefined' ? null : allSlipData };
    return [JSON.stringify(read) === JSON.stringify(js), JSON.stringify(read).length];
  });
  check(same[0], 'data blocks read as their JavaScript meaning', same[1]);
}

function xRange(page, i) {
  return page.evaluate((i) => {
    const s = Chart.getChart(document.querySelector(`#chart${i} canvas`)).scales.x;
    return [s.min, s.max];
  }, i);
}

function yRange(page, i) {
  return page.evaluate((i) => {
    const s = Chart.getChart(document.querySelector(`#chart${i} canvas`)).scales.y;
    return [s.min, s.max];
  }, i);
}

// Computed style properties of the first element matching selector (pseudo: '::after').
function style(page, selector, props, pseudo = null) {
  return page.evaluate(
    ([selector, props, pseudo]) => {
      const el = document.querySelector(selector);
      if (!el) return null;
      const cs = getComputedStyle(el, pseudo);
      const out = {};
      for (const p of props) out[p] = cs.getPropertyValue(p);
      return out;
    },
    [selector, props, pseudo],
  );
}

async function expectStyle(page, selector, want, pseudo = null) {
  const got = await style(page, selector, Object.keys(want), pseudo);
  if (!check(got !== null, `${selector} exists`)) return;
  for (const [k, v] of Object.entries(want)) eq(got[k], v, `${selector}${pseudo || ''} ${k}`);
}

async function canvasBox(page, i) {
  return page.locator(`#chart${i} canvas`).boundingBox();
}

async function settle(page, ms) {
  await page.waitForTimeout(ms);
}

// Waits (at most 5 s) until chart i's time axis spans [a, b]: the zoom transitions animate.
async function untilRange(page, i, [a, b]) {
  await page
    .waitForFunction(([i, a, b]) => {
      const s = Chart.getChart(document.querySelector(`#chart${i} canvas`)).scales.x;
      return s.min === a && s.max === b;
    }, [i, a, b], { timeout: 5000, polling: 50 })
    .catch(() => {});
}

// Waits (at most 5 s) until chart i's time axis stops moving.
async function untilSteady(page, i) {
  let last = await xRange(page, i);
  for (let k = 0; k < 50; k++) {
    await settle(page, 100);
    const now = await xRange(page, i);
    if (now[0] === last[0] && now[1] === last[1]) return;
    last = now;
  }
}

// Waits (at most 30 s) until every chart area of the satellite on show has its chart drawn:
// the charts after the first are made in the tasks that follow.
async function untilAllCharts(page) {
  await page
    .waitForFunction(() => {
      const canvases = [...document.querySelectorAll('#charts .chart-area canvas')];
      return canvases.every((c) => Chart.getChart(c) && Chart.getChart(c).chartArea);
    }, null, { timeout: 30000, polling: 50 })
    .catch(() => {});
}

// Opens the side panel, clicks satellite button k and closes the panel again, as a user would,
// and waits for the satellite's charts.
async function pickSatellite(page, k) {
  await page.locator('.openbtn').click();
  await untilPanel(page, true);
  await page.locator('#g-nav-list > button').nth(k).click();
  await page.locator('.openbtn').click();
  await untilPanel(page, false);
  await untilAllCharts(page);
}

// Waits (at most 5 s) until the side panel has slid fully in or out.
async function untilPanel(page, open) {
  await page
    .waitForFunction((open) => {
      const left = document.querySelector('#g-nav').getBoundingClientRect().left;
      return open ? left === 0 : left <= -1.2 * window.innerWidth;
    }, open, { timeout: 5000, polling: 50 })
    .catch(() => {});
}

// ---- the observation view ----

async function testObservationView(browser, file) {
  group = 'observation view';
  const html = path.join(workDir, 'obs.html');
  run(['viewer', '-o', html, file]);
  note('observation page written');
  const { context, page, seen } = await openPage(browser, html, { timezoneId: 'Asia/Tokyo', waitSplash: true });
  note('observation page open');
  await settle(page, 300);
  await page.screenshot({ path: path.join(artefacts, 'observation-view.png') });

  const sats = await page.evaluate(() => Object.keys(allData));
  check(sats.length > 1, 'several satellites', sats.length);
  await checkLiteralsRead(page);
  eq(await page.evaluate(() => viewMode), 'obsRinexView', 'viewMode');
  eq(await page.title(), 'kavro viewer (RINEX view)', 'title');
  eq(await page.locator('#header h1 a').textContent(), 'kavro viewer (RINEX view)', 'heading');
  eq(await page.locator('#header dd').allTextContents(), [file], 'file line');
  eq(await page.locator('#g-nav-list > li').allTextContents(), ['Select to Switch Satellite'], 'panel head');
  eq(await page.locator('#g-nav-list > li > b').count(), 1, 'panel head is bold');
  eq(await page.locator('#g-nav-list > button.hover-line').allTextContents(), sats, 'one button per satellite');
  eq(await page.locator('#link-to-chart-ul > li > b').allTextContents(), ['Observation codes:'], 'link list head');
  eq(await page.evaluate(() => document.body.classList.contains('appear')), true, 'body appears after the splash');

  const keys = await page.evaluate((s) => Object.keys(allData[s]), sats[0]);
  const links = await page.$$eval('#link-to-chart-ul > a', (as) =>
    as.map((a) => [a.id, a.getAttribute('href'), a.textContent, a.className]),
  );
  eq(links, keys.map((k, i) => [`link${i}`, `#chart${i}`, k, 'chart-link-button hover-line']), 'links to the charts');
  const areas = await page.$$eval('#charts > div', (ds) =>
    ds.map((d) => [d.id, d.className, d.children[0].tagName, ...[...d.querySelectorAll('button')].map((b) => b.textContent + '|' + b.className)]),
  );
  eq(
    areas,
    keys.map((k, i) => [`chart${i}`, 'chart-area', 'CANVAS', 'reset zoom|chart-area-button hover-line', 'zoom mode(x)|chart-area-button hover-line']),
    'one chart area per series',
  );
  await untilAllCharts(page);
  const labels = await page.$$eval('#charts canvas', (cs) => cs.map((c) => Chart.getChart(c) && Chart.getChart(c).data.datasets[0].label));
  eq(labels, keys.map((k) => `PRN: ${sats[0]} (Code:${k})`), 'every series charted');

  const info = await chartInfo(page, 0);
  const n0 = await page.evaluate(([s, k]) => allData[s][k].length, [sats[0], keys[0]]);
  eq(info.type, 'line', 'chart type');
  eq(info.datasets, [{ label: `PRN: ${sats[0]} (Code:${keys[0]})`, n: n0, borderColor: 'rgb(75, 192, 192)', backgroundColor: 'rgb(75, 192, 192)', tension: 0.1, fill: false }], 'dataset');
  eq(info.maintainAspectRatio, false, 'chart fills its area');
  eq(info.interaction, { mode: 'x', intersect: true }, 'hover picks the points at the same x');
  eq(info.x, { type: 'time', unit: 'hour', displayFormats: { hour: 'HH:mm', minute: 'HH:mm', second: 'HH:mm:ss' }, tooltipFormat: 'YYYY/MM/DD HH:mm:ss' }, 'time axis');
  eq(info.zoom, { wheel: true, pinch: true, drag: true, mode: 'x', pan: true, panMode: 'xy', panKey: 'ctrl' }, 'zoom and pan');
  eq(info.transition, { duration: 1000, easing: 'easeOutCubic' }, 'zoom transition');
  // Every series opens with a gap marker: the line starts at the first real point.
  eq(await page.evaluate(() => Chart.getChart(document.querySelector('#chart0 canvas')).getDatasetMeta(0).data[0].skip), true, 'gap marker breaks the line');

  // Zoom with the wheel, then reset.
  const full = await xRange(page, 0);
  let box = await canvasBox(page, 0);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -600);
  await settle(page, 400);
  let zoomed = await xRange(page, 0);
  check(zoomed[1] - zoomed[0] < full[1] - full[0], 'wheel zooms the time axis', JSON.stringify([full, zoomed]));
  await page.locator('#chart0 button', { hasText: 'reset zoom' }).click();
  await untilRange(page, 0, full);
  eq(await xRange(page, 0), full, 'reset zoom restores the range');

  // Drag to select a time span.
  box = await canvasBox(page, 0);
  const yMid = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.4, yMid);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.6, yMid, { steps: 5 });
  await page.mouse.up();
  await untilSteady(page, 0);
  zoomed = await xRange(page, 0);
  check(zoomed[1] - zoomed[0] < (full[1] - full[0]) * 0.6, 'dragging selects a span', JSON.stringify([full, zoomed]));

  // Ctrl + drag pans the zoomed chart.
  await page.keyboard.down('Control');
  await page.mouse.move(box.x + box.width * 0.5, yMid);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.7, yMid + 20, { steps: 8 });
  await page.mouse.up();
  await page.keyboard.up('Control');
  await settle(page, 300);
  const panned = await xRange(page, 0);
  check(panned[0] < zoomed[0] && Math.abs(panned[1] - panned[0] - (zoomed[1] - zoomed[0])) < 1, 'ctrl + drag pans', JSON.stringify([zoomed, panned]));
  await page.locator('#chart0 button', { hasText: 'reset zoom' }).click();
  await untilRange(page, 0, full);
  eq(await xRange(page, 0), full, 'reset after panning');

  // The zoom-mode switch.
  const modeButton = page.locator('#chart0 button').nth(1);
  await modeButton.click();
  eq(await modeButton.textContent(), 'zoom mode(xy)', 'zoom mode switched to both axes');
  eq((await chartInfo(page, 0)).zoom.mode, 'xy', 'chart zooms both axes');
  const yFull = await yRange(page, 0);
  await page.mouse.move(box.x + box.width / 2, yMid);
  await page.mouse.wheel(0, -600);
  await settle(page, 400);
  const yZoomed = await yRange(page, 0);
  check(yZoomed[1] - yZoomed[0] < yFull[1] - yFull[0], 'wheel zooms the value axis in xy mode', JSON.stringify([yFull, yZoomed]));
  await modeButton.click();
  eq(await modeButton.textContent(), 'zoom mode(x)', 'zoom mode back to x');
  await page.locator('#chart0 button', { hasText: 'reset zoom' }).click();
  await untilRange(page, 0, full);

  // A link jumps to its chart.
  if (keys.length > 1) {
    await page.locator('#link1').click();
    eq(await page.evaluate(() => location.hash), '#chart1', 'link jumps to its chart');
  }

  // Switching satellite replaces the charts and the links, numbered from 0 again.
  seen.logs.length = 0;
  await pickSatellite(page, 1);
  const keys1 = await page.evaluate((s) => Object.keys(allData[s]), sats[1]);
  check(seen.logs.includes(`pushed: ${sats[1]}`), 'button click logged', JSON.stringify(seen.logs));
  eq(await page.$$eval('#charts > div', (ds) => ds.map((d) => d.id)), keys1.map((k, i) => `chart${i}`), 'charts of the new satellite');
  eq(await page.$$eval('#link-to-chart-ul > a', (as) => as.map((a) => a.id + ':' + a.textContent)), keys1.map((k, i) => `link${i}:${k}`), 'links of the new satellite');
  eq((await chartInfo(page, 0)).datasets[0].label, `PRN: ${sats[1]} (Code:${keys1[0]})`, 'chart of the new satellite');
  await pickSatellite(page, 0);
  eq(await page.$$eval('#link-to-chart-ul > a', (as) => as.map((a) => a.id)), keys.map((k, i) => `link${i}`), 'back to the first satellite');
  eq(await page.evaluate(() => Chart.instances ? Object.keys(Chart.instances).length : -1), keys.length, 'charts of a switched-away satellite are gone');

  note('zoom and switching done');
  await testStyles(page);
  note('styles done');
  await testPanel(page);

  // Back to the top.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.locator('#page-top').click();
  await settle(page, 400);
  eq(await page.evaluate(() => window.scrollY), 0, 'page-top scrolls to the top');

  eq(seen.requests, ['https://fonts.googleapis.com/css2?family=Noto+Sans+JP&family=Roboto&display=swap'], 'only the web fonts are asked for');
  eq(await page.evaluate(() => {
    const l = document.getElementById('web-fonts');
    return [l.disabled, l.sheet !== null];
  }), [false, true], 'the font style sheet applies once it has come');
  eq(seen.errors, [], 'no script error');
  eq(seen.consoleErrors, [], 'no console error');
  await context.close();
}

// The side panel opens from the left and closes again.
async function testPanel(page) {
  await page.locator('.openbtn').click();
  await untilPanel(page, true);
  await settle(page, 1200);  // the list items' entrance animation
  eq(await page.evaluate(() => [document.querySelector('.openbtn').className, document.querySelector('#g-nav').className, document.querySelector('#g-nav li').className]), ['openbtn active', 'panelactive', 'smooth'], 'menu opens the panel');
  await expectStyle(page, '#g-nav', { left: '0px' });
  await expectStyle(page, '#g-nav li', { 'animation-name': 'smoothAnime', 'animation-duration': '1s', 'animation-fill-mode': 'forwards', 'animation-delay': '0.3s' });
  await expectStyle(page, '#g-nav.panelactive #g-nav-list', { position: 'fixed', 'z-index': '999', width: '640px', height: '800px', 'overflow-y': 'auto' });
  const h = 800;
  await expectStyle(page, '.openbtn span:nth-of-type(1)', { top: `${0.46 * h}px` });
  await expectStyle(page, '.openbtn span:nth-of-type(3)', { top: `${0.46 * h}px` });
  await page.screenshot({ path: path.join(artefacts, 'observation-view-panel.png') });
  await page.locator('.openbtn').click();
  await untilPanel(page, false);
  eq(await page.evaluate(() => [document.querySelector('.openbtn').className, document.querySelector('#g-nav').className]), ['openbtn', ''], 'menu closes the panel');
  await expectStyle(page, '#g-nav', { left: `${-1.2 * 1280}px` });
}

// Every row of the style tables, as the browser computes it.
async function testStyles(page) {
  const w = 1280;
  const h = 800;
  await expectStyle(page, 'body', {
    'background-color': 'rgb(240, 240, 240)',
    'font-family': '"Noto Sans JP", sans-serif',
    color: 'rgb(51, 51, 51)',
    'font-size': '16px',
    'line-height': '29.6px',
    '-webkit-font-smoothing': 'antialiased',
    'overflow-wrap': 'break-word',
  });
  await expectStyle(page, '#link-to-chart-ul', { 'list-style-type': 'none', 'margin-top': '0px', 'padding-left': '0px' });
  await expectStyle(page, '#link-to-chart-ul > li', { 'list-style-type': 'none', 'margin-top': '0px', 'padding-left': '0px' });
  await expectStyle(page, '#page-top a', { color: 'rgb(51, 51, 51)', 'text-decoration-line': 'none', 'outline-style': 'none' });
  await expectStyle(page, '#charts', { 'box-sizing': 'border-box' });
  await expectStyle(page, 'header', { 'font-family': 'Roboto, sans-serif' });
  await expectStyle(page, '#header', {
    display: 'flex',
    'flex-direction': 'row',
    'justify-content': 'space-between',
    'align-items': 'center',
    'text-transform': 'uppercase',
    padding: '30px 70px 40px 130px',
  });
  await expectStyle(page, '#header h1 a', { color: 'rgb(27, 183, 195)', 'font-size': '27.2px', 'letter-spacing': '1.36px', 'font-weight': '400' });
  await expectStyle(page, '#header .header-area dl', { 'font-weight': '700', 'letter-spacing': '1.6px', 'margin-right': '20px' });
  await expectStyle(page, '#header .header-area dd', { 'text-transform': 'none' });
  await expectStyle(page, '#container', { padding: '0px 70px 0px 130px' });
  await expectStyle(page, '#page-top a', {
    width: '30px',
    height: '30px',
    'border-top': '2px solid rgb(153, 153, 153)',
    'border-right': '2px solid rgb(153, 153, 153)',
    'border-bottom-width': '0px',
    'border-left-width': '0px',
    transform: 'matrix(0.707107, -0.707107, 0.707107, 0.707107, 0, 0)',
    'margin-top': '50px',
    cursor: 'pointer',
  });
  const centred = await page.evaluate(() => {
    const a = document.querySelector('#page-top a').getBoundingClientRect();
    const f = document.querySelector('#page-top').getBoundingClientRect();
    return Math.abs(a.left + a.width / 2 - (f.left + f.width / 2)) < 1;
  });
  check(centred, 'page-top mark is centred');

  await expectStyle(page, '#splash', { position: 'fixed', 'z-index': '999', 'background-color': 'rgb(238, 238, 238)', color: 'rgb(0, 183, 184)', 'text-align': 'center', display: 'none' });
  await expectStyle(page, '#splash_text', { position: 'absolute', width: '100%', color: 'rgb(0, 183, 184)' });
  await expectStyle(page, '#g-nav', {
    position: 'fixed',
    'z-index': '999',
    top: '0px',
    left: `${-1.2 * w}px`,
    width: `${w / 2}px`,
    height: `${h}px`,
    'transition-duration': '0.6s',
    'background-image': 'linear-gradient(to right top, rgb(240, 240, 240), rgb(184, 189, 189))',
  });
  await expectStyle(page, '#g-nav-list', { 'padding-top': '60px', 'padding-left': '80px', 'padding-right': '15px', 'letter-spacing': '1.6px' });
  const inline = await page.$$eval('#g-nav-list > button', (bs) => bs.slice(0, 2).map((b) => b.getBoundingClientRect().top));
  check(inline.length === 2 && inline[0] === inline[1], 'satellite buttons flow in one line', JSON.stringify(inline));
  await expectStyle(page, '#g-nav-list > button', { 'padding-left': '5px', 'padding-right': '5px', 'font-size': '13.3333px', color: 'rgb(51, 51, 51)', 'letter-spacing': '0.133333px' });
  await expectStyle(page, '#link-to-chart', {
    display: 'flex',
    'flex-direction': 'row',
    'flex-wrap': 'wrap',
    'justify-content': 'center',
    'padding-left': '80px',
    'font-size': '13.3333px',
    'font-weight': '700',
    'letter-spacing': '1.33333px',
    color: 'rgb(51, 51, 51)',
  });
  await expectStyle(page, '#charts', { display: 'flex', 'flex-direction': 'row', 'flex-wrap': 'wrap', 'justify-content': 'center' });
  await expectStyle(page, '.chart-area', {
    width: '600px',
    height: '350px',
    resize: 'both',
    padding: '10px 10px 35px',
    margin: '5px',
    'background-color': 'rgb(255, 255, 255)',
    'border-radius': '7.5px',
    'box-shadow': 'rgb(128, 128, 128) 0px 2px 4px 0px',
  });
  await expectStyle(page, '.chart-link-button', { 'padding-left': '5px', 'padding-right': '5px', 'font-size': '13.3333px' });
  await expectStyle(page, '.chart-area-button', { 'padding-left': '5px', 'padding-right': '5px', 'font-size': '13.3333px' });
  await expectStyle(page, '.hover-line', { position: 'relative' });
  await expectStyle(page, '.chart-link-button', {
    position: 'absolute',
    bottom: '0px',
    height: '2px',
    'background-color': 'rgb(4, 129, 162)',
    'transition-duration': '0.3s',
    transform: 'matrix(0, 0, 0, 1, 0, 0)',
  }, '::after');
  const bar = await page.evaluate(() => {
    const a = document.querySelector('#link0');
    const cs = getComputedStyle(a, '::after');
    return [parseFloat(cs.left) / a.offsetWidth, parseFloat(cs.width) / a.offsetWidth];
  });
  check(Math.abs(bar[0] - 0.1) < 0.01 && Math.abs(bar[1] - 0.8) < 0.01, 'hover bar 80 % wide from 10 %', JSON.stringify(bar));
  await page.locator('#link0').hover();
  await settle(page, 500);
  await expectStyle(page, '#link0', { color: 'rgb(4, 129, 162)' });
  await expectStyle(page, '#link0', { transform: 'matrix(1, 0, 0, 1, 0, 0)' }, '::after');
  await page.mouse.move(1, 1);

  await expectStyle(page, '.openbtn', {
    position: 'fixed',
    'z-index': '9999',
    top: '0px',
    left: '0px',
    width: '70px',
    height: `${h}px`,
    'background-color': 'rgb(240, 240, 240)',
    'border-right': '1px solid rgb(51, 51, 51)',
    cursor: 'pointer',
  });
  for (const [k, top] of [[1, 0.45], [2, 0.46], [3, 0.47]]) {
    await expectStyle(page, `.openbtn span:nth-of-type(${k})`, {
      position: 'absolute',
      left: '18px',
      top: `${top * h}px`,
      height: '3px',
      'border-radius': '2px',
      'background-color': 'rgb(102, 102, 102)',
      'transition-duration': '0.4s',
    });
    // 45 % of the content box, inside the 1 px border (layout rounds to 1/64 px).
    const width = parseFloat((await style(page, `.openbtn span:nth-of-type(${k})`, ['width'])).width);
    check(Math.abs(width - 0.45 * 69) < 0.1, `menu bar ${k} is 45 % wide`, width);
  }
  await expectStyle(page, '#particles-js', { position: 'fixed', 'z-index': '-1', width: `${w}px`, height: `${h}px`, top: '0px', left: '0px' });
  eq(await page.locator('#particles-js canvas').count(), 1, 'background drawn on a canvas');
  await expectStyle(page, '#wrapper', { position: 'relative', 'z-index': '1' });

  // Narrow screens (the menu bars move in 0.4 s).
  await page.setViewportSize({ width: 900, height: h });
  await settle(page, 600);
  await expectStyle(page, '#header', { padding: '5px 30px 0px 90px' });
  await expectStyle(page, '#container', { padding: '0px 30px' });
  await expectStyle(page, '.openbtn', { width: '60px', height: '60px', 'border-right-width': '0px' });
  for (const [k, top] of [[1, 19], [2, 28], [3, 37]]) {
    await expectStyle(page, `.openbtn span:nth-of-type(${k})`, { top: `${top}px`, left: '15px' });
  }
  await page.setViewportSize({ width: 800, height: h });
  await expectStyle(page, '#header', { 'justify-content': 'center', padding: '5px 30px' });
  await expectStyle(page, '#header .header-area', { display: 'none' });
  await expectStyle(page, '#header h1 a', { 'font-size': '27.2px' });
  await page.setViewportSize({ width: 700, height: h });
  await expectStyle(page, '#header h1 a', { 'font-size': '22.4px' });
  await page.screenshot({ path: path.join(artefacts, 'observation-view-700px.png') });
  await page.setViewportSize({ width: w, height: h });
  await settle(page, 200);
}

// ---- the QC view ----

async function testQcView(browser, obs, nav) {
  group = 'QC view';
  const html = path.join(workDir, 'qc.html');
  run(['viewer', '--qcmode', '-o', html, obs, nav]);
  note('QC page written');
  const { context, page, seen } = await openPage(browser, html, { timezoneId: 'America/New_York' });
  note('QC page open');
  await checkLiteralsRead(page);
  eq(await page.evaluate(() => viewMode), 'QCView', 'viewMode');
  eq(await page.title(), 'kavro viewer (QC view)', 'title');
  eq(await page.locator('#header dd').allTextContents(), [obs, nav], 'file lines');
  eq(await page.locator('#link-to-chart-ul > li > b').allTextContents(), ['QC Types:'], 'link list head');
  const types = ['MP1', 'MP2', 'MP5', 'GF', 'MW', 'IOD1'];
  eq(await page.$$eval('#link-to-chart-ul > a', (as) => as.map((a) => a.textContent)), types, 'one link per QC type');
  eq(await page.locator('#charts > div.chart-area').count(), 6, 'one chart per QC type');

  const sats = await page.evaluate(() => Object.keys(allData));
  const info = await chartInfo(page, 0);
  eq(info.datasets.map((d) => [d.type, d.label, d.borderColor, d.yAxisID]), [
    ['bubble', 'Cycle Slip (MP1)', 'rgb(255, 140, 0)', 'y'],
    ['line', `PRN: ${sats[0]} (MP1)`, 'rgb(75, 192, 192)', 'y'],
    ['line', 'Elevation', 'rgb(192, 192, 192)', 'y1'],
  ], 'slips, series and elevation');
  eq([info.datasets[0].radius, info.datasets[2].yAxisKey, info.datasets[1].tension, info.datasets[2].fill], [6, 'el', 0.1, false], 'bubble radius and elevation from el');
  eq(info.interaction, { mode: 'nearest', intersect: true }, 'hover picks the nearest point');
  eq(info.zoom.mode, 'x', 'zoom mode x at start');
  const axes = await page.evaluate(() => {
    const c = Chart.getChart(document.querySelector('#chart0 canvas'));
    const o = c.options;
    return {
      y: [o.scales.y.type, o.scales.y.position],
      y1: [o.scales.y1.type, o.scales.y1.position, c.scales.y1.min, c.scales.y1.max, o.scales.y1.grid.display],
      title: [o.plugins.title.display, o.plugins.title.text, o.plugins.title.padding.top, o.plugins.title.padding.bottom],
    };
  });
  eq(axes, { y: ['linear', 'left'], y1: ['linear', 'right', 0, 90, false], title: [true, 'QC type: MP1', 5, 5] }, 'axes and title');

  // The tooltip of a point names its azimuth and elevation.
  const tip = await page.evaluate(() => {
    const c = Chart.getChart(document.querySelector('#chart0 canvas'));
    const data = c.data.datasets[1].data;
    const k = data.findIndex((p) => p.y !== 'NaN');
    c.tooltip.setActiveElements([{ datasetIndex: 1, index: k }], { x: 0, y: 0 });
    c.update('none');
    return [c.tooltip.body[0].lines[0], data[k]];
  });
  check(tip[0].endsWith(` (az: ${tip[1].az}, el: ${tip[1].el})`) && tip[0].startsWith(String(Number(tip[1].y)).slice(0, 3)), 'tooltip with azimuth and elevation', JSON.stringify(tip));

  // A satellite with slips shows them as bubbles in the charts of their types, and only there.
  const withSlips = await page.evaluate(() => {
    for (const [sat, byType] of Object.entries(allSlipData)) {
      const t = Object.keys(byType);
      if (t.length > 0) return [sat, Object.fromEntries(t.map((k) => [k, byType[k].length]))];
    }
    return null;
  });
  if (check(withSlips !== null, 'the check found slips')) {
    const [sat, counts] = withSlips;
    await pickSatellite(page, sats.indexOf(sat));
    const bubbles = [];
    for (let i = 0; i < 6; i++) bubbles.push((await chartInfo(page, i)).datasets[0].n);
    eq(bubbles, types.map((t) => counts[t] || 0), `slip bubbles of ${sat}`);
    await page.locator(`#link${types.indexOf(Object.keys(counts)[0])}`).click();
    await settle(page, 300);
    await page.screenshot({ path: path.join(artefacts, 'qc-view-slips.png') });
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(artefacts, 'qc-view.png') });
  eq(seen.errors, [], 'no script error');
  eq(seen.consoleErrors, [], 'no console error');
  await context.close();
}

// ---- time axis and file names ----

async function testClockTimes(browser) {
  const obs = path.join(workDir, 'DST00TST.rnx');
  fs.writeFileSync(obs, dstDayText());
  const html = path.join(workDir, 'dst.html');
  run(['viewer', '-o', html, obs]);
  for (const timezoneId of ['Europe/Berlin', 'America/New_York']) {
    group = `clock times in ${timezoneId}`;
    const { context, page, seen } = await openPage(browser, html, { timezoneId });
    note(`clock page open in ${timezoneId}`);
    await checkLiteralsRead(page);
    const ticks = await page.evaluate(() => Chart.getChart(document.querySelector('#chart0 canvas')).scales.x.ticks.map((t) => t.label));
    eq(ticks, ['00:00', '01:00', '02:00', '03:00'], 'hour labels are the data clock');
    const title = await page.evaluate(() => {
      const c = Chart.getChart(document.querySelector('#chart0 canvas'));
      const data = c.data.datasets[0].data;
      const k = data.findIndex((p) => p.x === '2024-03-31T02:30:00.000');
      c.tooltip.setActiveElements([{ datasetIndex: 0, index: k }], { x: 0, y: 0 });
      c.update('none');
      return c.tooltip.title;
    });
    eq(title, ['2024/03/31 02:30:00'], 'tooltip time in the local gap of central Europe');
    // The chart script reads the literals' time texts itself; it must agree with moment's
    // reading in UTC, invalid texts included.
    const reads = await page.evaluate(() => {
      const adapter = new Chart._adapters._date();
      const texts = ['2024-03-31T02:30:00.000', '2024-02-29T01:02:03.004', '2023-02-29T00:00:00.000', '2100-02-29T00:00:00.000',
        '2000-02-29T23:59:59.999', '2024-03-31T24:00:00.000', '0099-12-31T00:00:00.000', '2024-13-01T00:00:00.000',
        '2024-04-31T00:00:00.000', '2024-03-31T12:60:00.000', '2024-03-31 02:30:00.000', '12024-03-31T02:30:00.000'];
      return texts.map((t) => {
        const m = moment.utc(t);
        return [t, adapter.parse(t), m.isValid() ? m.valueOf() : null];
      });
    });
    for (const [t, got, want] of reads) eq(got, want, `time text ${t} read as moment reads it`);
    // G02 pauses 25 minutes: a marker breaks its line before the first point after the pause.
    await pickSatellite(page, 1);
    const skips = await page.evaluate(() => {
      const c = Chart.getChart(document.querySelector('#chart0 canvas'));
      const d = c.data.datasets[0].data;
      return c.getDatasetMeta(0).data.map((e, i) => (e.skip ? d[i].x.slice(11, 16) : null)).filter((x) => x);
    });
    eq(skips, ['00:00', '01:25'], 'line breaks at the start and after the pause');
    if (timezoneId === 'Europe/Berlin') await page.screenshot({ path: path.join(artefacts, 'clock-times-berlin.png') });
    eq(seen.errors, [], 'no script error');
    eq(seen.consoleErrors, [], 'no console error');
    await context.close();
  }
}

async function testFileNameAsText(browser) {
  group = 'file name as text';
  const name = path.join(workDir, `<img src=x onerror="alert('x')">&amp;.rnx`);
  fs.writeFileSync(name, dstDayText());
  const html = path.join(workDir, 'name.html');
  run(['viewer', '-o', html, name]);
  const { context, page, seen } = await openPage(browser, html);
  eq(await page.locator('#header dd').allTextContents(), [name], 'the name is shown as written');
  eq(await page.locator('#header img').count(), 0, 'no element made from the name');
  eq(seen.dialogs, 0, 'no script run from the name');
  eq(seen.errors, [], 'no script error');
  await context.close();
}

// Without any network the page draws all the same (the fonts fall back).
async function testOffline(browser, file) {
  group = 'offline';
  const html = path.join(workDir, 'obs.html');
  if (!fs.existsSync(html)) run(['viewer', '-o', html, file]);
  const { context, page, seen } = await openPage(browser, html, { network: 'offline' });
  check(await page.evaluate(() => !!Chart.getChart(document.querySelector('#chart0 canvas')).chartArea), 'chart drawn');
  eq(seen.errors, [], 'no script error');
  eq(seen.consoleErrors.filter((e) => !e.startsWith('Failed to load resource')), [], 'only the refused font load is reported');
  await context.close();
}

// A font service that never answers holds nothing back: the page loads, the loading screen
// leaves and the charts are drawn as they are offline; the fonts are asked for only after the
// load event. (With the style sheet fetched from the head, nothing was drawn until the browser
// gave up on the request.)
async function testFontServiceHangs(browser) {
  group = 'font service that hangs';
  const obs = path.join(workDir, 'DST00TST.rnx');
  if (!fs.existsSync(obs)) fs.writeFileSync(obs, dstDayText());
  const html = path.join(workDir, 'hang.html');
  run(['viewer', '-o', html, obs]);
  const started = Date.now();
  let opened;
  try {
    opened = await openPage(browser, html, { network: 'hang', waitSplash: true, timeout: 30000 });
  } catch (e) {
    check(false, 'page loaded and its loading screen left while the font request hangs', String(e.message).split('\n')[0]);
    return;
  }
  const { context, page, seen } = opened;
  note(`page with a hanging font service open after ${Date.now() - started} ms`);
  check(await page.evaluate(() => !!Chart.getChart(document.querySelector('#chart0 canvas')).chartArea), 'chart drawn');
  eq(seen.requests, ['https://fonts.googleapis.com/css2?family=Noto+Sans+JP&family=Roboto&display=swap'], 'the web fonts asked for');
  eq(await page.evaluate(() => {
    const l = document.getElementById('web-fonts');
    return [l.disabled, l.sheet === null];
  }), [false, true], 'the font style sheet enabled, still waiting');
  eq(seen.errors, [], 'no script error');
  await context.close();
}

// ---- main ----

fs.mkdirSync(artefacts, { recursive: true });

let browser;
try {
  browser = await chromium.launch({ executablePath: chromiumPath, args: launchArgs, timeout: 60000 });
} catch (e) {
  console.log(`SKIP: Chromium cannot start (${chromiumPath}): ${String(e.message).split('\n')[0]}`);
  process.exit(kSkip);
}
// Made only once the browser runs: a skipped run leaves nothing behind.
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavro-viewer-browser-'));

try {
  const obsFile = realFile('obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx');
  if (obsFile) {
    await testObservationView(browser, obsFile);
    await testOffline(browser, obsFile);
  } else {
    console.log('note: real data not found (KAVRO_TESTDATA); the observation view of a real file is not checked');
  }
  const qcObs = realFile('obs-rinex2/07590920.05o');
  const qcNav = realFile('nav-rinex2/07590920.05n');
  if (qcObs && qcNav) {
    await testQcView(browser, qcObs, qcNav);
  } else {
    console.log('note: real data not found (KAVRO_TESTDATA); the QC view is not checked');
  }
  await testClockTimes(browser);
  await testFileNameAsText(browser);
  await testFontServiceHangs(browser);
} catch (e) {
  failed++;
  console.log(`FAIL ${group}: ${e.stack || e}`);
} finally {
  await browser.close();
  fs.rmSync(workDir, { recursive: true, force: true });
}
console.log(`screenshots: ${artefacts}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
