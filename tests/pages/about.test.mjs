// The about page, served as the shell serves it: the page from src/ and the morphing script
// from its npm package, over a local server on 127.0.0.1.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, calls, startBrowser } from './harness.mjs';

const FILES = {
  '/about.html': path.join(ROOT, 'src/about.html'),
  '/assets/icon.png': path.join(ROOT, 'src/assets/icon.png'),
  '/assets/flubber.min.js': path.join(ROOT, 'node_modules/flubber/build/flubber.min.js'),
};
const TYPES = { '.html': 'text/html', '.png': 'image/png', '.js': 'text/javascript' };

let chrome;
let server;
let base;
before(async () => {
  server = http.createServer(async (request, response) => {
    const file = FILES[new URL(request.url, 'http://x').pathname];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] });
    response.end(await readFile(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${server.address().port}`;
  chrome = await startBrowser();
});
after(async () => {
  await chrome.close();
  server.close();
});

const about = (options = {}) => chrome.page({ url: `${base}/about.html`, ...options });
const versionText = (page) => page.locator('#version').textContent();
const shape = (page) => page.locator('#shape');

// Watches the mark from inside the page: the forms it settles on, and every change of its
// outline.
const watchMark = (page) => page.evaluate(() => {
  const mark = document.getElementById('shape');
  window.__forms = [mark.dataset.form];
  window.__outlines = 0;
  new MutationObserver((changes) => {
    for (const change of changes) {
      if (change.attributeName === 'data-form') window.__forms.push(mark.dataset.form);
      if (change.attributeName === 'd') window.__outlines += 1;
    }
  }).observe(mark, { attributes: true, attributeFilter: ['d', 'data-form'] });
});

test('the version comes from the bridge, else stays at 0.1.0', async () => {
  const cases = [
    { bridge: { replies: {} }, text: 'Version 0.1.5' },
    { bridge: { replies: { 'plugin:app|version': { ok: '0.2.0-rc.1' } } }, text: 'Version 0.2.0-rc.1' },
    { bridge: { replies: { 'plugin:app|version': { error: 'no version' } } }, text: 'Version 0.1.0' },
    { bridge: null, text: 'Version 0.1.0' },
  ];
  for (const c of cases) {
    const page = await about({ bridge: c.bridge });
    await page.waitForLoadState('load');
    if (c.text !== 'Version 0.1.0') {
      await page.waitForFunction((t) => document.getElementById('version').textContent === t, c.text);
    } else {
      // Give a failing request its turn before looking.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    }
    assert.equal(await versionText(page), c.text);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('the page shows its texts and legend', async () => {
  const page = await about();
  assert.equal(await page.title(), 'About Pilloscope');
  assert.equal(await page.locator('h1').textContent(), 'Pilloscope');
  assert.equal(await page.locator('.blurb').textContent(),
    "A floating heads-up display for your Claude\u00a0Code loops and sessions, so you can see what they're doing without asking.");
  const legend = await page.locator('.legend li').allTextContents();
  assert.deepEqual(legend, [
    "Green: working. A loop's task, step and ETA, or what a session is doing",
    'Yellow: needs you. A loop is blocked or stalled, or a session is waiting at a prompt',
    'Blue: a session is idle, waiting for your next prompt',
    'Red: a loop has ended, and why',
    'Loop folders are set in ~/.pilloscope/config.json. Read-only: it never writes to your projects.',
  ]);
  const dots = await page.locator('.legend li').evaluateAll((items) =>
    items.map((li) => getComputedStyle(li.querySelector('.dot'), '::before').backgroundColor));
  assert.deepEqual(dots, ['rgb(61, 255, 122)', 'rgb(255, 197, 61)', 'rgb(122, 162, 255)',
    'rgb(255, 80, 80)', 'rgb(154, 163, 173)']);
  assert.equal(await page.locator('.caption').textContent(), 'Designed & built by');
  // Everything fits the 340 x 630 window without scrolling.
  await page.setViewportSize({ width: 340, height: 630 });
  const fits = await page.evaluate(() =>
    document.documentElement.scrollHeight <= 630 &&
    document.querySelector('#link').getBoundingClientRect().bottom <= 630 - 22 + 1);
  assert.ok(fits, 'the page fits its window');
});

test('clicks on the mark and the link open the site, only with the bridge', async () => {
  const page = await about({ bridge: { replies: {} } });
  await page.locator('#mark-button').click();
  await page.locator('#link').click();
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'open_site').length === 2);
  const opened = await calls(page, 'open_site');
  assert.deepEqual(opened.map((c) => c.args), [{}, {}]);

  const plain = await about();
  await plain.locator('#mark-button').click();
  await plain.locator('#link').click();
  await plain.keyboard.press('Escape');
  assert.deepEqual(plain.errors, []);
});

test('Escape closes the window through the bridge; other keys do nothing', async () => {
  const page = await about({ bridge: { replies: {} } });
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:window|close'));
  assert.equal((await calls(page, 'plugin:window|close')).length, 1);
});

test('the mark morphs from form to form, never staying on the same one', async () => {
  const page = await about();
  await watchMark(page);
  await page.waitForFunction(() => window.__forms.length >= 5, null, { timeout: 20000 });
  const forms = await page.evaluate(() => window.__forms);
  assert.equal(forms[0], '0');
  for (let i = 1; i < forms.length; i += 1) {
    assert.notEqual(forms[i], forms[i - 1], `morph ${i} kept form ${forms[i]}`);
    assert.match(forms[i], /^[0-4]$/);
  }
  // Each morph draws frames in between.
  assert.ok(await page.evaluate(() => window.__outlines > window.__forms.length * 2));
  assert.deepEqual(page.errors, []);
});

test('the mark keeps its first form under reduced motion or without the morphing script', async () => {
  const cases = [
    { what: 'reduced motion', options: { reducedMotion: 'reduce' }, block: false },
    { what: 'no morphing script', options: { bridge: { replies: {} } }, block: true },
  ];
  for (const c of cases) {
    const context = await chrome.page({ url: 'about:blank', ...c.options });
    if (c.block) await context.route('**/assets/flubber.min.js', (route) => route.abort());
    await context.goto(`${base}/about.html`);
    const first = await shape(context).getAttribute('d');
    await watchMark(context);
    // Long past the first morph's start and end.
    await context.evaluate(() => new Promise((done) => setTimeout(done, 1500)));
    assert.equal(await context.evaluate(() => window.__outlines), 0, c.what);
    assert.equal(await shape(context).getAttribute('d'), first);
    assert.equal(await context.evaluate(() => typeof window.flubber), c.block ? 'undefined' : 'object');
    if (c.block) {
      // The rest of the page still works.
      await context.waitForFunction(() => document.getElementById('version').textContent === 'Version 0.1.5');
      await context.locator('#link').click();
      await context.waitForFunction(() => window.__calls.some((x) => x.cmd === 'open_site'));
    }
    assert.deepEqual(context.errors, [], c.what);
  }
});
