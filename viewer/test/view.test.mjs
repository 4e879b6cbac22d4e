// `reduct view` in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. It opens the page on a generated archive, picks tags,
// zooms with the wheel, pans, and checks that what the chart drew is what
// the archive's exact statistics say of the same window. Screenshots land
// in build/viewer-screenshots/ (or $REDUCT_SCREENSHOTS).
//
//   cd viewer && node --test test/view.test.mjs   (REDUCT_BUILD: the build folder,
//   relative to the repository; build/release by default)
//
// The archive is made by reduct-view-sample from the same build
// ($REDUCT_VIEW_DAYS days, a year by default); $REDUCT_VIEW_ARCHIVE names an
// existing one instead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(root, process.env.REDUCT_BUILD || 'build/release');
const cli = process.env.REDUCT_CLI || path.join(build, 'bin/reduct');
const shots = path.resolve(root, process.env.REDUCT_SCREENSHOTS || 'build/viewer-screenshots');
const days = process.env.REDUCT_VIEW_DAYS || '365';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'reduct-view-'));

let server, base, browser, page, archive, damaged;
const figures = {};

function startServer(archives) {
  return new Promise((resolve, reject) => {
    const child = spawn(cli, ['view', ...archives, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no URL from reduct view: ${out}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/[^\s]+\//);
      if (m) { clearTimeout(timer); resolve({ child, url: m[0] }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`reduct view exited ${code}: ${out}`)); });
  });
}

// A request with headers fetch() will not let a page set (Host), and with
// its path sent as it is, not tidied as a URL is.
function rawGet(rawPath, headers = {}) {
  const { hostname, port } = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.get({ hostname, port, path: rawPath, headers }, (res) => {
      let body = '';
      res.setEncoding('latin1');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
  });
}

async function api(pathAndQuery) {
  const res = await fetch(new URL(pathAndQuery, base));
  const text = await res.text();
  return { status: res.status, body: text.startsWith('{') ? JSON.parse(text) : text, bytes: text.length };
}

function query(params) {
  const q = new URLSearchParams();
  for (const [k, v] of params) q.append(k, String(v));
  return q.toString();
}

// Waits until the page has drawn an answer for a view other than `before`.
async function nextDraw(beforeCount) {
  await page.waitForFunction((n) => window.reductView.drawCount > n &&
    window.reductView.drawn.view.from === Math.floor(window.reductView.state.view.from) &&
    window.reductView.drawn.view.to === Math.ceil(window.reductView.state.view.to),
    { timeout: 20000, polling: 50 }, beforeCount);
  return page.evaluate(() => window.reductView.drawn);
}

async function plotBox() {
  const el = await page.$('#chart .u-over');
  return el.boundingBox();
}

async function shot(name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.mouse.move(5, 5);
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

function bucketStart(from, to, n, i) {
  return from + Math.floor(((to - from) * i) / n);
}

before(async () => {
  if (process.env.REDUCT_VIEW_ARCHIVE) {
    archive = process.env.REDUCT_VIEW_ARCHIVE;
  } else {
    archive = path.join(work, 'plant.rdx');
    const t0 = performance.now();
    execFileSync(path.join(build, 'bin/reduct-view-sample'), [archive, '--days', days], { stdio: 'inherit' });
    figures.sampleSeconds = ((performance.now() - t0) / 1000).toFixed(1);
    // A copy with a few bytes changed in the middle, where the 1 Hz tag's
    // chunks are, for lost ranges.
    damaged = path.join(work, 'damaged.rdx');
    const bytes = fs.readFileSync(archive);
    const at = Math.floor(bytes.length * 0.4);
    for (let i = 0; i < 16; i++) bytes[at + i] ^= 0x5a;
    fs.writeFileSync(damaged, bytes);
  }
  const archives = damaged ? [archive, damaged] : [archive];
  const started = await startServer(archives);
  server = started.child;
  base = started.url;
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    userDataDir: fs.mkdtempSync(path.join(work, 'chromium-')),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage();
  page.on('pageerror', (e) => { throw e; });
  await page.setViewport({ width: 1500, height: 820 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
  if (Object.keys(figures).length) console.log('viewer figures:', JSON.stringify(figures));
});

test('the page opens on the first tag, drawn as an envelope of the whole range', async () => {
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const t0 = Date.now();
  await page.goto(base);
  await page.waitForFunction(() => window.reductView && window.reductView.drawCount > 0,
    { timeout: 20000, polling: 20 });
  figures.firstDrawMs = Math.round(await page.evaluate(() => window.reductView.firstDrawMs));
  figures.firstDrawWallMs = Date.now() - t0;
  // Where the time went: the page's own files, the tag list, the first series.
  Object.assign(figures, await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const res = performance.getEntriesByType('resource');
    const end = (part) => Math.round(Math.max(0, ...res.filter((r) => r.name.includes(part)).map((r) => r.responseEnd)));
    return { domContentLoadedMs: Math.round(nav.domContentLoadedEventEnd), tagsAnsweredMs: end('api/tags'),
             seriesAnsweredMs: end('api/series') };
  }));
  // Opened again in the browser that runs now: what a user sees after the
  // first start of the browser itself.
  await page.reload();
  await page.waitForFunction(() => window.reductView && window.reductView.drawCount > 0,
    { timeout: 20000, polling: 20 });
  figures.reloadFirstDrawMs = Math.round(await page.evaluate(() => window.reductView.firstDrawMs));
  // Nothing is loaded from anywhere but the tool.
  for (const url of requests) assert.ok(url.startsWith(base) || url.startsWith('data:'), url);
  const drawn = await page.evaluate(() => window.reductView.drawn);
  assert.equal(drawn.series.length, 1);
  assert.equal(drawn.series[0].tag, 'FIC101.PV');
  assert.equal(drawn.series[0].mode, 'envelope');
  await shot('1-whole-range');
});

test('the tag list searches name, unit and description, and a click adds a tag', async () => {
  // With the damaged copy served too, each name is listed once per archive.
  const names = async () => [...new Set(await page.$$eval('#tags li .name',
    (els) => els.map((e) => e.firstChild.textContent)))];
  await page.type('#search', 'reactor');
  assert.deepEqual((await names()).sort(), ['FIC101.PV', 'PI110.PV', 'TI204.PV']);
  await page.$eval('#search', (e) => { e.value = ''; });
  await page.type('#search', 'degc');
  assert.deepEqual(await names(), ['TI204.PV']);
  const count = await page.evaluate(() => window.reductView.drawCount);
  await page.click('#tags li');
  const drawn = await nextDraw(count);
  assert.deepEqual(drawn.series.map((s) => s.tag), ['FIC101.PV', 'TI204.PV']);
  await page.$eval('#search', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
});

test('wheel zoom and drag pan change the view around the cursor', async () => {
  const box = await plotBox();
  const v0 = await page.evaluate(() => ({ ...window.reductView.state.view }));
  let count = await page.evaluate(() => window.reductView.drawCount);
  // Zoom in at the middle: the time under the cursor stays put.
  const mx = box.x + box.width / 2, my = box.y + box.height / 2;
  await page.mouse.move(mx, my);
  for (let i = 0; i < 6; i++) await page.mouse.wheel({ deltaY: -400 });
  let drawn = await nextDraw(count);
  const v1 = await page.evaluate(() => ({ ...window.reductView.state.view }));
  assert.ok(v1.to - v1.from < (v0.to - v0.from) / 20, 'six wheel steps zoom in well over 20x');
  const mid0 = (v0.from + v0.to) / 2, mid1 = (v1.from + v1.to) / 2;
  assert.ok(Math.abs(mid1 - mid0) < (v1.to - v1.from) * 0.02, 'zoomed around the cursor');
  assert.equal(drawn.pixels, drawn.plotWidth, 'one bucket per pixel of the plot');

  // Drag a quarter of the plot to the right: the view moves a quarter back.
  count = drawn && (await page.evaluate(() => window.reductView.drawCount));
  await page.mouse.move(mx, my);
  await page.mouse.down();
  await page.mouse.move(mx + box.width / 4, my, { steps: 8 });
  await page.mouse.up();
  drawn = await nextDraw(count);
  const v2 = await page.evaluate(() => ({ ...window.reductView.state.view }));
  const shift = (v1.from - v2.from) / (v1.to - v1.from);
  assert.ok(Math.abs(shift - 0.25) < 0.02, `panned by ${shift} of the view`);
  assert.equal(v2.to - v2.from, v1.to - v1.from, 'a pan keeps the span');

  // Back returns to the zoomed view before the pan, forward to the pan.
  count = await page.evaluate(() => window.reductView.drawCount);
  await page.click('#back');
  await nextDraw(count);
  assert.deepEqual(await page.evaluate(() => window.reductView.state.view), v1);
  count = await page.evaluate(() => window.reductView.drawCount);
  await page.click('#forward');
  await nextDraw(count);
  assert.deepEqual(await page.evaluate(() => window.reductView.state.view), v2);
  await shot('2-zoomed-days');
});

test('the drawn envelope holds the exact statistics of every window it draws', async () => {
  const drawn = await page.evaluate(() => window.reductView.drawn);
  const { from, to } = drawn.view;
  for (const s of drawn.series) {
    assert.equal(s.mode, 'envelope');
    const n = s.count.length;
    // The whole window: the chart's lowest and highest never inside the truth.
    const whole = (await api(`api/stats?${query([['archive', s.archive], ['tag', s.tag], ['from', from], ['to', to]])}`)).body.buckets[0];
    const lows = s.min.filter((v) => v !== null), highs = s.max.filter((v) => v !== null);
    assert.ok(Math.min(...lows) <= whole.min, `${s.tag}: drawn low ${Math.min(...lows)} above ${whole.min}`);
    assert.ok(Math.max(...highs) >= whole.max, `${s.tag}: drawn high above`);
    if (s.exact) {
      assert.ok(whole.min - Math.min(...lows) <= s.quantum, `${s.tag}: low within a quantum`);
      assert.ok(Math.max(...highs) - whole.max <= s.quantum, `${s.tag}: high within a quantum`);
      assert.equal(s.count.reduce((a, b) => a + b, 0), whole.count);
    }
    // And pixel by pixel, at the edges, the middle and spread between.
    for (const i of [0, 1, Math.floor(n / 3), Math.floor(n / 2), n - 2, n - 1]) {
      const bf = s.bucketFrom ? from + s.bucketFrom[i] : bucketStart(from, to, n, i);
      const bt = i + 1 < n ? (s.bucketFrom ? from + s.bucketFrom[i + 1] : bucketStart(from, to, n, i + 1)) : to;
      const st = (await api(`api/stats?${query([['archive', s.archive], ['tag', s.tag], ['from', bf], ['to', bt]])}`)).body.buckets[0];
      if (st.count === 0) {
        if (s.exact) assert.equal(s.count[i], 0);
        continue;
      }
      assert.ok(s.min[i] <= st.min && s.max[i] >= st.max, `${s.tag} pixel ${i}: [${s.min[i]}, ${s.max[i]}] does not hold [${st.min}, ${st.max}]`);
      if (s.exact) {
        assert.equal(s.count[i], st.count, `${s.tag} pixel ${i} count`);
        assert.ok(st.min - s.min[i] <= s.quantum && s.max[i] - st.max <= s.quantum, `${s.tag} pixel ${i} within a quantum`);
      }
    }
  }
});

test('zoomed in to minutes, the records themselves are drawn and read out', async () => {
  const box = await plotBox();
  let count = await page.evaluate(() => window.reductView.drawCount);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 20; i++) {
    const view = await page.evaluate(() => window.reductView.state.view);
    if (view.to - view.from < 15 * 60e3) break;
    await page.mouse.wheel({ deltaY: -400 });
  }
  const drawn = await nextDraw(count);
  const flow = drawn.series.find((s) => s.tag === 'FIC101.PV');
  assert.equal(flow.mode, 'raw');
  const { from, to } = drawn.view;
  const st = (await api(`api/stats?${query([['tag', 'FIC101.PV'], ['from', from], ['to', to]])}`)).body.buckets[0];
  assert.equal(flow.t.length, st.count);
  assert.equal(flow.v[0], st.first);
  assert.equal(flow.v[flow.v.length - 1], st.last);
  assert.equal(Math.min(...flow.v), st.min);
  assert.equal(Math.max(...flow.v), st.max);

  // The readout names the time under the cursor and the record held
  // there: the last one at or before it.
  const x = box.x + box.width * 0.5;
  await page.mouse.move(x, box.y + box.height / 2);
  const readout = await page.evaluate(() => ({
    time: document.querySelector('#readout .time').textContent,
    items: [...document.querySelectorAll('#readout .item')].map((e) => e.textContent),
  }));
  const parse = (text) => Date.parse(text.trim().replace(' ', 'T').replace(/( UTC)?$/, 'Z'));
  const cursor = parse(readout.time.replace(' UTC', ''));
  const item = readout.items.find((t) => t.includes('FIC101.PV'));
  const at = parse(item.match(/\(at ([^)]+)\)/)[1]);
  const k = flow.t.findIndex((t) => from + t === at);
  assert.ok(k >= 0, `readout names a record time: ${item}`);
  assert.ok(at <= cursor && (k + 1 === flow.t.length || from + flow.t[k + 1] > cursor),
    `${item} is not the record held at ${readout.time}`);
  assert.ok(item.includes(String(+flow.v[k].toPrecision(7))), `${item} lacks ${flow.v[k]}`);
  await page.mouse.move(x, box.y + box.height / 2);
  await page.screenshot({ path: path.join(shots, '3-zoomed-minutes.png') });

  // The CSV of the view is its records.
  const csv = await api(`api/csv?${query([['tag', 'FIC101.PV'], ['from', from], ['to', to]])}`);
  const rows = csv.body.trim().split('\r\n');
  assert.equal(rows[0], 'time,archive,tag,value');
  assert.equal(rows.length - 1, st.count);
  count = await page.evaluate(() => window.reductView.drawCount);
});

test('UTC and local time switch the labels, "whole range" goes back out', async () => {
  await page.click('#tz-local');
  assert.match(await page.$eval('#range', (e) => e.textContent), /local/);
  await page.click('#tz-utc');
  assert.match(await page.$eval('#range', (e) => e.textContent), /UTC/);
  const count = await page.evaluate(() => window.reductView.drawCount);
  await page.click('#whole');
  const drawn = await nextDraw(count);
  assert.ok(drawn.series.every((s) => s.mode === 'envelope'));
});

test('eight tags in one view', async () => {
  const total = await page.$$eval('#tags li', (els) => els.length);
  const want = Math.min(8, total);
  let count = await page.evaluate(() => window.reductView.drawCount);
  while ((await page.evaluate(() => window.reductView.state.selected.length)) < want)
    await page.click('#tags li:not(.on)');
  await page.waitForFunction((n) => window.reductView.state.selected.length === n, {}, want);
  count = await page.evaluate(() => window.reductView.drawCount);
  await page.click('#y-shared');
  await page.click('#y-own');
  await page.click('#whole');
  const drawn = await nextDraw(count);
  assert.equal(drawn.series.length, want);
  await shot('4-eight-tags');
  // Server time for the eight at 1500 px, from the answer's own clock.
  const tags = drawn.series.map((s) => ['s', `${s.archive}:${s.tag}`]);
  const times = [];
  for (let i = 0; i < 5; i++) {
    const r = await api(`api/series?${query([...tags, ['from', drawn.view.from], ['to', drawn.view.to], ['pixels', 1500]])}`);
    times.push(r.body.serverMs);
  }
  figures.eightTagsServerMs = Math.min(...times).toFixed(1);
});

test('one tag over its whole year at 1500 px: server time and bytes on the wire', async () => {
  const tags = (await api('api/tags')).body.tags;
  const flow = tags.find((t) => t.name === 'FIC101.PV' && t.archive === 0);
  const q = query([['tag', 'FIC101.PV'], ['from', flow.first], ['to', flow.last + 1], ['pixels', 1500]]);
  const times = [];
  let plain = 0;
  for (let i = 0; i < 5; i++) {
    const r = await api(`api/series?${q}`);
    times.push(r.body.serverMs);
    plain = r.bytes;
  }
  const gz = await rawGet(`/api/series?${q}`, { 'Accept-Encoding': 'gzip' });
  figures.records = flow.records;
  figures.yearServerMs = Math.min(...times).toFixed(1);
  figures.yearJsonBytes = plain;
  figures.yearGzipBytes = gz.body.length;
  assert.equal(gz.headers['content-encoding'], 'gzip');
  assert.ok(plain < 64 * 1024, `${plain} bytes of JSON`);
});

test('requests outside the bounds, other archives and paths are refused', async () => {
  const cases = [
    ['pixels=0', 'tag=FIC101.PV&pixels=0', 400],
    ['too many pixels', 'tag=FIC101.PV&pixels=10001', 400],
    ['too many tags', Array.from({ length: 33 }, (_, i) => `tag=T${i}`).join('&'), 400],
    ['s without an archive', 's=FIC101.PV', 400],
    ['two archives for tag=', 'archive=0&archive=1&tag=FIC101.PV', 400],
    ['no tag', 'pixels=10', 400],
    ['from after to', 'tag=FIC101.PV&from=10&to=5', 400],
    ['time not a number', 'tag=FIC101.PV&from=1e3&to=5000', 400],
    ['an archive path', 'archive=../../etc/passwd&tag=FIC101.PV', 404],
    ['an archive not served', 'archive=7&tag=FIC101.PV', 404],
    ['an archive not served, paired', 's=7:FIC101.PV', 404],
    ['a tag that is a path', 'tag=../../etc/passwd', 404],
  ];
  for (const [name, q, status] of cases) {
    const r = await api(`api/series?${q}`);
    assert.equal(r.status, status, `${name}: ${JSON.stringify(r.body).slice(0, 200)}`);
    assert.ok(r.body.error, name);
  }
  // Files exist only as the page's own: no path reaches the disk.
  for (const p of ['/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/viewer/app.js', '/CMakeLists.txt', '/api/../../etc/passwd'])
    assert.equal((await rawGet(p)).status, 404, p);
  // A page of another site reaching this port through its own name is refused.
  for (const host of ['attacker.example:80', '127.attacker.example', '127.0.0.1.attacker.example'])
    assert.equal((await rawGet('/api/tags', { Host: host })).status, 403, host);
  assert.equal((await rawGet('/api/tags', { Host: 'localhost' })).status, 200);
  const post = await fetch(new URL('api/tags', base), { method: 'POST', body: 'x' });
  assert.ok(post.status >= 400);
});

test('lost ranges of a damaged archive are shaded and named', async (t) => {
  if (!damaged) return t.skip('no damaged copy of a given archive');
  const tags = (await api('api/tags')).body.tags.filter((t) => t.archive === 1);
  // The check of every chunk runs after start; wait for it to end.
  for (let i = 0; i < 200; i++) {
    const r = await api(`api/series?${query([['archive', 1], ['tag', 'FIC101.PV'], ['pixels', 100]])}`);
    if (!r.body.checking) break;
    await new Promise((res) => setTimeout(res, 100));
  }
  let lost = null;
  for (const t of tags) {
    const r = await api(`api/series?${query([['archive', 1], ['tag', t.name], ['pixels', 100]])}`);
    if (r.body.series[0].lost.length) { lost = { tag: t, range: r.body.series[0].lost[0] }; break; }
  }
  assert.ok(lost, 'the damaged copy shows a lost range');
  const span = Math.max(lost.range.to - lost.range.from, 60e3);
  // A new page load (a change of the hash alone would not reload it).
  await page.goto('about:blank');
  await page.goto(`${base}#t=1:${encodeURIComponent(lost.tag.name)}&from=${lost.range.from - span * 2}&to=${lost.range.to + span * 2}`);
  await page.waitForFunction(() => window.reductView.drawCount > 0 &&
    window.reductView.drawn.series[0].lost.length > 0, { timeout: 20000 });
  assert.match(await page.$eval('#lost', (e) => e.textContent), new RegExp(`Lost: ${lost.tag.name.replace('.', '\\.')}`));
  await shot('5-lost-range');
});
