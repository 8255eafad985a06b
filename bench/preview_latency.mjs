// Control change to frame shown in the preview page, at 1280x720 with
// example 1, measured in headless chromium: the page times each change of
// "float 0" from its input event to the frame drawn on the canvas, split into
// render (the plug-in, timed by the server), encode (server, on its own
// thread from the end of the render on), fetch (the page's request to the
// last byte, with any wait for the encode), decode (bytes to pixels on the
// canvas), and toEvent (input event to the frame's push arriving). Raw RGBA and PNG frames are measured in alternating blocks of the
// same run.
//   node bench/preview_latency.mjs [--build build] [--changes 60] [--card 1280x720]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createRequire } from 'node:module';

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const build = path.resolve(option('build', 'build'));
const changes = Number(option('changes', '60'));
const card = option('card', '1280x720');
const puppeteer = createRequire(path.join(build, 'browser/node_modules/x.js'))('puppeteer-core');

const server = spawn(path.join(build, 'tools/varnu-render'), ['--preview', '--example', '1', '--card', card],
  { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = /preview at (\S+)/.exec(out);
    if (m) resolve(m[1]);
  });
  server.on('exit', (code) => reject(new Error(`the renderer ended with ${code}`)));
});

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });

async function measure(format, count) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1920, height: 1080 });
  await page.goto(`${url}&format=${format}`);
  await page.waitForFunction(() => window.preview?.ready && window.preview.shown);
  const timings = await page.evaluate(async (n) => {
    const field = document.querySelector('.control[data-name="float 0"] input[type=number]');
    const done = () => window.preview.timings.length;
    for (let i = 0; i < n + 5; ++i) {  // the first few warm the interpreter and caches
      const before = done();
      field.value = String((i % 20) * 5);
      field.dispatchEvent(new Event('change'));
      while (done() === before) await new Promise((r) => setTimeout(r, 1));
      await new Promise((r) => setTimeout(r, 20));  // each change on its own, none superseded
    }
    return window.preview.timings.slice(5);
  }, count);
  await page.close();
  return timings;
}

const results = { rgba: [], png: [] };
for (let block = 0; block < 4; ++block)
  for (const format of block % 2 ? ['png', 'rgba'] : ['rgba', 'png'])
    results[format].push(...await measure(format, Math.ceil(changes / 2)));

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const fields = ['total', 'render', 'encode', 'fetch', 'decode', 'toEvent'];
console.log(`preview latency, ${card}, example 1, ${changes * 2} changes per format (median / 90th percentile, ms)`);
console.log(`| frames | ${fields.join(' | ')} | bytes |`);
console.log(`|---|${fields.map(() => '---|').join('')}---|`);
for (const [format, list] of Object.entries(results)) {
  const cells = fields.map((f) => `${quantile(list.map((t) => t[f]), 0.5).toFixed(1)} / ${quantile(list.map((t) => t[f]), 0.9).toFixed(1)}`);
  console.log(`| ${format} | ${cells.join(' | ')} | ${list[0].bytes} |`);
}
await browser.close();
server.kill('SIGINT');
