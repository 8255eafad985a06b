// The preview page: controls made from the parameters the plug-in
// registered, the frame the server renders, and the handles over it.
// Everything talks to the server that served this page. The token came in
// the address once; the server gave it back as a cookie that only this
// origin's own requests carry, and it leaves the address bar and the history.
'use strict';

const address = new URLSearchParams(location.search);
// PNG by default: measured faster end to end than raw RGBA (docs/performance.md).
const format = address.get('format') === 'rgba' ? 'rgba' : 'png';
if (address.has('token')) {
  address.delete('token');
  const rest = address.toString();
  history.replaceState(history.state, '', location.pathname + (rest ? `?${rest}` : '') + location.hash);
}
const $ = (id) => document.getElementById(id);

// What tests and the benchmark read: the frame on screen and how long it took
// (per change: total from the input event to the frame on the canvas; the
// server's render and encode; fetch, request to last byte, which includes
// waiting for an encode still running; decode, bytes to canvas; toEvent,
// input event to the frame's push arriving).
const preview = window.preview = {
  state: null,          // from /api/state
  values: {},           // host index -> value at the frame shown
  shown: null,          // the frame event of the image on the canvas
  lastEvent: null,      // the newest frame event, shown or not
  timings: [],          // per control change: input, event, fetched, decoded, drawn (ms)
  ready: false,
};

let frame = 0;          // the frame the artist asked for
let playing = false;
let selected = null;    // host index of the parameter whose keys the timeline shows
let tagCount = 0;
const tagStarted = new Map();   // tag -> performance.now() of the control change
const dragging = new Set();     // host indices being edited right now: frame values do not overwrite them
const controls = new Map();     // host index -> {update(value)}
let draggingHandle = false;     // the overlay is not redrawn under a drag: it would lose the pointer

function api(path, body) {
  const options = { headers: {} };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  return fetch(path, options).then(async (res) => {
    const data = res.headers.get('Content-Type')?.startsWith('application/json') ? await res.json() : {};
    if (!res.ok) throw new Error(data.error || res.statusText);
    return data;
  });
}

function status(text, isError) {
  $('status').textContent = text;
  $('status').classList.toggle('error', !!isError);
}

function newTag() {
  const tag = ++tagCount;
  tagStarted.set(tag, performance.now());
  return tag;
}

// ---- Parameter edits: one request in flight, the newest value per parameter waiting ----

const waiting = new Map();  // host index -> {value, tag}
let sending = false;
// Parameters edited here whose frame has not come back yet: a frame rendered
// before the edit reached the server must not put the old value back.
const pending = new Map();  // host index -> {tag, confirmed}

// ---- Undo and redo: each change of a parameter, a drag counting as one ----

const undone = [];      // {index, before, after} to redo
const done = [];        // to undo
let unsaved = false;

function remember(index, before, after) {
  const last = done[done.length - 1];
  if (last && last.index === index && performance.now() - last.at < 600) {
    last.after = after;  // the same drag or typing: one step
    last.at = performance.now();
  } else {
    done.push({ index, before, after, at: performance.now() });
  }
  undone.length = 0;
  markUnsaved(true);
}

function markUnsaved(on) {
  unsaved = on;
  $('unsaved').hidden = !on;
  document.title = `${on ? '\u25CF ' : ''}varnu preview`;
}

function step_history(from, to, field) {
  const change = from.pop();
  if (!change) return;
  to.push(change);
  const value = structuredClone(change[field]);
  preview.state.settings[String(change.index)] = value;
  preview.values[change.index] = value;
  controls.get(change.index)?.update(value);
  markKeyed(change.index);
  setParam(change.index, value);
  markUnsaved(true);
  drawKeys();
  drawOverlay();
}
const undo = () => step_history(done, undone, 'before');
const redo = () => step_history(undone, done, 'after');

function save() {
  return api('/api/save', {}).then(() => { markUnsaved(false); status('saved'); }).catch((e) => status(e.message, true));
}

// A change made here: remembered for undo (a parameter the project does not
// set goes back to the value the server last showed), then sent.
function edit(index, value) {
  const before = preview.state.settings[String(index)];
  remember(index, structuredClone(before === undefined ? serverValues[index] ?? null : before), structuredClone(value));
  preview.state.settings[String(index)] = value;
  setParam(index, value);
}

function setParam(index, value) {
  const tag = newTag();
  working(true);
  waiting.delete(index);    // keep the map's order: the newest edit goes last
  waiting.set(index, { value, tag });
  pending.set(index, { tag, confirmed: false });
  sendWaiting();
}

async function sendWaiting() {
  if (sending || waiting.size === 0) return;
  sending = true;
  const [index, { value, tag }] = waiting.entries().next().value;
  waiting.delete(index);
  try {
    await api('/api/set', { index, value, tag });
    controls.get(index)?.valid(true);
    const p = pending.get(index);
    if (p && p.tag === tag) p.confirmed = true;
  } catch (e) {
    controls.get(index)?.valid(false);
    if (pending.get(index)?.tag === tag) pending.delete(index);  // the server's value stands
    status(e.message, true);
  }
  sending = false;
  sendWaiting();
}

// A frame asked for and not come yet: after a moment the page says so,
// with a way to stop it.
let workingSince = 0;
function working(on) {
  if (on && !workingSince) workingSince = performance.now();
  if (!on) workingSince = 0;
}
setInterval(() => {
  const long = workingSince && performance.now() - workingSince > 400;
  $('working').hidden = !long;
  $('stop').hidden = !long;
  if (long) $('working').textContent = `rendering frame ${frame}\u2026 ${((performance.now() - workingSince) / 1000).toFixed(1)} s`;
}, 100);

function requestFrame(n, tag = ++tagCount) {
  working(true);
  const { first, last } = preview.state.frames;
  frame = Math.min(last, Math.max(first, n));
  showFrameNumber(frame);
  return api('/api/render', { frame, tag }).catch((e) => status(e.message, true));
}

// ---- Keys ----

function settingOf(index) { return preview.state.settings[String(index)]; }
function keysOf(index) {
  const s = settingOf(index);
  return s && typeof s === 'object' && !Array.isArray(s) && Array.isArray(s.keys) ? s.keys : null;
}

// A change to a keyed parameter sets the key at this frame, as in a host
// whose stopwatch is on; otherwise the value is the constant.
function changeValue(index, value) {
  const keys = keysOf(index);
  const next = keys ? { ...settingOf(index), keys: withKey(keys, frame, value) } : value;
  preview.values[index] = value;  // the value at this frame, until the server's frame says it
  edit(index, next);
  drawKeys();
}

// The keys with one at frame `at`: a key already there keeps its ease; a new
// one takes `ease` (none is the track's own, linear unless it says).
function withKey(keys, at, value, ease) {
  const old = keys.find((k) => k[0] === at);
  const out = keys.filter((k) => k !== old).map((k) => k.slice());
  const kept = old && old.length > 2 ? old[2] : ease;
  out.push(kept && kept !== 'linear' ? [at, value, kept] : [at, value]);
  out.sort((a, b) => a[0] - b[0]);
  return out;
}

function setKey() {
  if (selected === null) return;
  const keys = keysOf(selected) || [];
  const ease = $('interpolation').value;
  const old = keys.filter((k) => k[0] !== frame);  // setting a key again sets its ease too
  const next = { ...(keysOf(selected) ? settingOf(selected) : {}), keys: withKey(old, frame, preview.values[selected], ease) };
  edit(selected, next);
  markKeyed(selected);
  drawKeys();
}

function removeKey() {
  if (selected === null) return;
  const keys = keysOf(selected);
  if (!keys) return;
  const rest = keys.filter((k) => k[0] !== frame);
  const next = rest.length ? { ...settingOf(selected), keys: rest } : preview.values[selected];
  edit(selected, next);
  markKeyed(selected);
  drawKeys();
}

function markKeyed(index) {
  document.querySelector(`.control[data-index="${index}"]`)?.classList.toggle('keyed', !!keysOf(index));
}

function drawKeys() {
  const strip = $('keys');
  strip.replaceChildren();
  const keys = selected === null ? null : keysOf(selected);
  const { first, last } = preview.state.frames;
  for (const [at] of keys || []) {
    const mark = document.createElement('div');
    mark.className = 'key';
    mark.style.left = `${last > first ? ((at - first) / (last - first)) * 100 : 0}%`;
    mark.title = `key at frame ${at}`;
    mark.addEventListener('click', () => requestFrame(at));
    strip.append(mark);
  }
}

function select(index) {
  selected = index;
  document.querySelectorAll('.control').forEach((c) => c.classList.toggle('selected', Number(c.dataset.index) === index));
  const p = preview.state.params.find((q) => q.index === index);
  $('key-param').textContent = p ? shownName(p) : '(no parameter selected)';
  drawKeys();
}

// ---- Controls, made from the registered parameters ----

function numberField(p, onValue) {
  const field = document.createElement('input');
  field.type = 'number';
  field.step = p.kind === 'slider' ? '1' : 'any';
  if (p.valid) { field.min = p.valid[0]; field.max = p.valid[1]; }
  field.addEventListener('focus', () => dragging.add(p.index));
  field.addEventListener('blur', () => dragging.delete(p.index));
  field.addEventListener('change', () => {
    const v = Number(field.value);
    if (field.value === '' || !Number.isFinite(v)) return;
    onValue(p.kind === 'slider' ? Math.round(v) : v);
  });
  return field;
}

// The artist's label names a parameter where one was given.
const shownName = (p) => p.artist_label || p.name;

function makeControl(p) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.index = p.index;
  row.dataset.name = p.name;
  row.dataset.kind = p.kind;
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = shownName(p);
  name.title = `${p.artist_label ? `${p.artist_label}: ` : ''}${p.name} (id ${p.id}, ${p.kind}): click to show its keys`;
  name.addEventListener('click', () => select(p.index));
  const inputs = document.createElement('span');
  inputs.className = 'inputs';
  row.append(name, inputs);
  let update = () => {};
  const fields = [];

  switch (p.kind) {
    case 'float slider': case 'slider': case 'fixed slider': case 'angle': {
      const slider = document.createElement('input');
      if (p.slider) {
        slider.type = 'range';
        slider.min = p.slider[0]; slider.max = p.slider[1];
        slider.step = p.kind === 'slider' ? '1' : String((p.slider[1] - p.slider[0]) / 1000);
        slider.addEventListener('pointerdown', () => dragging.add(p.index));
        slider.addEventListener('pointerup', () => dragging.delete(p.index));
        slider.addEventListener('input', () => {
          const v = Number(slider.value);
          number.value = v;
          changeValue(p.index, v);
        });
        inputs.append(slider);
      }
      const number = numberField(p, (v) => { if (p.slider) slider.value = v; changeValue(p.index, v); });
      inputs.append(number);
      fields.push(number);
      update = (v) => { number.value = p.kind === 'slider' ? v : Number(v.toFixed(4)); if (p.slider) slider.value = v; };
      break;
    }
    case 'checkbox': {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.addEventListener('change', () => changeValue(p.index, box.checked));
      const label = document.createElement('span');
      label.textContent = p.label || '';
      inputs.append(box, label);
      fields.push(box);
      update = (v) => { box.checked = !!v; };
      break;
    }
    case 'popup': {
      const menu = document.createElement('select');
      p.choices.forEach((c, i) => menu.append(new Option(c, String(i + 1))));
      menu.addEventListener('change', () => changeValue(p.index, Number(menu.value)));
      inputs.append(menu);
      fields.push(menu);
      update = (v) => { menu.value = String(v); };
      break;
    }
    case 'color': {
      const picker = document.createElement('input');
      picker.type = 'color';
      picker.addEventListener('input', () => changeValue(p.index, picker.value));
      inputs.append(picker);
      fields.push(picker);
      update = (v) => { picker.value = v; };
      break;
    }
    case 'point': {
      const x = numberField(p, (v) => changeValue(p.index, [v, Number(y.value)]));
      const y = numberField(p, (v) => changeValue(p.index, [Number(x.value), v]));
      x.dataset.axis = 'x'; y.dataset.axis = 'y';
      inputs.append(x, y);
      fields.push(x, y);
      update = (v) => { x.value = round2(v[0]); y.value = round2(v[1]); };
      break;
    }
    case 'path': {
      const toggle = document.createElement('button');
      const note = document.createElement('span');
      // A constant: a mask, or none (keys are set with the key buttons).
      toggle.addEventListener('click', () => {
        const mask = preview.values[p.index] ? null : defaultMask();
        edit(p.index, mask);
        preview.values[p.index] = mask;
        markKeyed(p.index);
        refreshPath();
        drawOverlay();
      });
      const refreshPath = () => {
        const mask = preview.values[p.index];
        toggle.textContent = mask ? 'remove mask' : 'add mask';
        note.textContent = mask ? `${mask.vertices.length} vertices` : 'none';
      };
      inputs.append(toggle, note);
      update = refreshPath;
      refreshPath();
      break;
    }
    default: {
      const note = document.createElement('span');
      note.textContent = p.kind === 'layer' ? 'the input or --layer' : '';
      inputs.append(note);
    }
  }
  controls.set(p.index, {
    update,
    valid: (ok) => fields.forEach((f) => f.classList.toggle('invalid', !ok)),
  });
  return row;
}

function round2(v) { return Math.round(v * 100) / 100; }

// The input and the layers, picked from the images in the project file's
// folder (the server offers them and takes no other name).
async function buildMedia(set) {
  const list = await api('/api/media');
  const media = preview.state.media;
  if (!list.folder) {
    set.append('started without a project file: nothing to pick from');
    return;
  }
  const relative = (p) => (p && p.startsWith(`${list.folder}/`) ? p.slice(list.folder.length + 1) : p);
  [-1, 0, 1, 2, 3].forEach((slot) => {
    const row = document.createElement('div');
    row.className = 'media';
    row.dataset.slot = slot;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = slot < 0 ? 'input' : `layer ${slot}`;
    const menu = document.createElement('select');
    menu.append(new Option(slot < 0 ? '(test card)' : '(the input)', ''));
    for (const f of list.files) menu.append(new Option(f, f));
    const now = relative(slot < 0 ? media.input : media.layers[slot]);
    if (now && !list.files.includes(now)) menu.append(new Option(now, now));
    menu.value = now || '';
    menu.addEventListener('change', () => api('/api/media', { slot, file: menu.value || null, tag: newTag() })
      .then(async () => { applyState(await api('/api/state')); markUnsaved(true); })
      .catch((e) => { status(e.message, true); menu.value = now || ''; }));
    row.append(name, menu);
    set.append(row);
  });
}

function buildControls() {
  const root = $('controls');
  root.replaceChildren();
  controls.clear();
  const media = document.createElement('fieldset');
  const legend = document.createElement('legend');
  legend.textContent = 'media';
  media.append(legend);
  root.append(media);
  buildMedia(media).catch((e) => status(e.message, true));
  const stack = [root];
  for (const p of preview.state.params) {
    if (p.kind === 'group start') {
      const set = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = p.name;
      set.append(legend);
      stack[stack.length - 1].append(set);
      stack.push(set);
    } else if (p.kind === 'group end') {
      if (stack.length > 1) stack.pop();
    } else {
      stack[stack.length - 1].append(makeControl(p));
      markKeyed(p.index);
    }
  }
}

const serverValues = {};  // host index -> value in the newest frame event
function showValues(values, tag) {
  for (const [key, value] of Object.entries(values)) {
    const index = Number(key);
    serverValues[index] = value;
    const p = pending.get(index);
    if (p) {
      if (!p.confirmed || tag < p.tag) continue;  // rendered before this page's edit
      pending.delete(index);
    }
    preview.values[index] = value;
    if (!dragging.has(index)) controls.get(index)?.update(value);
  }
  drawOverlay();
}

// ---- The viewer ----

const canvas = $('frame');
const context = canvas.getContext('2d');

function scale() {  // screen pixels per full-resolution pixel
  const ds = preview.state.downsample;
  return canvas.clientWidth / canvas.width / ds;
}

// Screen pixels per frame pixel: fitted to the viewer, or a zoom chosen in
// the menu or with the wheel (which keeps the point under the pointer).
let zoom = 0;  // 0: fit
function fit() {
  const choice = $('zoom').value;
  if (choice !== 'custom') zoom = choice === 'fit' ? 0 : Number(choice);
  $('viewer').classList.toggle('actual', zoom !== 0);
  if (zoom === 0) {
    const box = $('viewer').getBoundingClientRect();
    const k = Math.min((box.width - 16) / canvas.width, (box.height - 16) / canvas.height);
    canvas.style.width = `${Math.max(1, Math.floor(canvas.width * k))}px`;
  } else {
    canvas.style.width = `${Math.max(1, Math.round(canvas.width * zoom))}px`;
  }
  drawOverlay();
}

function zoomAt(factor, clientX, clientY) {
  const viewer = $('viewer');
  const box = canvas.getBoundingClientRect();
  const current = box.width / canvas.width;
  const next = Math.min(32, Math.max(1 / 16, current * factor));
  const fx = (clientX - box.left) / current, fy = (clientY - box.top) / current;  // frame pixel under the pointer
  zoom = next;
  const menu = $('zoom');
  const match = [...menu.options].find((o) => Number(o.value) === next);
  if (match) menu.value = match.value;
  else { menu.querySelector('option[value=custom]').textContent = `${Math.round(next * 100)}%`; menu.value = 'custom'; }
  fit();
  const after = canvas.getBoundingClientRect();
  viewer.scrollLeft += after.left + fx * next - clientX;
  viewer.scrollTop += after.top + fy * next - clientY;
}

function wireViewer() {
  const viewer = $('viewer');
  viewer.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoomAt(e.deltaY < 0 ? 1.25 : 0.8, e.clientX, e.clientY);
  }, { passive: false });
  // Dragging the frame (not a handle) pans it.
  viewer.addEventListener('pointerdown', (e) => {
    if (e.target.closest('.handle, .mask, button') || (e.button !== 0 && e.button !== 1)) return;
    e.preventDefault();
    const from = { x: e.clientX, y: e.clientY, left: viewer.scrollLeft, top: viewer.scrollTop };
    viewer.setPointerCapture(e.pointerId);
    const move = (m) => {
      viewer.scrollLeft = from.left - (m.clientX - from.x);
      viewer.scrollTop = from.top - (m.clientY - from.y);
    };
    const up = () => {
      viewer.removeEventListener('pointermove', move);
      viewer.removeEventListener('pointerup', up);
    };
    viewer.addEventListener('pointermove', move);
    viewer.addEventListener('pointerup', up);
  });
}

async function showFrame(event) {
  const started = performance.now();
  const res = await fetch(`/api/frame?format=${format}`);
  if (!res.ok) return;
  const number = Number(res.headers.get('X-Frame-Number'));
  const width = Number(res.headers.get('X-Frame-Width'));
  const height = Number(res.headers.get('X-Frame-Height'));
  const encode = Number(/dur=([0-9.]+)/.exec(res.headers.get('Server-Timing') || '')?.[1] || 0);
  const body = await res.arrayBuffer();
  const fetched = performance.now();
  if (preview.shown && number <= preview.shown.number) return;  // a newer one is on screen
  let image;
  if (format === 'png') image = await createImageBitmap(new Blob([body], { type: 'image/png' }));
  else image = new ImageData(new Uint8ClampedArray(body), width, height);
  const decoded = performance.now();
  if (preview.shown && number <= preview.shown.number) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    fit();
  }
  if (format === 'png') context.drawImage(image, 0, 0);
  else context.putImageData(image, 0, 0);
  const drawn = performance.now();
  const shownEvent = number === event.number ? event : { ...event, number };
  preview.shown = shownEvent;
  const t0 = tagStarted.get(event.tag);
  for (const t of tagStarted.keys()) if (t <= event.tag) tagStarted.delete(t);  // superseded ones too
  if (t0 !== undefined) {
    preview.timings.push({
      total: drawn - t0, render: event.render_ms, encode,
      fetch: fetched - started, decode: drawn - fetched,
      toEvent: event.arrived - t0, bytes: body.byteLength,
    });
  }
}

function showConsole(event) {
  const out = document.createElement('span');
  out.className = 'stdout';
  out.textContent = event.stdout;
  const err = document.createElement('span');
  err.className = 'stderr';
  err.textContent = event.stderr;
  $('console-text').replaceChildren(out, err);
  scrollConsole();
}

// The end of a traceback is the line that matters: the panel follows it.
function scrollConsole() {
  const panel = $('console');
  panel.scrollTop = panel.scrollHeight;
}

function showProblem(message) {
  const line = document.createElement('span');
  line.className = 'problem';
  line.textContent = `${message}\n`;
  $('console-text').append(line);
  scrollConsole();
  status(message, true);
}

async function onFrame(event) {
  event.arrived = performance.now();
  working(false);
  preview.lastEvent = event;
  showConsole(event);
  showValues(event.values, event.tag);
  $('render-time').textContent = `render ${event.render_ms.toFixed(1)} ms`;
  $('stale').hidden = !event.failed || !preview.shown;
  if (!event.failed || !preview.shown) await showFrame(event);
  if (event !== preview.lastEvent) return;  // a newer frame came meanwhile
  if (event.failed) status(`frame ${event.frame}: the script failed`, true);
  else if ($('status').classList.contains('error')) status('');
  if (event.frame === frame || playing) showFrameNumber(event.frame);
  if (playing && event.frame === frame) {
    if ($('play-mode').value === 'realtime') return playOn();
    const { first, last } = preview.state.frames;
    if (frame < last) requestFrame(frame + 1);
    else if ($('loop').checked) requestFrame(first);
    else setPlaying(false);
  }
}

// ---- Real-time playback: the frame due at the project's rate, frames
// that are late skipped and counted ----

const clock = { start: 0, from: 0, dropped: 0, timer: 0 };

function playOn() {
  const { first, last } = preview.state.frames;
  const due = (n) => clock.start + ((n - clock.from) / preview.state.rate) * 1000;
  const now = performance.now();
  if (now < due(frame + 1)) {  // early: wait for the next frame's time
    clock.timer = setTimeout(() => { if (playing) playOn(); }, due(frame + 1) - now);
    return;
  }
  let next = clock.from + Math.floor(((now - clock.start) / 1000) * preview.state.rate);
  if (next > last) {
    if (!$('loop').checked) { setPlaying(false); return; }
    clock.start = now;
    clock.from = first;
    next = first;
  } else {
    clock.dropped += Math.max(0, next - frame - 1);
  }
  $('dropped').textContent = clock.dropped ? `${clock.dropped} frames dropped` : '';
  requestFrame(next);
}

function showFrameNumber(n) {
  $('scrub').value = n;
  $('frame-number').value = n;
  const rate = preview.state.rate;
  $('time').textContent = `${(n / rate).toFixed(3)} s`;
}

// ---- Handles over the viewer: points, and mask vertices ----

const svgNS = 'http://www.w3.org/2000/svg';
const overlay = $('overlay');

function svg(kind, attributes) {
  const el = document.createElementNS(svgNS, kind);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  return el;
}

function defaultMask() {
  const [w, h] = preview.state.size;
  return { closed: true, vertices: [[w * 0.3, h * 0.3], [w * 0.7, h * 0.3], [w * 0.7, h * 0.7], [w * 0.3, h * 0.7]] };
}

function vertexXY(v) { return Array.isArray(v) ? v : [v.x, v.y]; }
function movedVertex(v, x, y) {
  if (Array.isArray(v)) return [x, y];
  const dx = x - v.x, dy = y - v.y;
  return { ...v, x, y, in: [v.in[0] + dx, v.in[1] + dy], out: [v.out[0] + dx, v.out[1] + dy] };
}

// Full-resolution pixels of a pointer event on the viewer.
function toLayer(e) {
  const box = canvas.getBoundingClientRect();
  const k = scale();
  return [(e.clientX - box.left) / k, (e.clientY - box.top) / k];
}

function dragHandle(el, index, onMove) {
  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    el.setPointerCapture(e.pointerId);
    dragging.add(index);
    draggingHandle = true;
    const move = (m) => onMove(toLayer(m));
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      dragging.delete(index);
      draggingHandle = false;
      drawOverlay();
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
  });
}

function drawOverlay() {
  if (!preview.state || draggingHandle) return;
  overlay.replaceChildren();
  const k = scale();
  for (const p of preview.state.params) {
    if (p.kind === 'path') drawMask(p, k);
  }
  if (!$('handles').checked) return;
  for (const p of preview.state.params) {
    if (p.kind !== 'point' || !pointInUse(p)) continue;
    const v = preview.values[p.index];
    if (!v) continue;
    const dot = svg('circle', { cx: v[0] * k, cy: v[1] * k, r: 7, class: 'handle', 'data-index': p.index });
    dot.append(svg('title', {}));
    dot.firstChild.textContent = shownName(p);
    dragHandle(dot, p.index, ([x, y]) => {
      preview.values[p.index] = [x, y];
      controls.get(p.index)?.update([x, y]);
      dot.setAttribute('cx', x * k);
      dot.setAttribute('cy', y * k);
      changeValue(p.index, [x, y]);
    });
    const label = svg('text', { x: v[0] * k + 9, y: v[1] * k - 9, class: 'label' });
    label.textContent = shownName(p);
    overlay.append(dot, label);
  }
}

// A point named after a checkbox ("stdout", "stamp params point") places
// what that switch shows: its handle is there only while the switch is on.
function pointInUse(p) {
  const owner = preview.state.params.find((q) => q.kind === 'checkbox' && (p.name === q.name || p.name.startsWith(`${q.name} `)));
  return !owner || !!preview.values[owner.index];
}

function drawMask(p, k) {
  const mask = preview.values[p.index];
  if (!mask || !Array.isArray(mask.vertices)) return;
  const points = () => mask.vertices.map((v) => vertexXY(v).map((c) => c * k).join(',')).join(' ');
  const shape = svg(mask.closed === false ? 'polyline' : 'polygon', { points: points(), class: 'mask', 'data-index': p.index });
  shape.append(svg('title', {}));
  shape.firstChild.textContent = `${shownName(p)}: double-click to add a vertex`;
  // A double-click adds a vertex on the nearest edge.
  shape.addEventListener('dblclick', (e) => {
    const [x, y] = toLayer(e);
    const n = mask.vertices.length;
    let best = 0, bestDistance = Infinity;
    for (let i = 0; i < n; ++i) {
      const d = segmentDistance([x, y], vertexXY(mask.vertices[i]), vertexXY(mask.vertices[(i + 1) % n]));
      if (d < bestDistance) { bestDistance = d; best = i; }
    }
    mask.vertices.splice(best + 1, 0, [x, y]);
    changeValue(p.index, mask);
    drawOverlay();
  });
  overlay.append(shape);
  mask.vertices.forEach((v, i) => {
    const [x, y] = vertexXY(v);
    const dot = svg('circle', { cx: x * k, cy: y * k, r: 6, class: 'handle vertex', 'data-index': p.index, 'data-vertex': i });
    dot.append(svg('title', {}));
    dot.firstChild.textContent = `${shownName(p)} vertex ${i}: drag; right-click to remove`;
    dragHandle(dot, p.index, ([nx, ny]) => {
      mask.vertices[i] = movedVertex(mask.vertices[i], nx, ny);
      dot.setAttribute('cx', nx * k);
      dot.setAttribute('cy', ny * k);
      shape.setAttribute('points', points());
      changeValue(p.index, mask);
    });
    dot.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      if (mask.vertices.length <= 1) return;
      mask.vertices.splice(i, 1);
      changeValue(p.index, mask);
      drawOverlay();
    });
    overlay.append(dot);
  });
}

function segmentDistance([px, py], [ax, ay], [bx, by]) {
  const dx = bx - ax, dy = by - ay;
  const t = dx || dy ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))) : 0;
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

// ---- Transport ----

function setPlaying(on) {
  playing = on;
  clearTimeout(clock.timer);
  $('play').textContent = on ? 'pause' : 'play';
  if (!on) return;
  const start = frame >= preview.state.frames.last && $('loop').checked ? preview.state.frames.first : frame + 1;
  Object.assign(clock, { start: performance.now(), from: start, dropped: 0 });
  $('dropped').textContent = '';
  requestFrame(start);
}

function step(by) { setPlaying(false); requestFrame(frame + by); }

function wireTransport() {
  $('scrub').addEventListener('input', () => { setPlaying(false); requestFrame(Number($('scrub').value)); });
  $('frame-number').addEventListener('change', () => requestFrame(Math.round(Number($('frame-number').value))));
  $('back').addEventListener('click', () => step(-1));
  $('forward').addEventListener('click', () => step(1));
  $('first').addEventListener('click', () => { setPlaying(false); requestFrame(preview.state.frames.first); });
  $('last').addEventListener('click', () => { setPlaying(false); requestFrame(preview.state.frames.last); });
  $('play').addEventListener('click', () => setPlaying(!playing));
  $('set-key').addEventListener('click', setKey);
  $('remove-key').addEventListener('click', removeKey);
  document.addEventListener('keydown', (e) => {
    // Undo, redo and save work wherever the focus is, as in an editor.
    if ((e.ctrlKey || e.metaKey) && !e.altKey) {
      const key = e.key.toLowerCase();
      if (key === 'z' && !e.shiftKey) undo();
      else if ((key === 'z' && e.shiftKey) || key === 'y') redo();
      else if (key === 's') { if (preview.state.can_save) save(); }
      else return;
      e.preventDefault();
      return;
    }
    const t = e.target;
    if (t instanceof HTMLInputElement && t.type !== 'range' && t.type !== 'checkbox') return;
    if (t instanceof HTMLSelectElement) return;
    if (e.key === 'ArrowLeft') step(-1);
    else if (e.key === 'ArrowRight') step(1);
    else if (e.key === 'Home') { setPlaying(false); requestFrame(preview.state.frames.first); }
    else if (e.key === 'End') { setPlaying(false); requestFrame(preview.state.frames.last); }
    else if (e.key === ' ') setPlaying(!playing);
    else return;
    e.preventDefault();
  });
  const options = () => api('/api/options', { downsample: Number($('downsample').value), quality: $('quality').value, tag: newTag() })
    .then(() => { preview.state.downsample = Number($('downsample').value); })
    .catch((e) => status(e.message, true));
  $('downsample').addEventListener('change', options);
  $('quality').addEventListener('change', options);
  $('zoom').addEventListener('change', fit);
  window.addEventListener('resize', fit);
  $('reset').addEventListener('click', () =>
    api('/api/reset', { tag: ++tagCount }).then(() => status('the instance has a new interpreter')).catch((e) => status(e.message, true)));
  $('save').addEventListener('click', save);
  $('stop').addEventListener('click', () =>
    api('/api/stop', {}).catch((e) => status(e.message, true)));
  $('handles').addEventListener('change', drawOverlay);
  // Leaving with unsaved changes asks first.
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

function applyState(state) {
  preview.state = state;
  const { first, last } = state.frames;
  $('scrub').min = first;
  $('scrub').max = last;
  $('frame-number').min = first;
  $('frame-number').max = last;
  $('project').textContent = state.project;
  $('downsample').replaceChildren(...[1, 2, 3, 4, 8].map((d) => new Option(`1/${d}`, String(d))));
  $('downsample').value = String(state.downsample);
  $('quality').value = state.quality;
  $('interpolation').replaceChildren(...state.interpolations.map((i) => new Option(i)));
  $('interpolation').disabled = state.interpolations.length < 2;
  $('save').disabled = !state.can_save;
  if (!state.can_save) $('save').title = 'started without a project file: nothing to save to';
  buildControls();
  if (selected === null) {
    const keyed = state.params.find((p) => keysOf(p.index));
    if (keyed) selected = keyed.index;
  }
  select(selected);
}

// The server's pushes, through the one stream this browser's tabs share
// (events_worker.js), or a stream of this tab's own where there are no shared workers.
function listen(handlers) {
  if (window.SharedWorker) {
    const worker = new SharedWorker('events_worker.js');
    worker.port.onmessage = (m) => handlers[m.data.type]?.(m.data.data);
    worker.port.start();
    addEventListener('pagehide', () => worker.port.postMessage('close'));
    return;
  }
  const events = new EventSource('/api/events');
  for (const type of ['frame', 'state', 'problem']) events.addEventListener(type, (e) => handlers[type](e.data));
  events.addEventListener('open', () => handlers.open());
  events.addEventListener('error', () => handlers.error());
}

async function start() {
  wireTransport();
  wireViewer();
  applyState(await api('/api/state'));
  frame = preview.state.frame;
  let opened;
  const open = new Promise((resolve) => { opened = resolve; });
  listen({
    frame: (data) => onFrame(JSON.parse(data)),
    state: (data) => {
      applyState(JSON.parse(data));
      status('the project file changed on disk: reloaded');
    },
    problem: (data) => showProblem(JSON.parse(data).message),
    error: () => status('connection to the renderer lost; retrying', true),
    open: () => opened(),
  });
  await open;
  await requestFrame(frame);
  preview.ready = true;
}

start().catch((e) => status(e.message, true));
