// Where the pills stand: dragging, the layout from the tray, saving, resizing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { H, W, becomesBusy, box, calls, centre, clearCalls, emit, loop, pill, startBrowser } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const WHOLE = [[0, 0, W, H]];
const lastHits = async (page) => (await calls(page, 'set_hits')).at(-1)?.args.rects;
const spots = (page) => page.evaluate(() => window.pilloscope.layout().pills);
const rounded = (b) => [b.left, b.top, b.width, b.height].map(Math.round);

const LIST = [loop('alpha'), loop('beta'), loop('gamma')];

async function hud(replies = {}) {
  const page = await chrome.page({ bridge: { replies } });
  await emit(page, 'loops', LIST);
  return page;
}

// The same tab, loaded afresh.
async function again(page) {
  await chrome.visit(page, '');
  await emit(page, 'loops', LIST);
}

// Presses on the pill, moves its middle to (x, y) and, unless told otherwise, lets go.
async function dragTo(page, locator, x, y, { release = true } = {}) {
  const from = await centre(locator);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + x) / 2, (from.y + y) / 2, { steps: 3 });
  await page.mouse.move(x, y, { steps: 3 });
  if (release) await page.mouse.up();
}

test('dragging a chip out of the column frees every pill where it stands and saves once', async () => {
  const page = await hud();
  const [alpha, beta, gamma] = ['alpha', 'beta', 'gamma'].map((n) => pill(page, n));
  const before = await Promise.all([beta, gamma].map(box));
  await clearCalls(page);
  await page.evaluate(() => addEventListener('pointerup', () => { window.__dropped = performance.now(); }));
  await dragTo(page, alpha, 640, 300, { release: false });
  assert.ok(await alpha.evaluate((p) => p.parentElement.classList.contains('dragging')));
  assert.deepEqual(await lastHits(page), WHOLE);
  assert.deepEqual((await calls(page, 'set_hits')).filter((c) => c.args.rects.length === 1 &&
    c.args.rects[0][2] === W).length, 1, 'the whole window is claimed once, not on every move');
  await page.mouse.up();
  const dropped = await page.evaluate(() => window.__dropped);
  const after = await Promise.all([beta, gamma].map(box));
  assert.deepEqual(after.map(rounded), before.map(rounded), 'the other pills stay where they were');
  const a = await box(alpha);
  assert.equal(a.top + a.height / 2, 300);
  const layout = await page.evaluate(() => window.pilloscope.layout());
  assert.equal(layout.arrange, 'free');
  assert.deepEqual(layout.pills['/work/alpha'], { h: 'l', x: Math.round(a.left), v: 't', y: 300 });
  assert.deepEqual(Object.keys(layout.pills).sort(), ['/work/alpha', '/work/beta', '/work/gamma']);
  assert.deepEqual(await lastHits(page), [a, ...after].map(rounded));

  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'save_layout'));
  await page.waitForTimeout(200);
  const saves = await calls(page, 'save_layout');
  assert.equal(saves.length, 1);
  assert.ok(saves[0].t - dropped >= 280, 'saved after the delay');
  assert.deepEqual(saves[0].args.layout, layout);
  // The click that ended the drag opened nothing.
  assert.ok(await alpha.evaluate((p) => p.classList.contains('mini') && !p.dataset.busy));
});

test('a drop near an edge snaps to the margin and pins the side the pill can grow from', async () => {
  const page = await hud();
  const alpha = pill(page, 'alpha');
  await dragTo(page, alpha, 640, 300);
  const chip = await box(alpha);
  const half = chip.height / 2;
  const cases = [
    { what: 'top border 20 px down', x: 640, y: 20 + half, spot: { h: 'l', v: 't', y: 10 + half } },
    { what: 'left side 20 px in', x: 20 + chip.width / 2, y: 300, spot: { h: 'l', x: 10, v: 't' } },
    { what: 'right side 25 px in', x: W - 25 - chip.width / 2, y: 300, spot: { h: 'r', x: 10, v: 't' } },
    { what: 'too close to the right for an open pill', x: W - 300, y: 300, spot: { h: 'r', v: 't' } },
    { what: 'bottom border 20 px up', x: 640, y: H - 20 - half, spot: { h: 'l', v: 'b', y: 10 + half } },
    { what: 'middle in the lower half', x: 640, y: 500, spot: { h: 'l', v: 'b', y: H - 500 } },
  ];
  for (const c of cases) {
    await dragTo(page, alpha, c.x, c.y);
    const spot = (await spots(page))['/work/alpha'];
    // Settled spots are not rounded, so the pill's half height may carry a fraction.
    for (const [k, v] of Object.entries(c.spot)) {
      if (typeof v === 'number') assert.ok(Math.abs(spot[k] - v) < 0.01, `${c.what}: ${k} ${spot[k]}`);
      else assert.equal(spot[k], v, `${c.what}: ${k}`);
    }
    const b = await box(alpha);
    const x = spot.h === 'r' ? W - b.right : b.left;
    const y = spot.v === 'b' ? H - (b.top + half) : b.top + half;
    assert.ok(Math.abs(x - spot.x) < 1 && Math.abs(y - spot.y) < 1, `${c.what}: the pill stands on its spot`);
  }
  assert.deepEqual(page.errors, []);
});

test('a fast drag whose first move leaves the pill lands it exactly where it was dragged', async () => {
  const page = await hud();
  for (const open of [false, true]) {
    await again(page);
    const alpha = pill(page, 'alpha');
    if (open) {
      const busy = await becomesBusy(alpha);
      await alpha.click();
      await busy();
      await page.waitForFunction(() => !document.querySelector('.pill[data-busy]'));
    }
    const start = await box(alpha);
    const from = await centre(alpha);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    // The press dip has fully set in before the first move already leaves the pill.
    await page.waitForTimeout(300);
    await page.mouse.move(640, 300, { steps: 2 });
    await page.mouse.up();
    const end = await box(alpha);
    assert.ok(Math.abs(end.left - (start.left + 640 - from.x)) < 0.5,
      `${open ? 'open' : 'closed'}: left ${end.left}, expected ${start.left + 640 - from.x}`);
    assert.ok(Math.abs(end.top + end.height / 2 - 300) < 0.5, `${open ? 'open' : 'closed'}: middle`);
    assert.ok(Math.abs(end.width - start.width) < 0.5, 'measured at full size');
  }
});

test('a press that moves 4 px is a click, 5 px a drag', async () => {
  const page = await hud();
  for (const [moved, dragged] of [[4, false], [5, true]]) {
    await again(page);
    const alpha = pill(page, 'alpha');
    const c = await centre(alpha);
    const busy = dragged ? null : await becomesBusy(alpha);
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x - moved, c.y);
    await page.mouse.up();
    if (dragged) await page.waitForTimeout(400);
    else await busy();
    const state = await page.evaluate(() => window.pilloscope.layout().arrange);
    assert.equal(state === 'free', dragged, `${moved} px`);
    assert.equal(await alpha.evaluate((p) => !!p.dataset.busy), !dragged, `${moved} px`);
  }
});

test('a drag whose release is lost ends cleanly and gives the clicks back', async () => {
  const endings = {
    'pointer cancel': () => dispatchEvent(new PointerEvent('pointercancel', { bubbles: true })),
    'a move with no button held': () =>
      dispatchEvent(new PointerEvent('pointermove', { clientX: 600, clientY: 200, buttons: 0 })),
  };
  const page = await hud();
  for (const [what, end] of Object.entries(endings)) {
    await again(page);
    const alpha = pill(page, 'alpha');
    await dragTo(page, alpha, 600, 200, { release: false });
    assert.deepEqual(await lastHits(page), WHOLE, what);
    await page.evaluate(end);
    assert.equal(await page.locator('.slot.dragging').count(), 0, what);
    const hits = await lastHits(page);
    assert.equal(hits.length, 3, `${what}: only the pills take clicks again`);
    // Within a pixel: the press spring may still be settling when the rectangle is taken.
    const now = rounded(await box(alpha));
    assert.ok(hits[0].every((v, i) => Math.abs(v - now[i]) <= 1), `${what}: ${hits[0]} ~ ${now}`);
    await page.mouse.up();
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'save_layout'));
    await page.waitForTimeout(200);
    assert.equal((await calls(page, 'save_layout')).length, 1, `${what}: the drop is saved`);
    assert.ok(await alpha.evaluate((p) => !p.dataset.busy && p.classList.contains('mini')), what);
  }
});

test('a blur while the button is held (the focus following the pointer off the window) keeps the drag', async () => {
  const page = await hud();
  const alpha = pill(page, 'alpha');
  await dragTo(page, alpha, 600, 200, { release: false });
  await page.evaluate(() => dispatchEvent(new Event('blur')));
  assert.deepEqual(await lastHits(page), WHOLE);
  assert.equal(await page.locator('.slot.dragging').count(), 1);
  await page.mouse.move(400, 500, { steps: 3 });
  await page.mouse.up();
  const b = await box(alpha);
  assert.ok(Math.abs((b.left + b.right) / 2 - 400) < 2 && Math.abs((b.top + b.bottom) / 2 - 500) < 2,
    `dropped where the button went up: ${JSON.stringify(b)}`);
  assert.equal((await lastHits(page)).length, 3);

  // A press that has not become a drag is let go by a blur.
  const beta = pill(page, 'beta');
  const betaSpot = (await spots(page))['/work/beta'];
  const from = await centre(beta);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.evaluate(() => dispatchEvent(new Event('blur')));
  assert.equal(await beta.evaluate((p) => p.classList.contains('pressed')), false);
  await page.mouse.move(from.x - 100, from.y, { steps: 3 });
  await page.mouse.up();
  assert.equal(await page.locator('.slot.dragging').count(), 0);
  assert.deepEqual((await spots(page))['/work/beta'], betaSpot, 'the press moved nothing');
});

test('stored spots are fitted to the window at start: whole, free to open, apart', async () => {
  // Saved on a wider and taller display: one far right, two that now meet.
  const pills = { '/work/alpha': { h: 'l', x: 1373, v: 't', y: 300 },
    '/work/beta': { h: 'r', x: 10, v: 't', y: 500 }, '/work/gamma': { h: 'r', x: 10, v: 'b', y: 218 } };
  const page = await hud({ get_layout: { ok: { arrange: 'free', pills } } });
  const [a, b, c] = await Promise.all(['alpha', 'beta', 'gamma'].map((n) => box(pill(page, n))));
  assert.ok(a.left >= 0 && a.right <= W && a.right - 420 >= 10, `alpha whole and opening inwards: ${JSON.stringify(a)}`);
  assert.ok(b.bottom <= c.top || c.bottom <= b.top, `beta and gamma apart: ${JSON.stringify([b, c])}`);
  assert.equal((await spots(page))['/work/alpha'].h, 'r');
  assert.deepEqual(page.errors, []);

  // Shown in the small window the shell has not fitted to its display yet: nothing is fitted
  // to that, so a spot that suits the display stays exactly.
  const kept = { h: 'l', x: 600, v: 't', y: 300 };
  const small = await chrome.page({ bridge: { replies: { get_layout: { ok: { arrange: 'free', pills: { '/work/alpha': kept } } } } } });
  await small.setViewportSize({ width: 200, height: 62 });
  await small.waitForFunction(() => innerWidth === 200);
  await emit(small, 'loops', LIST);
  await small.setViewportSize({ width: W, height: H });
  await small.waitForFunction((w) => innerWidth === w, W);
  await small.waitForTimeout(100);
  assert.deepEqual((await spots(small))['/work/alpha'], kept);
});

test('a layout from the tray: free pills stack from the origin, glide, and the layout is saved', async () => {
  const page = await hud();
  await clearCalls(page);
  const moving = await page.evaluate(() => {
    window.__PILLOSCOPE__.__emit('layout', { arrange: 'free', display: 'HDMI-1' });
    return [...document.querySelectorAll('.slot')].map((s) => s.getAnimations().length > 0);
  });
  assert.deepEqual(moving, [true, true, true]);
  const layout = await page.evaluate(() => window.pilloscope.layout());
  assert.deepEqual(Object.values(layout.pills), [23, 63, 103].map((y) => ({ h: 'r', x: 10, v: 't', y })));
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'save_layout') &&
    !document.querySelector('.slot').getAnimations().length);
  await page.waitForTimeout(100);
  const saves = await calls(page, 'save_layout');
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].args.layout, { arrange: 'free', display: 'HDMI-1', pills: layout.pills });
  const boxes = await page.$$eval('.pill', (ps) => ps.map((p) => p.getBoundingClientRect()).map((b) =>
    [b.left, b.top, b.width, b.height].map(Math.round)));
  assert.deepEqual(await lastHits(page), boxes);
  assert.deepEqual(boxes.map((b) => [b[0] + b[2], b[1] + b[3] / 2]), [[W - 10, 23], [W - 10, 63], [W - 10, 103]]);

  // Back to a line: the spots stay for the next free arrangement.
  await emit(page, 'layout', { arrange: 'bottom', pills: layout.pills });
  assert.equal(await page.$eval('#stack', (s) => s.className), 'bottom');
  assert.deepEqual(Object.keys(await spots(page)).length, 3);

  // Another origin, a known spot that stays, and a session whose pill is gone loses its spot.
  await clearCalls(page);
  const gone = { h: 'l', x: 300, v: 't', y: 300 };
  await emit(page, 'layout', { arrange: 'free', origin: { h: 'l', x: 100, v: 'b', y: 50 },
    pills: { 'session:9': gone, '/work/gone': gone, '/work/beta': { h: 'l', x: 100, v: 'b', y: 90 } } });
  const placed = await spots(page);
  assert.deepEqual([placed['/work/alpha'].y, placed['/work/beta'].y, placed['/work/gamma'].y], [50, 90, 130]);
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'save_layout'));
  const saved = (await calls(page, 'save_layout'))[0].args.layout.pills;
  assert.deepEqual(Object.keys(saved).sort(), ['/work/alpha', '/work/beta', '/work/gamma', '/work/gone']);
});

test('under reduced motion an arrangement change makes every pill jump, with no animation at all', async () => {
  const page = await chrome.page({ bridge: {}, reducedMotion: 'reduce' });
  await emit(page, 'loops', LIST);
  await page.evaluate(() => {
    window.__started = [];
    for (const kind of ['animationstart', 'transitionrun']) {
      addEventListener(kind, (e) => window.__started.push(`${kind} ${e.target.className}`), true);
    }
  });
  // Each change moves every pill a long way: from the right edge to the bottom, then to the left.
  for (const arrange of ['bottom', 'left']) {
    const moved = await page.evaluate((to) => {
      const was = [...document.querySelectorAll('.pill')].map((p) => p.getBoundingClientRect().left);
      window.__PILLOSCOPE__.__emit('layout', { arrange: to });
      const now = [...document.querySelectorAll('.pill')].map((p) => p.getBoundingClientRect().left);
      return {
        running: document.getAnimations().map((a) => a.effect?.target?.className ?? '?'),
        moved: was.some((left, i) => Math.abs(left - now[i]) > 50),
      };
    }, arrange);
    assert.deepEqual(moved, { running: [], moved: true }, arrange);
  }
  await page.waitForTimeout(600);
  assert.deepEqual(await page.evaluate(() => [window.__started, document.getAnimations().length]), [[], 0]);
  assert.deepEqual(page.errors, []);
});

test('a resize pulls free pills back on screen; a malformed layout falls back sensibly', async () => {
  const page = await hud();
  await emit(page, 'layout', { arrange: 'free', pills: { '/work/alpha': { h: 'l', x: 1200, v: 't', y: 700 },
    '/work/beta': { h: 'x', x: 'far', v: 't', y: 5 } } });
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => innerWidth === 800);
  await page.waitForTimeout(100);
  const a = await box(pill(page, 'alpha'));
  assert.ok(a.left >= 0 && a.right <= 800 - 10 && a.bottom <= 600 + 0.5, JSON.stringify(a));
  const beta = (await spots(page))['/work/beta'];
  assert.deepEqual([beta.h, beta.v, typeof beta.x], ['r', 't', 'number'], 'a spot of the wrong form is replaced');

  await emit(page, 'layout', { arrange: 'diagonal', pills: [1, 2] });
  assert.equal(await page.$eval('#stack', (s) => s.className), 'right');
  assert.deepEqual(await spots(page), {});
  assert.deepEqual(page.errors, []);
});
