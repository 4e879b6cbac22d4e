// The trend viewer of `reduct view`: a tag list, and one chart of the
// chosen tags on one time axis. Each view asks the server for as many
// buckets as the chart is wide: per pixel the minimum and maximum (drawn as
// a band) when a pixel holds many records, the records themselves (points
// held until the next one, as a historian holds a value) when few.
'use strict';

(function () {
  const COLORS = ['#1f6feb', '#d9480f', '#2b8a3e', '#ae3ec9', '#0c8599', '#f08c00',
                  '#5f3dc4', '#c2255c', '#5c940d', '#1864ab'];
  const MIN_SPAN = 10;            // ms: the narrowest view
  const MAX_SPAN = 400 * 365.25 * 86400e3;
  const MAX_PIXELS = 10000;

  const $ = (id) => document.getElementById(id);
  const state = {
    archives: [],
    tags: [],            // from /api/tags, each with .key
    selected: [],        // [{key, tag, color}]
    view: null,          // {from, to} in ms, to exclusive
    history: [], at: -1, // views gone through
    tz: 'utc',
    shared: false,
    data: null,          // the last /api/series answer, as drawn
    checking: false,
  };
  // For scripts and the browser test: what is drawn and when.
  const exposed = window.reductView = {
    state, drawCount: 0, firstDrawMs: null, lastFetch: null, error: null,
  };
  let chart = null;
  let fetchSeq = 0;
  let fetchTimer = 0;
  let abort = null;

  // ---- time formatting ---------------------------------------------------

  function tzDate(ms) {
    return state.tz === 'utc' ? uPlot.tzDate(new Date(ms), 'Etc/UTC') : new Date(ms);
  }
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  function formatTime(ms, withMs = true) {
    if (!Number.isFinite(ms)) return '';
    const d = tzDate(ms);
    let s = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
            `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    if (withMs) s += `.${pad(d.getMilliseconds(), 3)}`;
    return s;
  }
  function zoneName() {
    if (state.tz === 'utc') return 'UTC';
    const off = -new Date().getTimezoneOffset();
    const sign = off < 0 ? '-' : '+';
    return `local (UTC${sign}${pad(Math.floor(Math.abs(off) / 60))}:${pad(Math.abs(off) % 60)})`;
  }
  // Time axis labels in 24-hour ISO style, the date written under the first
  // label and wherever the day changes.
  function timeTicks(u, splits, axis, space, incr) {
    let lastDay = '';
    return splits.map((ms) => {
      const d = tzDate(ms);
      const day = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
      const newDay = day !== lastDay;
      lastDay = day;
      if (incr >= 365 * 86400e3) return String(d.getFullYear());
      if (incr >= 28 * 86400e3) return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`;
      if (incr >= 86400e3) return day;
      let time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
      if (incr < 60e3) time += `:${pad(d.getSeconds())}`;
      if (incr < 1e3) time += `.${pad(d.getMilliseconds(), 3)}`;
      return newDay ? `${time}\n${day}` : time;
    });
  }

  function formatSpan(ms) {
    const units = [[365.25 * 86400e3, 'y'], [86400e3, 'd'], [3600e3, 'h'], [60e3, 'min'], [1e3, 's']];
    for (const [size, name] of units)
      if (ms >= size) return `${+(ms / size).toPrecision(3)} ${name}`;
    return `${ms} ms`;
  }
  function formatValue(v) {
    if (v === null || v === undefined) return '–';
    if (!Number.isFinite(v)) return String(v);
    const a = Math.abs(v);
    if (a !== 0 && (a >= 1e7 || a < 1e-4)) return v.toExponential(4);
    return String(+v.toPrecision(7));
  }
  function formatCount(n) { return n.toLocaleString('en-US'); }

  // ---- the server --------------------------------------------------------

  async function getJson(url, signal) {
    const res = await fetch(url, { signal });
    const body = await res.json();
    if (!res.ok) throw new Error(body.error || res.statusText);
    return body;
  }

  function seriesUrl(kind, view, pixels) {
    const q = new URLSearchParams();
    for (const s of state.selected) q.append('s', `${s.tag.archive}:${s.tag.name}`);
    q.set('from', String(Math.floor(view.from)));
    q.set('to', String(Math.ceil(view.to)));
    q.set('pixels', String(pixels));
    return `api/${kind}?${q}`;
  }

  function plotPixels() {
    const w = chart ? Math.round(chart.bbox.width / devicePixelRatio) : 1000;
    return Math.max(1, Math.min(MAX_PIXELS, w));
  }

  function scheduleFetch(delay = 120) {
    clearTimeout(fetchTimer);
    fetchTimer = setTimeout(fetchView, delay);
  }

  async function fetchView() {
    if (!state.selected.length || !state.view) return;
    const seq = ++fetchSeq;
    if (abort) abort.abort();
    abort = new AbortController();
    const view = { ...state.view };
    const pixels = plotPixels();
    const started = performance.now();
    try {
      const res = await fetch(seriesUrl('series', view, pixels), { signal: abort.signal });
      const text = await res.text();
      const body = JSON.parse(text);
      if (!res.ok) throw new Error(body.error || res.statusText);
      if (seq !== fetchSeq) return;
      exposed.lastFetch = {
        ms: performance.now() - started, serverMs: body.serverMs, bytes: text.length, pixels,
      };
      exposed.error = null;
      state.checking = body.checking;
      state.data = body;
      draw();
      // Lost ranges found by the check that runs after start show on
      // the next answer: ask again once it ends.
      if (body.checking) setTimeout(() => { if (seq === fetchSeq) scheduleFetch(0); }, 1500);
    } catch (e) {
      if (e.name === 'AbortError') return;
      exposed.error = String(e.message || e);
      $('status').textContent = `error: ${exposed.error}`;
    }
  }

  // ---- views and history ----------------------------------------------------

  // Whole milliseconds, the span rounded once, so a pan keeps it exactly.
  function clampView(from, to) {
    const span = Math.round(Math.min(MAX_SPAN, Math.max(MIN_SPAN, to - from)));
    const start = Math.round((from + to) / 2 - span / 2);
    return { from: start, to: start + span };
  }

  function setView(view, { push = true, fetchDelay = 120 } = {}) {
    state.view = clampView(view.from, view.to);
    if (push) pushHistory();
    if (chart) chart.setScale('x', { min: state.view.from, max: state.view.to });
    showRange();
    saveHash();
    scheduleFetch(fetchDelay);
  }

  // Wheel and drag change the view many times a second: the history keeps
  // where each gesture ended, not every step.
  let pushTimer = 0;
  function pushHistory(now = false) {
    clearTimeout(pushTimer);
    const push = () => {
      const cur = state.history[state.at];
      if (cur && cur.from === state.view.from && cur.to === state.view.to) return;
      state.history.splice(state.at + 1);
      state.history.push({ ...state.view });
      state.at = state.history.length - 1;
      updateButtons();
    };
    if (now) push(); else pushTimer = setTimeout(push, 400);
  }

  function go(step) {
    clearTimeout(pushTimer);
    const at = state.at + step;
    if (at < 0 || at >= state.history.length) return;
    state.at = at;
    setView(state.history[at], { push: false, fetchDelay: 0 });
    updateButtons();
  }

  function updateButtons() {
    $('back').disabled = state.at <= 0;
    $('forward').disabled = state.at >= state.history.length - 1;
  }

  function wholeRange() {
    const tags = state.selected.map((s) => s.tag).filter((t) => t.records > 0);
    if (!tags.length) return null;
    const from = Math.min(...tags.map((t) => t.first));
    const to = Math.max(...tags.map((t) => t.last)) + 1;
    // A little air either side, so the first and last records are not
    // drawn on the frame.
    const air = Math.max(1, (to - from) * 0.01);
    return { from: from - air, to: to + air };
  }

  function saveHash() {
    const q = new URLSearchParams();
    for (const s of state.selected) q.append('t', `${s.tag.archive}:${s.tag.name}`);
    if (state.view) { q.set('from', state.view.from); q.set('to', state.view.to); }
    if (state.tz !== 'utc') q.set('tz', state.tz);
    if (state.shared) q.set('y', 'shared');
    history.replaceState(null, '', `#${q}`);
  }

  function loadHash() {
    const q = new URLSearchParams(location.hash.slice(1));
    for (const t of q.getAll('t')) {
      const at = t.indexOf(':');
      const key = `${t.slice(0, at)}:${t.slice(at + 1)}`;
      const tag = state.tags.find((x) => x.key === key);
      if (tag) addTag(tag, false);
    }
    const from = Number(q.get('from')), to = Number(q.get('to'));
    if (q.get('tz') === 'local') state.tz = 'local';
    if (q.get('y') === 'shared') state.shared = true;
    return Number.isFinite(from) && Number.isFinite(to) && from < to ? { from, to } : null;
  }

  // ---- tags --------------------------------------------------------------

  function nextColor() {
    const used = new Set(state.selected.map((s) => s.color));
    return COLORS.find((c) => !used.has(c)) || COLORS[state.selected.length % COLORS.length];
  }

  function addTag(tag, refresh = true) {
    if (state.selected.some((s) => s.key === tag.key)) return;
    state.selected.push({ key: tag.key, tag, color: nextColor() });
    if (refresh) selectionChanged();
  }

  function removeTag(key) {
    state.selected = state.selected.filter((s) => s.key !== key);
    selectionChanged();
  }

  function selectionChanged() {
    state.data = null;
    renderTags();
    buildChart();
    if (!state.view) {
      const whole = wholeRange();
      if (whole) setView(whole, { fetchDelay: 0 });
    } else {
      saveHash();
      scheduleFetch(0);
    }
  }

  function renderTags() {
    const words = $('search').value.toLowerCase().split(/\s+/).filter(Boolean);
    const list = $('tags');
    list.textContent = '';
    let shown = 0;
    for (const tag of state.tags) {
      const hay = `${tag.name} ${tag.unit} ${tag.description}`.toLowerCase();
      if (!words.every((w) => hay.includes(w))) continue;
      shown++;
      const sel = state.selected.find((s) => s.key === tag.key);
      const li = document.createElement('li');
      li.className = sel ? 'on' : '';
      li.dataset.key = tag.key;
      li.title = sel ? 'Click to remove from the chart' : 'Click to add to the chart';
      const sw = document.createElement('span');
      sw.className = 'swatch';
      if (sel) sw.style.background = sel.color;
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = tag.name;
      if (tag.unit) {
        const unit = document.createElement('span');
        unit.className = 'unit';
        unit.textContent = tag.unit;
        name.append(unit);
      }
      li.append(sw, name);
      if (tag.description) {
        const desc = document.createElement('span');
        desc.className = 'desc';
        desc.textContent = tag.description;
        li.append(desc);
      }
      const span = document.createElement('span');
      span.className = 'span';
      span.textContent = tag.records
        ? `${formatTime(tag.first, false)} → ${formatTime(tag.last, false)} · ` +
          `${formatCount(tag.records)} records · ${tag.kind}` +
          (state.archives.length > 1 ? ` · ${state.archives[tag.archive].name}` : '')
        : `no records · ${tag.kind}`;
      li.append(span);
      li.addEventListener('click', () => (sel ? removeTag(tag.key) : addTag(tag)));
      list.append(li);
    }
    $('tag-count').textContent = `${shown} of ${state.tags.length} tags` +
      (state.selected.length ? ` · ${state.selected.length} shown` : '');
  }

  // ---- the chart -----------------------------------------------------------

  // Column tables of one answer, each with its own times, joined on one
  // time axis: times a series lacks are left undefined (lines go over
  // them), while a bucket without records is null (a gap is drawn).
  // Bucket starts as offsets from the view's start: sent by the server only
  // where they are not the even split.
  function bucketStarts(s, body) {
    if (s.bucketFrom) return s.bucketFrom;
    if (!s.starts) {
      const n = s.count.length, span = body.to - body.from;
      s.starts = Array.from({ length: n }, (_, i) => Math.floor((span * i) / n));
    }
    return s.starts;
  }

  function tables(body) {
    const out = [];
    for (const s of body.series) {
      if (s.mode === 'raw') {
        out.push({ raw: true, x: s.t.map((t) => body.from + t), cols: [s.v, new Array(s.v.length)] });
      } else {
        const n = s.count.length;
        const x = new Array(n);
        const starts = bucketStarts(s, body);
        for (let i = 0; i < n; i++) {
          const a = body.from + starts[i];
          const b = i + 1 < n ? body.from + starts[i + 1] : body.to;
          x[i] = (a + b) / 2;
        }
        out.push({ raw: false, x, cols: [s.min, s.max] });
      }
    }
    return out;
  }

  function join(parts) {
    const xs = new Set();
    for (const p of parts) for (const x of p.x) xs.add(x);
    const x = Float64Array.from(xs).sort();
    const index = new Map();
    x.forEach((v, i) => index.set(v, i));
    const data = [x];
    for (const p of parts)
      for (const col of p.cols) {
        const y = new Array(x.length).fill(undefined);
        for (let i = 0; i < p.x.length; i++) y[index.get(p.x[i])] = col[i];
        data.push(y);
      }
    return data;
  }

  function answersSelection(body) {
    return body && body.series.length === state.selected.length &&
      body.series.every((s, i) => `${s.archive}:${s.tag}` === state.selected[i].key);
  }

  // Per tag, what the last answer holds: records ('raw') or an envelope.
  function currentModes() {
    const body = state.data;
    return state.selected.map((s, i) => (answersSelection(body) ? body.series[i].mode : 'envelope'));
  }

  function scaleKey(i) { return state.shared ? 'y' : `y${i}`; }

  // Series layout of the chart: for each tag two series (minimum and
  // maximum of an envelope; for records, the records and an empty twin).
  function buildChart() {
    if (chart) { chart.destroy(); chart = null; }
    $('empty').style.display = state.selected.length ? 'none' : 'flex';
    if (!state.selected.length) { $('readout').textContent = ''; $('lost').textContent = ''; return; }
    const box = $('chart');
    const series = [{}];
    const axes = [{
      stroke: '#3d4756', grid: { stroke: '#eceff3' }, ticks: { stroke: '#dde1e6' },
      space: 70, values: timeTicks, size: 46,
    }];
    const scales = {
      x: { time: true, range: (u, min, max) => (state.view ? [state.view.from, state.view.to] : [min, max]) },
    };
    const modes = currentModes();
    const bands = [];
    state.selected.forEach((s, i) => {
      const key = scaleKey(i);
      scales[key] = scales[key] || {
        range: (u, min, max) => {
          if (min === null || max === null) return [0, 1];
          if (min === max) { const d = Math.abs(min) * 0.05 || 1; return [min - d, max + d]; }
          const pad = (max - min) * 0.06;
          return [min - pad, max + pad];
        },
      };
      const label = s.tag.unit ? `${s.tag.name} (${s.tag.unit})` : s.tag.name;
      if (modes[i] === 'raw') {
        // Records: points, each held until the next one.
        series.push({ label, scale: key, stroke: s.color, width: 1.5, spanGaps: true,
                      paths: uPlot.paths.stepped({ align: 1 }),
                      points: { show: true, size: 5, fill: s.color } });
        series.push({ label: `${label} (twin)`, scale: key, show: false });
      } else {
        series.push({ label: `${label} min`, scale: key, stroke: s.color, width: 1,
                      spanGaps: false, points: { show: false } });
        series.push({ label: `${label} max`, scale: key, stroke: s.color, width: 1,
                      spanGaps: false, points: { show: false } });
        // Fainter bands the more tags overlap, so each stays readable.
        const alpha = state.selected.length > 4 ? '1c' : state.selected.length > 1 ? '30' : '40';
        bands.push({ series: [2 * i + 2, 2 * i + 1], fill: s.color + alpha });
      }
      // Own scales: an axis for each of the first two tags (left, right);
      // more axes would squeeze the plot, and the readout gives every value.
      if (state.shared ? i === 0 : i < 2) {
        axes.push({
          scale: key, side: i % 2 ? 1 : 3, stroke: state.shared ? '#3d4756' : s.color,
          grid: { show: i === 0, stroke: '#eceff3' }, ticks: { stroke: '#dde1e6' },
          size: 64, values: (u, vals) => vals.map(formatValue),
          label: state.shared ? undefined : label, labelSize: 18, labelFont: '12px system-ui',
        });
      }
    });
    const opts = {
      width: box.clientWidth - 8, height: box.clientHeight - 12, ms: 1,
      tzDate, series, axes, scales, bands,
      legend: { show: false },
      cursor: { drag: { x: true, y: false, setScale: false }, points: { size: 7 } },
      hooks: {
        setSelect: [boxZoom],
        setCursor: [showReadout],
        draw: [drawLost],
      },
    };
    chart = new uPlot(opts, [[], ...series.slice(1).map(() => [])], box);
    chart.modes = modes.join();
    attachGestures(chart);
    if (state.data) draw();
  }

  function draw() {
    if (!chart || !state.data) return;
    const body = state.data;
    // Answers for an earlier selection are not drawn.
    if (!answersSelection(body)) return;
    if (currentModes().join() !== chart.modes) { buildChart(); return; }
    const data = join(tables(body));
    chart.batch(() => {
      chart.setData(data, false);
      chart.setScale('x', { min: state.view.from, max: state.view.to });
    });
    exposed.drawCount++;
    exposed.drawn = {
      view: { from: body.from, to: body.to }, pixels: body.pixels, series: body.series,
      plotWidth: Math.round(chart.bbox.width / devicePixelRatio),
    };
    if (exposed.firstDrawMs === null) exposed.firstDrawMs = performance.now();
    showStatus();
    showLost();
  }

  function showRange() {
    if (!state.view) { $('range').textContent = ''; return; }
    const { from, to } = state.view;
    $('range').innerHTML = '';
    const b1 = document.createElement('b'); b1.textContent = formatTime(from);
    const b2 = document.createElement('b'); b2.textContent = formatTime(to);
    $('range').append(b1, ' → ', b2, ` · ${formatSpan(to - from)} · ${zoneName()}`);
  }

  function showStatus() {
    const body = state.data;
    if (!body) return;
    const modes = body.series.map((s) => (s.mode === 'raw' ? `${formatCount(s.t.length)} records`
      : s.exact ? `envelope of ${formatCount(s.records)} records` : 'envelope from chunk summaries'));
    const f = exposed.lastFetch;
    const what = modes.length <= 2 ? modes.join(' · ') : `${modes.length} tags`;
    $('status').textContent = `${what} · ${body.pixels} px` +
      (f ? ` · server ${f.serverMs.toFixed(1)} ms, ${(f.bytes / 1024).toFixed(1)} KB` : '') +
      (body.checking ? ' · checking the archive for damage…' : '');
  }

  function lostRanges() {
    const out = [];
    if (!state.data) return out;
    state.data.series.forEach((s, i) => {
      for (const l of s.lost || []) out.push({ ...l, sel: state.selected[i] });
    });
    return out;
  }

  function showLost() {
    const lost = lostRanges();
    $('lost').textContent = lost.length
      ? 'Lost: ' + lost.map((l) => `${l.sel.tag.name} ${formatTime(l.from)} → ${formatTime(l.to)} ` +
          `(${formatCount(l.records)} records, ${l.why})`).join('; ')
      : '';
  }

  // Lost ranges: hatched red over the plot, named at the top.
  function drawLost(u) {
    const lost = lostRanges();
    if (!lost.length) return;
    const ctx = u.ctx;
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    const px = devicePixelRatio;
    lost.forEach((l, k) => {
      const x0 = Math.max(left, u.valToPos(l.from, 'x', true));
      const x1 = Math.min(left + width, Math.max(x0 + 2 * px, u.valToPos(l.to, 'x', true)));
      if (x1 <= left || x0 >= left + width) return;
      ctx.fillStyle = 'rgba(198, 40, 40, 0.10)';
      ctx.fillRect(x0, top, x1 - x0, height);
      ctx.strokeStyle = 'rgba(198, 40, 40, 0.35)';
      ctx.lineWidth = px;
      ctx.beginPath();
      for (let x = x0 - height; x < x1; x += 8 * px) {
        ctx.moveTo(x, top + height);
        ctx.lineTo(x + height, top);
      }
      ctx.save();
      ctx.beginPath();
      ctx.rect(x0, top, x1 - x0, height);
      ctx.clip();
      ctx.beginPath();
      for (let x = x0 - height; x < x1; x += 8 * px) {
        ctx.moveTo(x, top + height);
        ctx.lineTo(x + height, top);
      }
      ctx.stroke();
      ctx.restore();
      ctx.fillStyle = '#c62828';
      ctx.font = `${12 * px}px system-ui, sans-serif`;
      ctx.fillText(`lost: ${l.sel.tag.name}`, x0 + 4 * px, top + (14 + 14 * k) * px);
    });
    ctx.restore();
  }

  // ---- cursor readout --------------------------------------------------------

  function valueAt(s, t, body) {
    if (s.mode === 'raw') {
      // The record at or before t holds until the next one.
      let lo = 0, hi = s.t.length - 1, at = -1;
      const off = t - body.from;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (s.t[mid] <= off) { at = mid; lo = mid + 1; } else hi = mid - 1;
      }
      if (at < 0) return '–';
      return `${formatValue(s.v[at])} (at ${formatTime(body.from + s.t[at])})`;
    }
    const n = s.count.length;
    const starts = bucketStarts(s, body);
    let lo = 0, hi = n - 1, at = -1;
    const off = t - body.from;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (starts[mid] <= off) { at = mid; lo = mid + 1; } else hi = mid - 1;
    }
    if (at < 0 || s.min[at] === null) return 'no records';
    const range = s.min[at] === s.max[at] ? formatValue(s.min[at])
      : `${formatValue(s.min[at])} … ${formatValue(s.max[at])}`;
    // From summaries, a pixel's count is of the summaries it holds whole.
    return s.exact ? `${range} (${formatCount(s.count[at])} records)` : range;
  }

  function showReadout(u) {
    const out = $('readout');
    out.textContent = '';
    const left = u.cursor.left;
    const body = state.data;
    const t = left >= 0 ? u.posToVal(left, 'x') : null;
    const time = document.createElement('span');
    time.className = 'time';
    time.textContent = t !== null ? `${formatTime(Math.floor(t))} ${state.tz === 'utc' ? 'UTC' : ''}`
      : 'Point at the chart to read values';
    out.append(time);
    state.selected.forEach((sel, i) => {
      const item = document.createElement('span');
      item.className = 'item';
      const dot = document.createElement('span');
      dot.className = 'dot';
      dot.style.background = sel.color;
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = sel.tag.unit ? `${sel.tag.name} [${sel.tag.unit}]` : sel.tag.name;
      const value = document.createElement('span');
      value.textContent = t !== null && body && body.series[i] ? valueAt(body.series[i], t, body) : '';
      const x = document.createElement('span');
      x.className = 'x';
      x.textContent = '✕';
      x.title = 'Remove from the chart';
      x.addEventListener('click', () => removeTag(sel.key));
      item.append(dot, label, value, x);
      out.append(item);
    });
  }

  // ---- gestures -----------------------------------------------------------

  function boxZoom(u) {
    const sel = u.select;
    if (sel.width > 3) {
      const from = u.posToVal(sel.left, 'x'), to = u.posToVal(sel.left + sel.width, 'x');
      u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
      pushHistory(true);
      setView({ from, to }, { fetchDelay: 0 });
      pushHistory(true);
    }
  }

  function attachGestures(u) {
    const over = u.over;
    over.addEventListener('wheel', (e) => {
      e.preventDefault();
      if (!state.view) return;
      const rect = over.getBoundingClientRect();
      const frac = Math.min(1, Math.max(0, (e.clientX - rect.left) / rect.width));
      const { from, to } = state.view;
      const at = from + frac * (to - from);
      const lines = e.deltaMode === 1 ? e.deltaY * 33 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
      const factor = Math.pow(1.0015, Math.max(-400, Math.min(400, lines)));
      const span = Math.min(MAX_SPAN, Math.max(MIN_SPAN, (to - from) * factor));
      setView({ from: at - frac * span, to: at - frac * span + span });
    }, { passive: false });

    // Drag pans; with shift held the drag is left to the chart, whose
    // selection zooms to a box. Caught before the chart sees it.
    u.root.addEventListener('mousedown', (e) => {
      if (e.button !== 0 || e.shiftKey || !over.contains(e.target) || !state.view) return;
      e.stopPropagation();
      e.preventDefault();
      // The view a pan starts from is one to come back to.
      pushHistory(true);
      const x0 = e.clientX;
      const start = { ...state.view };
      const width = over.getBoundingClientRect().width;
      $('chart').classList.add('panning');
      let moved = false;
      const move = (ev) => {
        const dt = ((ev.clientX - x0) / width) * (start.to - start.from);
        if (Math.abs(ev.clientX - x0) > 1) moved = true;
        setView({ from: start.from - dt, to: start.to - dt }, { push: false, fetchDelay: 60 });
      };
      const up = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        $('chart').classList.remove('panning');
        if (moved) pushHistory(true);
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    }, true);

    over.addEventListener('dblclick', (e) => {
      e.stopPropagation();
      $('whole').click();
    }, true);
  }

  // ---- controls ----------------------------------------------------------------

  function setSwitch(onId, offId) {
    $(onId).classList.add('on');
    $(offId).classList.remove('on');
  }

  function wireControls() {
    $('back').addEventListener('click', () => go(-1));
    $('forward').addEventListener('click', () => go(1));
    window.addEventListener('keydown', (e) => {
      if (e.altKey && e.key === 'ArrowLeft') go(-1);
      if (e.altKey && e.key === 'ArrowRight') go(1);
    });
    $('whole').addEventListener('click', () => {
      const whole = wholeRange();
      if (whole) {
        pushHistory(true);
        setView(whole, { fetchDelay: 0 });
        pushHistory(true);
      }
    });
    $('tz-utc').addEventListener('click', () => setZone('utc'));
    $('tz-local').addEventListener('click', () => setZone('local'));
    $('y-own').addEventListener('click', () => setShared(false));
    $('y-shared').addEventListener('click', () => setShared(true));
    $('search').addEventListener('input', renderTags);
    $('csv').addEventListener('click', () => {
      if (!state.selected.length || !state.view) return;
      const a = document.createElement('a');
      a.href = seriesUrl('csv', state.view, plotPixels());
      a.download = 'reduct-view.csv';
      document.body.append(a);
      a.click();
      a.remove();
    });
    new ResizeObserver(() => {
      if (!chart) return;
      const box = $('chart');
      chart.setSize({ width: box.clientWidth - 8, height: box.clientHeight - 12 });
      scheduleFetch(200);
    }).observe($('chart'));
  }

  function setZone(tz) {
    state.tz = tz;
    setSwitch(tz === 'utc' ? 'tz-utc' : 'tz-local', tz === 'utc' ? 'tz-local' : 'tz-utc');
    renderTags();
    showRange();
    saveHash();
    buildChart();
  }

  function setShared(shared) {
    state.shared = shared;
    setSwitch(shared ? 'y-shared' : 'y-own', shared ? 'y-own' : 'y-shared');
    saveHash();
    buildChart();
  }

  // ---- start ---------------------------------------------------------------

  async function start() {
    wireControls();
    try {
      const body = await getJson('api/tags');
      state.archives = body.archives;
      state.tags = body.tags.map((t) => ({ ...t, key: `${t.archive}:${t.name}` }));
      $('archives').textContent = body.archives.map((a) => a.name).join(' · ');
    } catch (e) {
      exposed.error = String(e.message || e);
      $('status').textContent = `error: ${exposed.error}`;
      return;
    }
    const view = loadHash();
    if (state.tz === 'local') setSwitch('tz-local', 'tz-utc');
    if (state.shared) setSwitch('y-shared', 'y-own');
    // A first look: the first tag with records, over its whole range.
    if (!state.selected.length) {
      const first = state.tags.find((t) => t.records > 0);
      if (first) addTag(first, false);
    }
    renderTags();
    buildChart();
    const whole = view || wholeRange();
    if (whole) setView(whole, { fetchDelay: 0 });
    pushHistory(true);
    exposed.ready = true;
  }

  start();
})();
