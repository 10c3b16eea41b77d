// The HUD page with a fake shell: start-up, rendering lists in place, and the hit rectangles.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { W, box, calls, clearCalls, emit, loop, pill, record, startBrowser } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const names = (page) => page.$$eval('.pill .name', (n) => n.map((e) => e.textContent));

test('start asks for the layout, then the status, listening to both events from the start', async () => {
  const page = await chrome.page({ bridge: { replies: {
    get_layout: { ok: { arrange: 'left', display: 'HDMI-1', extra: [1] } },
    get_status: { ok: [loop('alpha'), loop('beta')] },
  } } });
  await page.waitForFunction(() => document.querySelectorAll('.pill').length === 2);
  const seen = (await calls(page)).map((c) => c.cmd === 'plugin:event|listen' ? `listen ${c.args.event}` : c.cmd);
  assert.deepEqual(seen.slice(0, 4), ['listen loops', 'listen layout', 'get_layout', 'get_status']);
  assert.equal(await page.$eval('#stack', (s) => s.className), 'left');
  assert.deepEqual(await page.evaluate(() => window.pilloscope.layout()),
    { arrange: 'left', display: 'HDMI-1', extra: [1], pills: {} });

  // Both commands failing: default layout, an empty page until the first list arrives.
  const failing = await chrome.page({ bridge: { replies: {
    get_layout: { error: 'no' }, get_status: { error: 'no' } } } });
  await failing.waitForFunction(() => window.__calls.some((c) => c.cmd === 'get_status'));
  assert.equal(await failing.locator('.pill').count(), 0);
  await emit(failing, 'loops', [loop('gamma')]);
  assert.deepEqual(await names(failing), ['gamma']);
  assert.equal(await failing.$eval('#stack', (s) => s.className), 'right');
  assert.deepEqual(failing.errors, []);
});

test('a status answer that arrives after a newer list leaves the newer list shown', async () => {
  // The answer to "get_status" waits until the test gives it.
  const init = () => {
    window.__replies.get_status = {
      get ok() { return new Promise((answer) => { window.__answerStatus = answer; }); },
    };
  };
  const page = await chrome.page({ bridge: {}, init });
  await page.waitForFunction(() => typeof window.__answerStatus === 'function');
  await emit(page, 'loops', [loop('newer'), loop('list')]);
  await page.evaluate((list) => window.__answerStatus(list), [loop('older')]);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  assert.deepEqual(await names(page), ['newer', 'list']);

  // With no list pushed meanwhile the answer is what the page shows.
  const quiet = await chrome.page({ bridge: {}, init });
  await quiet.waitForFunction(() => typeof window.__answerStatus === 'function');
  await quiet.evaluate((list) => window.__answerStatus(list), [loop('answered')]);
  await quiet.waitForFunction(() => document.querySelectorAll('.pill').length === 1);
  assert.deepEqual(await names(quiet), ['answered']);
  assert.deepEqual([...page.errors, ...quiet.errors], []);
});

test('lists update the pills in place: kept by id, moved into list order, new ones added, gone ones removed', async () => {
  const page = await chrome.page({ bridge: {} });
  await emit(page, 'loops', [loop('a'), loop('b'), loop('c')]);
  await page.$$eval('.pill', (ps) => ps.forEach((p, i) => { p.__mark = i; }));
  await emit(page, 'loops', [
    loop('c', { state: 'done', task: 'finished c', done: 3 }),
    loop('a'),
    record({ id: '', path: '/work/d', project: 'd' }),
  ]);
  assert.deepEqual(await names(page), ['c', 'a', 'd']);
  assert.deepEqual(await page.$$eval('.pill', (ps) => ps.map((p) => p.__mark ?? 'new')), [2, 0, 'new']);
  const c = pill(page, 'c');
  assert.deepEqual(await c.evaluate((p) => [p.dataset.state, p.querySelector('.t').textContent,
    p.querySelector('.count').textContent, p.querySelector('.grip').style.getPropertyValue('--pct')]), ['done', 'finished c', '3/4', '75%']);
  assert.ok(await pill(page, 'd').evaluate((p) => p.classList.contains('mini')));

  // A record without an id is keyed by its path, so the same folder keeps its pill.
  await pill(page, 'd').evaluate((p) => { p.__mark = 'd'; });
  await emit(page, 'loops', [record({ id: null, path: '/work/d', project: 'd' })]);
  assert.deepEqual(await page.$$eval('.pill', (ps) => ps.map((p) => p.__mark)), ['d']);

  await emit(page, 'loops', []);
  assert.equal(await page.locator('.slot').count(), 0);
});

test('count, progress, hover text and the steps timeline follow the record', async () => {
  const page = await chrome.page({ bridge: {} });
  const steps = [
    { n: 1, secs: 0, code: 0, commits: 1, status: 'CONTINUE', running: false },
    { n: 2, secs: 3600, code: 2, commits: 3, status: '', running: false },
    { n: 3, secs: 3570, code: null, commits: 0, status: '', running: false },
    { n: 4, secs: 89, code: 1, commits: 0, status: '', running: true },
    { n: 5, secs: 90, code: 0, commits: 0, status: 'DONE', running: false },
  ];
  await emit(page, 'loops', [
    loop('steps', { done: 1, total: 3, steps }),
    loop('plain', { done: 0, total: 0 }),
    record({ id: 'session:7', kind: 'session', badge: '4m', path: '/work/s', project: 'sess',
      task: 'Reading files', detail: 'Terminal · working', done: 0, total: 0 }),
  ]);
  const segs = await pill(page, 'steps').locator('.steps i').evaluateAll((s) =>
    s.map((e) => [e.className, e.style.flexGrow, e.title]));
  assert.deepEqual(segs, [
    ['', '1', 'Step 1 · 0m exit 0 · 1 commit · CONTINUE'],
    ['fail', '3600', 'Step 2 · 1h 00m exit 2 · 3 commits'],
    ['cut', '3570', 'Step 3 · 1h 00m cut off'],
    ['now', '89', 'Step 4 · 1m so far'],
    ['', '90', 'Step 5 · 2m exit 0 · DONE'],
  ]);
  assert.deepEqual(await pill(page, 'steps').evaluate((p) =>
    [p.querySelector('.count').textContent, p.querySelector('.grip').style.getPropertyValue('--pct'),
      p.querySelector('.progress').classList.contains('timeline')]), ['1/3', '33%', true]);
  assert.deepEqual(await pill(page, 'plain').evaluate((p) =>
    [p.querySelector('.count').textContent, p.querySelector('.grip').style.getPropertyValue('--pct'),
      p.querySelector('.progress b').style.width, p.querySelector('.progress').className]),
  ['', '0%', '0%', 'progress']);
  assert.equal(await pill(page, 'sess').evaluate((p) => [p.querySelector('.count').textContent, p.title].join('|')),
    '4m|Reading files\nTerminal · working\n/work/s\n\nClick to expand or collapse · drag to move · ' +
    'double-click to go to it (a session in its terminal, a loop in your editor) · right-click for more');

  // Segments are reused (the running one grows), surplus ones go, and no steps means no timeline.
  await pill(page, 'steps').locator('.steps i').evaluateAll((s) => s.forEach((e, i) => { e.__mark = i; }));
  await emit(page, 'loops', [loop('steps', { steps: [steps[0], { ...steps[3], secs: 400 }] })]);
  assert.deepEqual(await pill(page, 'steps').locator('.steps i').evaluateAll((s) =>
    s.map((e) => [e.__mark, e.style.flexGrow])), [[0, '1'], [1, '400']]);
  await emit(page, 'loops', [loop('steps', { steps: null })]);
  assert.deepEqual(await pill(page, 'steps').evaluate((p) =>
    [p.querySelectorAll('.steps i').length, p.querySelector('.progress').className]), [0, 'progress']);
});

test('record texts reach the page as text only', async () => {
  const page = await chrome.page({ bridge: {} });
  let dialogs = 0;
  page.on('dialog', (d) => { dialogs++; d.dismiss(); });
  const evil = '<img src=x onerror=alert(1)>';
  await emit(page, 'loops', [record({ id: 'session:1', kind: 'session', path: evil, project: evil,
    task: evil, detail: evil, badge: evil, state: evil,
    steps: [{ n: evil, secs: 1, code: 0, commits: 0, status: evil, running: false }] })]);
  await page.locator('.pill').evaluate((p) => p.classList.remove('mini'));
  await page.waitForTimeout(200);
  const shown = await page.locator('.pill').evaluate((p) => ({
    images: document.querySelectorAll('img').length,
    name: p.querySelector('.name').textContent,
    task: p.querySelector('.t').textContent,
    meta: p.querySelector('.meta').textContent,
    count: p.querySelector('.count').textContent,
    state: p.dataset.state,
  }));
  assert.deepEqual(shown, { images: 0, name: evil, task: evil, meta: evil, count: evil, state: evil });
  assert.equal(dialogs, 0);
  assert.deepEqual(page.errors, []);
});

test('hit rectangles are the pills\' boxes, sent only when they change', async () => {
  const page = await chrome.page({ bridge: { replies: { get_status: { ok: [] } } } });
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'set_hits'));
  const list = [loop('one'), loop('two'), loop('three')];
  await emit(page, 'loops', list);
  await emit(page, 'loops', list);
  const sent = (await calls(page, 'set_hits')).map((c) => c.args.rects);
  // The empty start list, then the three pills; the repeated list sends nothing.
  assert.equal(sent.length, 2);
  assert.deepEqual(sent[0], []);
  const boxes = await page.$$eval('.pill', (ps) => ps.map((p) => {
    const b = p.getBoundingClientRect();
    return [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)];
  }));
  assert.deepEqual(sent[1], boxes);
  // The default column: 10 px from the right edge, centred vertically, 8 px apart.
  assert.ok(boxes.every((b) => b[0] + b[2] === W - 10));
  assert.deepEqual([boxes[1][1] - (boxes[0][1] + boxes[0][3]), boxes[2][1] - (boxes[1][1] + boxes[1][3])], [8, 8]);
  const middle = (boxes[0][1] + boxes[2][1] + boxes[2][3]) / 2;
  assert.ok(Math.abs(middle - 360) <= 1);

  await clearCalls(page);
  await emit(page, 'loops', []);
  await emit(page, 'loops', []);
  assert.deepEqual((await calls(page, 'set_hits')).map((c) => c.args.rects), [[]]);
});

test('the page object renders, applies layouts and folds every open pill', async () => {
  const page = await chrome.page({ query: '?slow=0.1&only=/home/ada/Dev/quill' });
  await page.evaluate(() => window.pilloscope.render([
    { id: 'x', project: 'x', state: 'idle' }, { id: 'y', project: 'y', state: 'done' },
    { id: 'z', project: 'z', state: 'error' }]));
  assert.deepEqual(await names(page), ['x', 'y', 'z']);
  await page.$$eval('.pill', (ps) => ps.slice(0, 2).forEach((p) => p.classList.remove('mini')));
  const done = await page.evaluate(async () => {
    const t0 = performance.now();
    await window.pilloscope.collapseAll(50);
    return { ms: performance.now() - t0, mini: [...document.querySelectorAll('.pill')].map((p) => p.classList.contains('mini')) };
  });
  assert.deepEqual(done.mini, [true, true, true]);
  assert.ok(done.ms >= 5 + 136, 'the second fold starts one gap later and takes its full time');
  await page.evaluate(() => window.pilloscope.applyLayout({ arrange: 'top' }));
  assert.equal(await page.$eval('#stack', (s) => s.className), 'top');
  assert.deepEqual(await page.evaluate(() => window.pilloscope.layout()), { arrange: 'top', pills: {} });
  // The pills glide to the new edge; on a busy machine a box read at once is caught mid-way.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  assert.equal((await box(page.locator('.pill').first())).top + 13, 10 + 24);
});

test('the same list again changes nothing in the document; a changed one still does', async () => {
  const page = await chrome.page({ bridge: {} });
  const list = [loop('a', { state: 'error' }), loop('b', { state: 'done' }),
    record({ id: 'session:7', kind: 'session', state: 'idle', project: 's' })];
  await emit(page, 'loops', list);
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((m) => { window.__mutations += m.length; })
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await clearCalls(page);
  for (let i = 0; i < 3; i++) await emit(page, 'loops', JSON.parse(JSON.stringify(list)));
  await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  assert.equal(await page.evaluate(() => window.__mutations), 0);
  assert.deepEqual(await calls(page), []);

  await emit(page, 'loops', [loop('a', { state: 'error', task: 'Changed' }), ...list.slice(1)]);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  assert.ok(await page.evaluate(() => window.__mutations) > 0);
  assert.equal(await page.locator('.pill .t').first().textContent(), 'Changed');
  assert.deepEqual(page.errors, []);
});
