// The preview page in a real browser, used as an artist uses it.
//   node preview_test.mjs CHECK --render EXE --plugin SO --scripts DIR --modules DIR [--chromium PATH]
// Each check starts its own renderer (over a small project in a temporary
// folder, with a script of its own number in the test effect's script
// folder) and its own headless chromium. Exit 0 passed, 1 failed, 77 skipped
// (only when chromium cannot start).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const args = parseArgs(process.argv.slice(2));
let puppeteer;
try {
  puppeteer = createRequire(path.join(args.modules, 'x.js'))('puppeteer-core');
} catch (e) {
  console.log(`FAILED: puppeteer-core is not in ${args.modules}; scripts/setup installs it (${e.message.split('\n')[0]})`);
  process.exit(1);
}

function parseArgs(list) {
  const out = { check: list[0], chromium: '/usr/bin/chromium' };
  for (let i = 1; i < list.length; i += 2) out[list[i].replace(/^--/, '')] = list[i + 1];
  return out;
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

// Draws what the checks read back: the top-left square's red is float 0,
// the top-right square's red the frame number, a white square at point 0;
// prints the mask it receives.
const SCRIPT = `
def vrpy_main(x):
    ctx = x.layer_out_context
    ctx.set_source_rgb(0, 0, 0)
    ctx.paint()
    v = max(0.0, min(1.0, x.floats[0] / 100.0))
    ctx.set_source_rgb(v, 0.5, 0)
    ctx.rectangle(0, 0, 40, 40)
    ctx.fill()
    ctx.set_source_rgb(x.frame / 255.0, 0, 1)
    ctx.rectangle(x.width - 40, 0, 40, 40)
    ctx.fill()
    px, py = x.points[0].xy
    ctx.set_source_rgb(1, 1, 1)
    ctx.rectangle(px - 8, py - 8, 16, 16)
    ctx.fill()
    print("mask", " ".join("%.0f,%.0f" % (p.x, p.y) for p in x.paths[0].path_points))
`;

// One script number per check, so that checks running side by side never
// share a script file.
const CHECKS = {
  'every-parameter-has-a-control': [20, everyParameterHasAControl],
  'float-slider-changes-the-frame': [21, floatSliderChangesTheFrame],
  'dragging-point-0-moves-the-drawing': [22, draggingPoint0],
  'dragging-a-mask-vertex-changes-the-mask': [23, draggingAMaskVertex],
  'script-edit-updates-without-reload': [24, scriptEditUpdates],
  'script-error-keeps-the-last-good-frame': [25, scriptErrorKeepsLastGoodFrame],
  'scrubbing-shows-the-frame': [26, scrubbingShowsTheFrame],
  'save-renders-the-same-frame': [27, saveRendersTheSameFrame],
  'requests-without-the-token-are-refused': [28, requestsWithoutTheTokenAreRefused],
  'keys-set-and-removed-on-the-timeline': [29, keysSetAndRemoved],
  'another-site-cannot-change-or-save': [30, anotherSiteCannotChangeOrSave],
  'eight-tabs-all-show-a-change': [31, eightTabsAllShowAChange],
  'console-follows-a-long-traceback': [32, consoleFollowsALongTraceback],
  'undo-redo-and-save-by-keys': [33, undoRedoAndSaveByKeys],
  'a-long-frame-shows-work-and-stops': [34, aLongFrameShowsWorkAndStops,
    SCRIPT.replace('def vrpy_main(x):', 'import select\ndef vrpy_main(x):\n    if x.floats[1] == 1:\n        select.select([], [], [])'),
    { frame_time_limit: 0 }],
  'handles-only-for-points-in-use': [35, handlesOnlyForPointsInUse],
  // A slow rate leaves a frame time to spare on a loaded machine.
  'real-time-playback-keeps-the-rate': [36, realTimePlaybackKeepsTheRate, SCRIPT, { rate: 8 }],
  'zoom-and-pan': [37, zoomAndPan],
  'pick-the-input-and-a-layer': [38, pickTheInputAndALayer],
  'labels-name-the-controls': [39, labelsNameTheControls, SCRIPT, { labels: { 'float 0': 'speed', 'point 0': 'emitter' } }],
};

// ---- Fixture: a project, a renderer serving it, a browser on the page ----

async function startPreview(number, script_text = SCRIPT, extra = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnu-preview-'));
  const script = path.join(args.scripts, `vrpy${String(number).padStart(2, '0')}.py`);
  fs.writeFileSync(script, script_text);
  const project = path.join(folder, 'shot.json');
  fs.writeFileSync(project, JSON.stringify({
    plugin: args.plugin,
    test_card: { width: 320, height: 180 },
    frames: { first: 0, last: 9 },
    script: { folder: 1, file: number },
    params: { 82: false, 84: false, 'point 0': [160, 90] },
    output: { folder: path.join(folder, 'out') },
    ...extra,
  }, null, 2));
  const server = spawn(args.render, [project, '--preview'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  server.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no preview line in 20 s; stderr: ${stderr}`)), 20000);
    server.stdout.on('data', (d) => {
      out += d;
      const m = /preview at (\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    server.on('exit', (code) => reject(new Error(`renderer ended with ${code}: ${stderr}`)));
  });
  return { folder, script, project, server, url, stderr: () => stderr };
}

async function launchBrowser() {
  try {
    return await puppeteer.launch({
      executablePath: args.chromium,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    });
  } catch (e) {
    console.log(`SKIPPED: chromium cannot start (${args.chromium}): ${e.message.split('\n')[0]}`);
    process.exit(77);
  }
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForFunction(() => window.preview?.ready && window.preview.shown, { timeout: 20000 });
  return page;
}

const shownNumber = (page) => page.evaluate(() => window.preview.shown.number);

// Waits for a frame newer than `after` whose pixel at (x, y) passes `test`.
async function waitForPixel(page, after, x, y, test, what) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const [number, pixel] = await page.evaluate((px, py) => {
      const c = document.getElementById('frame');
      return [window.preview.shown.number, Array.from(c.getContext('2d').getImageData(px, py, 1, 1).data)];
    }, x, y);
    if (number > after && test(pixel)) return pixel;
    if (Date.now() > deadline) throw new Error(`${what}: pixel (${x}, ${y}) is ${pixel} on frame ${number}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const pixelAt = (page, x, y) => page.evaluate((px, py) =>
  Array.from(document.getElementById('frame').getContext('2d').getImageData(px, py, 1, 1).data), x, y);

// Screen position of a frame pixel.
async function screenOf(page, x, y) {
  return page.evaluate((px, py) => {
    const c = document.getElementById('frame');
    const box = c.getBoundingClientRect();
    const k = box.width / c.width;
    return [box.left + px * k, box.top + py * k];
  }, x, y);
}

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  for (let i = 1; i <= 5; ++i)
    await page.mouse.move(from[0] + (to[0] - from[0]) * i / 5, from[1] + (to[1] - from[1]) * i / 5);
  await page.mouse.up();
}

// ---- Checks ----

async function everyParameterHasAControl(t) {
  const table = execFileSync(args.render, ['--list-params', '--plugin', args.plugin], { encoding: 'utf8' });
  const rows = table.trim().split('\n').slice(1).map((line) => line.split(/\s{2,}/));
  const wanted = rows.filter((r) => r[2] !== 'group start' && r[2] !== 'group end');
  assert(wanted.length > 30, `--list-params lists only ${wanted.length} parameters`);
  const shown = await t.page.evaluate(() => Array.from(document.querySelectorAll('.control'),
    (c) => [c.dataset.index, c.dataset.kind, c.dataset.name, c.closest('fieldset')?.querySelector('legend').textContent || '']));
  for (const [index, , kind, name] of wanted) {
    const control = shown.find((c) => c[0] === index);
    assert(control, `parameter ${index} "${name}" has no control`);
    assert(control[1] === kind && control[2] === name, `control ${index} is ${control} for ${kind} "${name}"`);
  }
  assert(shown.length === wanted.length, `${shown.length} controls for ${wanted.length} parameters`);
  // Grouped as the plug-in groups them: the float sliders sit in "params".
  assert(shown.find((c) => c[2] === 'float 0')[3] === 'params', 'float 0 is not in the params group');
  // Each kind gets its own kind of input.
  const inputs = await t.page.evaluate(() => ({
    color: document.querySelector('.control[data-kind="color"] input[type=color]') !== null,
    popup: document.querySelector('.control[data-kind="popup"] select') !== null,
    checkbox: document.querySelector('.control[data-kind="checkbox"] input[type=checkbox]') !== null,
    slider: document.querySelector('.control[data-name="float 0"] input[type=range]')?.max,
    number: document.querySelector('.control[data-name="float 0"] input[type=number]')?.max,
  }));
  assert(inputs.color && inputs.popup && inputs.checkbox, `inputs: ${JSON.stringify(inputs)}`);
  assert(inputs.slider === '100' && Number(inputs.number) === 1e9,
    `float 0: slider to ${inputs.slider}, number field to ${inputs.number}`);
}

async function floatSliderChangesTheFrame(t) {
  const before = await pixelAt(t.page, 5, 5);
  assert(before[0] === 0, `float 0 starts at 0, but the square's red is ${before[0]}`);
  const after = await shownNumber(t.page);
  const slider = await t.page.$('.control[data-name="float 0"] input[type=range]');
  const box = await slider.boundingBox();
  await t.page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);  // near the slider's end: 100
  const pixel = await waitForPixel(t.page, after, 5, 5, (p) => p[0] > 200, 'float 0 at its slider end');
  const field = await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => Number(f.value));
  assert(field > 90, `the number field shows ${field}, the frame red ${pixel[0]}`);
  // The number field takes values beyond the slider's range.
  const next = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '50';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, next, 5, 5, (p) => Math.abs(p[0] - 128) <= 2, 'float 0 typed as 50');
}

async function draggingPoint0(t) {
  const white = (p) => p[0] === 255 && p[1] === 255 && p[2] === 255;
  assert(white(await pixelAt(t.page, 160, 90)), 'point 0 does not start drawn at (160, 90)');
  const index = await t.page.$eval('.control[data-name="point 0"]', (c) => c.dataset.index);
  const handle = await t.page.$(`#overlay circle.handle[data-index="${index}"]`);
  assert(handle, 'point 0 has no handle on the viewer');
  const after = await shownNumber(t.page);
  await drag(t.page, await screenOf(t.page, 160, 90), await screenOf(t.page, 100, 120));
  await waitForPixel(t.page, after, 100, 120, white, 'the square at the dragged point');
  assert(!white(await pixelAt(t.page, 160, 90)), 'the square is still at the old point');
  const fields = await t.page.$$eval('.control[data-name="point 0"] input[type=number]', (f) => f.map((i) => Number(i.value)));
  assert(Math.abs(fields[0] - 100) <= 2 && Math.abs(fields[1] - 120) <= 2, `point 0 fields show ${fields}`);
}

async function draggingAMaskVertex(t) {
  await t.page.click('.control[data-name="path 0"] button');  // add mask: a rectangle over the middle
  await t.page.waitForFunction(() => /mask 96,54 224,54 224,126 96,126/.test(document.getElementById('console-text').textContent),
    { timeout: 10000 });
  const vertex = await t.page.$('#overlay circle.vertex[data-vertex="0"]');
  assert(vertex, 'the mask has no vertex handles');
  await drag(t.page, await screenOf(t.page, 96, 54), await screenOf(t.page, 40, 150));
  await t.page.waitForFunction(() => /mask 4\d,1[45]\d 224,54 /.test(document.getElementById('console-text').textContent),
    { timeout: 10000 }).catch(async () => {
    throw new Error(`the script received: ${await t.page.$eval('#console-text', (c) => c.textContent)}`);
  });
}

async function scriptEditUpdates(t) {
  await t.page.evaluate(() => { window.notReloaded = true; });
  const after = await shownNumber(t.page);
  fs.writeFileSync(t.script, SCRIPT.replace('ctx.set_source_rgb(0, 0, 0)\n    ctx.paint()',
    'ctx.set_source_rgb(0, 0, 0)\n    ctx.paint()\n    ctx.set_source_rgb(0, 1, 0)\n    ctx.rectangle(100, 150, 20, 20)\n    ctx.fill()'));
  await waitForPixel(t.page, after, 110, 160, (p) => p[1] === 255 && p[0] === 0, 'the edited script');
  // The project file edited on disk: the frame and the controls follow.
  const next = await shownNumber(t.page);
  const project = JSON.parse(fs.readFileSync(t.project, 'utf8'));
  project.params['float 0'] = 100;
  fs.writeFileSync(t.project, JSON.stringify(project));
  await waitForPixel(t.page, next, 5, 5, (p) => p[0] === 255, 'float 0 from the edited project file');
  await t.page.waitForFunction(() =>
    document.querySelector('.control[data-name="float 0"] input[type=number]').value === '100', { timeout: 10000 });
  assert(await t.page.evaluate(() => window.notReloaded === true), 'the page was reloaded');
}

async function scriptErrorKeepsLastGoodFrame(t) {
  const good = await pixelAt(t.page, 160, 90);
  const after = await t.page.evaluate(() => window.preview.lastEvent.number);
  // Written in place of the script, as an editor saving by rename would.
  const temporary = `${t.script}.tmp`;
  fs.writeFileSync(temporary, SCRIPT.replace('    px, py', '    raise ValueError("broken on purpose")\n    px, py'));
  fs.renameSync(temporary, t.script);
  await t.page.waitForFunction((n) => window.preview.lastEvent.number > n && window.preview.lastEvent.failed,
    { timeout: 10000 }, after);
  const panel = await t.page.$eval('#console-text .stderr', (e) => e.textContent);
  assert(/Traceback \(most recent call last\)/.test(panel) && /ValueError: broken on purpose/.test(panel),
    `the console panel's stderr shows: ${panel}`);
  assert(await t.page.$eval('#stale', (e) => !e.hidden), 'no marker that the frame shown is an old one');
  const still = await pixelAt(t.page, 160, 90);
  assert(still.join() === good.join(), `the last good frame is gone: ${still} instead of ${good}`);
}

async function scrubbingShowsTheFrame(t) {
  const frameRed = (n) => (p) => Math.abs(p[0] - n) <= 1 && p[2] === 255;
  let after = await shownNumber(t.page);
  await t.page.$eval('#scrub', (s) => {
    s.value = '7';
    s.dispatchEvent(new Event('input'));
  });
  await waitForPixel(t.page, after, 315, 5, frameRed(7), 'frame 7 after scrubbing');
  assert(await t.page.$eval('#frame-number', (f) => f.value) === '7', 'the frame number does not say 7');
  after = await shownNumber(t.page);
  await t.page.focus('#scrub');
  await t.page.keyboard.press('ArrowLeft');
  await waitForPixel(t.page, after, 315, 5, frameRed(6), 'frame 6 after the left arrow');
}

async function saveRendersTheSameFrame(t) {
  let after = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '25';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, after, 5, 5, (p) => Math.abs(p[0] - 64) <= 1, 'float 0 as 25');
  after = await shownNumber(t.page);
  await t.page.$eval('#scrub', (s) => { s.value = '4'; s.dispatchEvent(new Event('input')); });
  await waitForPixel(t.page, after, 315, 5, (p) => p[0] === 4, 'frame 4');
  await t.page.click('#save');
  await t.page.waitForFunction(() => document.getElementById('status').textContent === 'saved', { timeout: 10000 });

  const saved = JSON.parse(fs.readFileSync(t.project, 'utf8'));
  assert(saved.params['float 0'] === 25, `saved float 0: ${JSON.stringify(saved.params)}`);
  assert(saved.test_card.width === 320 && saved.output.folder, 'save dropped what the page does not edit');
  execFileSync(args.render, [t.project, '--frames', '4', '--overwrite'], { stdio: 'pipe' });
  const rendered = fs.readFileSync(path.join(t.folder, 'out', 'frame_0004.png')).toString('base64');
  const difference = await t.page.evaluate(async (png) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), { premultiplyAlpha: 'none' });
    const c = new OffscreenCanvas(image.width, image.height);
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0);
    const theirs = g.getImageData(0, 0, image.width, image.height).data;
    const view = document.getElementById('frame');
    const ours = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
    if (theirs.length !== ours.length) return `sizes differ: ${image.width}x${image.height}`;
    let most = 0;
    for (let i = 0; i < ours.length; ++i) most = Math.max(most, Math.abs(ours[i] - theirs[i]));
    return most;
  }, rendered);
  assert(difference === 0, `the command line's frame 4 differs from the page's: ${difference}`);
}

async function keysSetAndRemoved(t) {
  const red = (v) => (p) => Math.abs(p[0] - v) <= 2;
  const goTo = async (n) => {
    const after = await shownNumber(t.page);
    await t.page.$eval('#scrub', (s, v) => { s.value = String(v); s.dispatchEvent(new Event('input')); }, n);
    await waitForPixel(t.page, after, 315, 5, (p) => p[0] === n, `frame ${n}`);
  };
  const type = async (v) => {
    const after = await shownNumber(t.page);
    await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f, value) => {
      f.value = String(value);
      f.dispatchEvent(new Event('change'));
    }, v);
    return after;
  };
  await t.page.click('.control[data-name="float 0"] .name');
  await goTo(2);
  await waitForPixel(t.page, await type(20), 5, 5, red(51), 'float 0 as 20');
  await t.page.click('#set-key');
  await goTo(6);
  await waitForPixel(t.page, await type(100), 5, 5, red(255), 'the key at frame 6');
  assert(await t.page.$$eval('#keys .key', (k) => k.length) === 2, 'the timeline does not show two keys');
  await goTo(4);  // half way, linear
  await waitForPixel(t.page, 0, 5, 5, red(153), 'between the keys');
  await goTo(6);
  await t.page.click('#remove-key');
  await goTo(4);
  await waitForPixel(t.page, 0, 5, 5, red(51), 'with the key at frame 6 removed');
  // An eased key from the menu: hold keeps 20 until the next key.
  await goTo(2);
  await t.page.select('#interpolation', 'hold');
  await t.page.click('#set-key');
  await goTo(8);
  await waitForPixel(t.page, await type(60), 5, 5, red(153), 'the key at frame 8');
  await goTo(7);
  await waitForPixel(t.page, 0, 5, 5, red(51), 'held until the next key');
}

function request(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

async function requestsWithoutTheTokenAreRefused(t) {
  const base = new URL(t.url);
  const token = base.searchParams.get('token');
  const origin = `${base.protocol}//${base.host}`;
  const cases = [
    ['/', {}, 403],
    ['/api/state', {}, 403],
    ['/api/state?token=' + token.replace(/.$/, (c) => (c === '0' ? '1' : '0')), {}, 403],
    ['/api/state?token=' + token, {}, 200],
    ['/api/state', { 'X-Preview-Token': token }, 200],
    // DNS rebinding: a name that points at 127.0.0.1 still sends its own name.
    ['/api/state?token=' + token, { Host: `rebind.example:${base.port}` }, 421],
    ['/api/state?token=' + token, { Host: `localhost:${base.port}` }, 421],
  ];
  for (const [where, headers, status] of cases) {
    const got = await request(origin + where, headers);
    assert(got === status, `${where} ${JSON.stringify(headers)}: ${got}, not ${status}`);
  }
  // The page's address no longer shows the token: a cookie of its own origin carries it.
  const shown = await t.page.evaluate(() => location.href);
  assert(!shown.includes(token), `the address bar still shows the token: ${shown}`);
  const cookies = await t.page.cookies();
  const cookie = cookies.find((c) => c.value === token);
  assert(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', `the token's cookie: ${JSON.stringify(cookies)}`);
  assert(await t.page.evaluate(() => document.cookie) === '', 'the page\'s script can read the token');
  // And from the page itself, a fetch that carries neither cookie nor token.
  const fromPage = await t.page.evaluate(() => fetch('/api/state', { credentials: 'omit' }).then((r) => r.status));
  assert(fromPage === 403, `the page's own fetch without the token got ${fromPage}`);
  // The page names no file: a save with one in it writes the started project only.
  await t.page.evaluate((tok) => fetch('/api/save', {
    method: 'POST', headers: { 'X-Preview-Token': tok }, body: JSON.stringify({ file: '/tmp/elsewhere.json' }),
  }), token);
  assert(!fs.existsSync('/tmp/elsewhere.json'), 'save wrote a file the request named');
}

// A page on another site, open in the same browser as the preview (so with
// its cookie in the jar), tries every way a page can send a request: a form
// (text/plain, and urlencoded), a no-cors fetch, and a fetch that asks for
// JSON (a preflight), each to change float 0 and to save, with the token in
// its address and without.
async function anotherSiteCannotChangeOrSave(t) {
  const before = fs.readFileSync(t.project, 'utf8');
  const stateBefore = await getJson(`${t.url.replace('/?', '/api/state?')}`);
  const token = new URL(t.url).searchParams.get('token');
  const target = new URL(t.url).origin;
  const attacker = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><body><script>
      const target = ${JSON.stringify(target)}, token = ${JSON.stringify(token)};
      const body = JSON.stringify({ index: 10, value: 99 });
      const tries = [];
      for (const path of ['/api/set', '/api/save']) {
        for (const query of ['', '?token=' + token]) {
          for (const enctype of ['text/plain', 'application/x-www-form-urlencoded']) {
            const frame = document.createElement('iframe');
            frame.name = 'f' + tries.length;
            document.body.append(frame);
            const form = document.createElement('form');
            form.method = 'POST'; form.action = target + path + query; form.enctype = enctype; form.target = frame.name;
            const input = document.createElement('input');
            input.name = body.slice(0, -1) + ', "pad": "'; input.value = '"}';
            form.append(input); document.body.append(form); form.submit();
            tries.push('form');
          }
          tries.push(fetch(target + path + query, { method: 'POST', mode: 'no-cors', credentials: 'include',
            headers: { 'Content-Type': 'text/plain' }, body }).catch(() => 'refused'));
          tries.push(fetch(target + path + query, { method: 'POST', credentials: 'include',
            headers: { 'Content-Type': 'application/json', 'X-Preview-Token': token }, body }).catch(() => 'refused'));
        }
      }
      Promise.all(tries).then(() => setTimeout(() => { window.done = true; }, 1000));
    </script></body>`);
  });
  await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
  try {
    // Another site (localhost is not 127.0.0.1's site), and the same site on another port.
    for (const host of ['localhost', '127.0.0.1']) {
      const page = await t.browser.newPage();
      await page.goto(`http://${host}:${attacker.address().port}/`);
      await page.waitForFunction(() => window.done === true, { timeout: 20000 });
      await page.close();
    }
  } finally {
    attacker.close();
  }
  const stateAfter = await getJson(`${t.url.replace('/?', '/api/state?')}`);
  assert(JSON.stringify(stateAfter.settings) === JSON.stringify(stateBefore.settings),
    `another site changed the settings: ${JSON.stringify(stateAfter.settings)}`);
  assert(fs.readFileSync(t.project, 'utf8') === before, 'another site saved the project file');
  // The page itself still changes and saves.
  const after = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '25';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, after, 5, 5, (p) => Math.abs(p[0] - 64) <= 1, 'float 0 as 25 from the page');
  await t.page.click('#save');
  await t.page.waitForFunction(() => document.getElementById('status').textContent === 'saved', { timeout: 10000 });
}

function getJson(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    }).on('error', reject);
  });
}

// More tabs than a browser opens connections to one host: each shows the
// change made in one of them.
async function eightTabsAllShowAChange(t) {
  const pages = [t.page];
  for (let i = 1; i < 8; ++i) pages.push(await openPage(t.browser, t.url));
  const before = await Promise.all(pages.map(shownNumber));
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '100';
    f.dispatchEvent(new Event('change'));
  });
  await Promise.all(pages.map((p, i) => waitForPixel(p, before[i], 5, 5, (px) => px[0] > 250, `tab ${i + 1}`)));
}

async function consoleFollowsALongTraceback(t) {
  const after = await t.page.evaluate(() => window.preview.lastEvent.number);
  fs.writeFileSync(t.script, SCRIPT.replace('    px, py',
    '    for i in range(300):\n        print("line", i)\n    raise ValueError("the line that matters")\n    px, py'));
  await t.page.waitForFunction((n) => window.preview.lastEvent.number > n && window.preview.lastEvent.failed,
    { timeout: 10000 }, after);
  await new Promise((r) => setTimeout(r, 100));
  const panel = await t.page.$eval('#console', (c) => ({ top: c.scrollTop, height: c.clientHeight, all: c.scrollHeight,
    resize: getComputedStyle(c).resize }));
  assert(panel.all > panel.height * 2, `the console is not long: ${JSON.stringify(panel)}`);
  assert(panel.top + panel.height >= panel.all - 2, `the console does not show its end: ${JSON.stringify(panel)}`);
  assert(panel.resize === 'vertical', `the console cannot be resized: ${panel.resize}`);
}

async function undoRedoAndSaveByKeys(t) {
  const red = (v) => (p) => Math.abs(p[0] - v) <= 1;
  const unsaved = () => t.page.$eval('#unsaved', (u) => !u.hidden);
  assert(!await unsaved(), 'marked unsaved before any change');
  let after = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '25';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, after, 5, 5, red(64), 'float 0 as 25');
  assert(await unsaved(), 'no unsaved marker after a change');
  await new Promise((r) => setTimeout(r, 700));  // a separate step from the next
  after = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '50';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, after, 5, 5, red(128), 'float 0 as 50');
  await t.page.click('#frame');  // the focus off the field: the keys work anywhere
  const key = async (...combo) => {
    const before = await shownNumber(t.page);
    for (const k of combo) await t.page.keyboard.down(k);
    for (const k of combo.reverse()) await t.page.keyboard.up(k);
    return before;
  };
  await waitForPixel(t.page, await key('Control', 'z'), 5, 5, red(64), 'undone once');
  await waitForPixel(t.page, await key('Control', 'z'), 5, 5, red(0), 'undone twice');
  await waitForPixel(t.page, await key('Control', 'Shift', 'Z'), 5, 5, red(64), 'redone');
  const field = await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => Number(f.value));
  assert(field === 25, `the field shows ${field} after undo and redo`);
  await key('Control', 's');
  await t.page.waitForFunction(() => document.getElementById('status').textContent === 'saved', { timeout: 10000 });
  assert(!await unsaved(), 'still marked unsaved after Ctrl+S');
  assert(JSON.parse(fs.readFileSync(t.project, 'utf8')).params['float 0'] === 25, 'Ctrl+S did not save 25');
  // Leaving with a change not saved asks first.
  after = await shownNumber(t.page);
  await t.page.$eval('.control[data-name="float 0"] input[type=number]', (f) => {
    f.value = '75';
    f.dispatchEvent(new Event('change'));
  });
  await waitForPixel(t.page, after, 5, 5, red(191), 'float 0 as 75');
  const asked = new Promise((resolve) => t.page.once('dialog', async (d) => { resolve(d.type()); await d.dismiss(); }));
  await t.page.close({ runBeforeUnload: true });
  assert(await Promise.race([asked, new Promise((r) => setTimeout(() => r('none'), 5000))]) === 'beforeunload',
    'leaving with unsaved changes did not ask');
}

async function aLongFrameShowsWorkAndStops(t) {
  const hangIndex = await t.page.$eval('.control[data-name="float 1"]', (c) => Number(c.dataset.index));
  const after = await t.page.evaluate(() => window.preview.lastEvent.number);
  await t.page.$eval('.control[data-name="float 1"] input[type=number]', (f) => {
    f.value = '1';
    f.dispatchEvent(new Event('change'));
  });
  await t.page.waitForFunction(() => !document.getElementById('working').hidden &&
    /rendering frame/.test(document.getElementById('working').textContent), { timeout: 10000 });
  // A new tab while the frame hangs still gets the page and its state (and
  // asks for its frame, which waits behind the one that hangs).
  const other = await openPageNoFrame(t.browser, t.url);
  await other.waitForFunction(() => window.preview.ready, { timeout: 10000 });
  await other.close();
  await t.page.click('#stop');
  await t.page.waitForFunction((n) => window.preview.lastEvent.number > n && window.preview.lastEvent.failed,
    { timeout: 10000 }, after).catch(async (e) => {
    throw new Error(`${e.message}; the last frame: ${JSON.stringify(await t.page.evaluate(() => window.preview.lastEvent)).slice(0, 300)}; status ${await t.page.$eval('#status', (s) => s.textContent)}`);
  });
  const said = await t.page.$eval('#console-text', (c) => c.textContent);
  assert(/stopped from the page/.test(said) && /new interpreter/.test(said), `the console says: ${said}`);
  await t.page.waitForFunction(() => document.getElementById('working').hidden, { timeout: 10000 });
  // The setting that hung stays with the new worker: set back, the frame renders.
  const next = await t.page.evaluate(() => window.preview.lastEvent.number);
  await t.page.$eval('.control[data-name="float 1"] input[type=number]', (f) => {
    f.value = '0';
    f.dispatchEvent(new Event('change'));
  });
  // Checks running beside this one write scripts into the same folder, which
  // the preview takes for a module changed: the frame renders again, with
  // the setting that hangs, before the change arrives. Stopped again, as an
  // artist would, the change renders.
  for (let tries = 0; ; ++tries) {
    const good = await t.page.waitForFunction((n) => window.preview.lastEvent.number > n && !window.preview.lastEvent.failed,
      { timeout: 4000 }, next).then(() => true, () => false);
    if (good) break;
    const state = await getJson(`${t.url.replace('/?', '/api/state?')}`);
    assert(tries < 4 && await t.page.$eval('#stop', (b) => !b.hidden),
      `no good frame after float 1 went back to 0; settings ${JSON.stringify(state.settings)}`);
    await t.page.click('#stop');
  }
  assert(hangIndex > 0, 'float 1 has no index');
}

async function openPageNoFrame(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.preview?.state !== null, { timeout: 10000 });
  return page;
}

async function handlesOnlyForPointsInUse(t) {
  const handleFor = (name) => t.page.evaluate((n) => {
    const index = document.querySelector(`.control[data-name="${n}"][data-kind="point"]`).dataset.index;
    return document.querySelector(`#overlay circle.handle[data-index="${index}"]`) !== null;
  }, name);
  assert(await handleFor('point 0'), 'point 0 has no handle');
  // The project turns the console's stdout off: its point places nothing.
  assert(!await handleFor('stdout'), 'the stdout point has a handle while stdout is off');
  assert(!await handleFor('stamp params point'), 'the stamp point has a handle while the stamp is off');
  const after = await shownNumber(t.page);
  await t.page.click('.control[data-name="stamp params"] input[type=checkbox]');
  await t.page.waitForFunction(async (n) => window.preview.shown.number > n, { timeout: 10000 }, after);
  await t.page.waitForFunction(() => {
    const index = document.querySelector('.control[data-name="stamp params point"]').dataset.index;
    return document.querySelector(`#overlay circle.handle[data-index="${index}"]`) !== null;
  }, { timeout: 10000 });
  await t.page.click('#handles');
  const left = await t.page.$$eval('#overlay circle.handle', (c) => c.length);
  assert(left === 0, `${left} handles shown with handles off`);
}

async function realTimePlaybackKeepsTheRate(t) {
  const rate = await t.page.evaluate(() => window.preview.state.rate);
  await t.page.select('#play-mode', 'realtime');
  await t.page.click('#loop');  // off: play once to the end
  const playOnce = async () => {
    await t.page.click('#first');
    await t.page.waitForFunction(() => window.preview.shown.frame === 0, { timeout: 10000 });
    const started = Date.now();
    await t.page.click('#play');
    await t.page.waitForFunction(() => document.getElementById('play').textContent === 'play', { timeout: 20000 });
    return (Date.now() - started) / 1000;
  };
  // Frames render far faster than the rate: real time waits for each one's time.
  const seconds = await playOnce();
  assert(seconds >= 0.9 * (9 / rate), `nine frames at ${rate} fps played in ${seconds} s`);
  assert(await t.page.$eval('#dropped', (d) => d.textContent) === '', 'frames dropped while rendering in time');
  // A script slower than the rate: frames are skipped, and the page says so.
  fs.writeFileSync(t.script, SCRIPT.replace('def vrpy_main(x):', 'import time\ndef vrpy_main(x):\n    time.sleep(0.15)'));
  await new Promise((r) => setTimeout(r, 1000));
  await playOnce();
  const dropped = await t.page.$eval('#dropped', (d) => d.textContent);
  assert(/[1-9]\d* frames dropped/.test(dropped), `the page says "${dropped}" for a script slower than the rate`);
}

async function zoomAndPan(t) {
  const width = await t.page.$eval('#frame', (c) => c.width);
  await t.page.select('#zoom', '4');
  let shown = await t.page.$eval('#frame', (c) => c.getBoundingClientRect().width);
  assert(Math.abs(shown - 4 * width) <= 1, `4:1 shows the frame ${shown} wide, not ${4 * width}`);
  // The wheel zooms about the pointer: the frame pixel under it stays.
  const frameAt = (x, y) => t.page.evaluate((px, py) => {
    const c = document.getElementById('frame');
    const box = c.getBoundingClientRect();
    const k = box.width / c.width;
    return [(px - box.left) / k, (py - box.top) / k];
  }, x, y);
  const [sx, sy] = await screenOf(t.page, 30, 20);
  const before = await frameAt(sx, sy);
  await t.page.mouse.move(sx, sy);
  await t.page.mouse.wheel({ deltaY: -100 });
  await new Promise((r) => setTimeout(r, 100));
  shown = await t.page.$eval('#frame', (c) => c.getBoundingClientRect().width);
  assert(shown > 4.5 * width, `the wheel did not zoom in: ${shown} wide`);
  const afterWheel = await frameAt(sx, sy);
  assert(Math.hypot(afterWheel[0] - before[0], afterWheel[1] - before[1]) < 1.5,
    `the pixel under the pointer moved from ${before} to ${afterWheel}`);
  // Dragging the frame pans it.
  const scroll = () => t.page.$eval('#viewer', (v) => [v.scrollLeft, v.scrollTop]);
  const [left, top] = await scroll();
  await drag(t.page, [sx + 200, sy + 200], [sx + 100, sy + 150]);
  const [left2, top2] = await scroll();
  assert(Math.abs(left2 - left - 100) <= 2 && Math.abs(top2 - top - 50) <= 2, `panned from ${[left, top]} to ${[left2, top2]}`);
  // The handles follow: point 0's lies over its pixel.
  const index = await t.page.$eval('.control[data-name="point 0"]', (c) => c.dataset.index);
  const handle = await t.page.$eval(`#overlay circle.handle[data-index="${index}"]`, (c) => {
    const b = c.getBoundingClientRect();
    return [b.x + b.width / 2, b.y + b.height / 2];
  });
  const under = await frameAt(handle[0], handle[1]);
  assert(Math.hypot(under[0] - 160, under[1] - 90) < 1.5, `point 0's handle lies over ${under}`);
}

// The input and layers come from the project's folder only: a still and a
// sequence there are offered, a link out of it and a file above it are
// not, and the server takes no name it did not offer.
async function pickTheInputAndALayer(t) {
  const token = new URL(t.url).searchParams.get('token');
  const origin = new URL(t.url).origin;
  const png = await new Promise((resolve, reject) => {
    http.get(`${origin}/api/frame?format=png&token=${token}`, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve(Buffer.concat(parts)));
    }).on('error', reject);
  });
  fs.writeFileSync(path.join(t.folder, 'plate.png'), png);
  fs.mkdirSync(path.join(t.folder, 'seq'));
  for (let i = 0; i < 10; ++i) fs.writeFileSync(path.join(t.folder, 'seq', `s${String(i).padStart(4, '0')}.png`), png);
  const outside = path.join(os.tmpdir(), `varnu-outside-${process.pid}.png`);
  fs.writeFileSync(outside, png);
  fs.symlinkSync(outside, path.join(t.folder, 'link.png'));
  try {
    await t.page.reload();
    await t.page.waitForFunction(() => window.preview?.ready && document.querySelectorAll('.media select').length === 5,
      { timeout: 20000 });
    const offered = await t.page.$$eval('.media[data-slot="-1"] option', (o) => o.map((x) => x.value));
    assert(offered.includes('plate.png') && offered.includes('seq/s%04d.png'), `offered: ${offered}`);
    assert(!offered.some((f) => f.includes('link') || f.includes('..') || f.startsWith('/')), `offered: ${offered}`);
    let after = await t.page.evaluate(() => window.preview.lastEvent.number);
    await t.page.select('.media[data-slot="-1"] select', 'seq/s%04d.png');
    await t.page.waitForFunction((n) => window.preview.lastEvent.number > n && !window.preview.lastEvent.failed
      && /seq\/s%04d\.png$/.test(window.preview.state.media.input || ''), { timeout: 10000 }, after);
    after = await t.page.evaluate(() => window.preview.lastEvent.number);
    await t.page.select('.media[data-slot="1"] select', 'plate.png');
    await t.page.waitForFunction((n) => window.preview.lastEvent.number > n
      && /plate\.png$/.test(window.preview.state.media.layers[1] || ''), { timeout: 10000 }, after);
    // Names the page did not offer are refused.
    for (const file of ['link.png', '../shot.json', outside, 'seq/../../x.png']) {
      const status = await t.page.evaluate((f) => fetch('/api/media', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ slot: 0, file: f }),
      }).then((r) => r.status), file);
      assert(status === 400, `${file}: ${status}`);
    }
    await t.page.click('#save');
    await t.page.waitForFunction(() => document.getElementById('status').textContent === 'saved', { timeout: 10000 });
    const saved = JSON.parse(fs.readFileSync(t.project, 'utf8'));
    assert(saved.input === 'seq/s%04d.png' && saved.layers['1'] === 'plate.png', `saved: ${JSON.stringify(saved)}`);
  } finally {
    fs.rmSync(outside, { force: true });
  }
}

// The project's labels name the controls and the handles; the registered
// name stays the control's key.
async function labelsNameTheControls(t) {
  const shown = (name) => t.page.$eval(`.control[data-name="${name}"] .name`, (n) => n.textContent);
  assert(await shown('float 0') === 'speed', `float 0 is shown as "${await shown('float 0')}"`);
  assert(await shown('float 1') === 'float 1', `float 1 is shown as "${await shown('float 1')}"`);
  const handles = await t.page.$$eval('#overlay text.label', (l) => l.map((x) => x.textContent));
  assert(handles.includes('emitter'), `handle labels: ${handles.join(', ')}`);
}

// ---- Runner ----

const entry = CHECKS[args.check];
if (!entry) {
  console.log(`unknown check '${args.check}'; checks: ${Object.keys(CHECKS).join(', ')}`);
  process.exit(2);
}
const browser = await launchBrowser();
let t;
let code = 0;
try {
  t = await startPreview(entry[0], entry[2], entry[3]);
  t.browser = browser;
  t.page = await openPage(browser, t.url);
  await entry[1](t);
  console.log(`passed: ${args.check}`);
} catch (e) {
  console.log(`FAILED: ${args.check}: ${e.stack || e.message}`);
  if (t) console.log(`renderer stderr:\n${t.stderr()}`);
  code = 1;
} finally {
  await browser.close();
  if (t) {
    t.server.kill('SIGINT');
    fs.rmSync(t.folder, { recursive: true, force: true });
    fs.rmSync(t.script, { force: true });
  }
}
process.exit(code);
