// The page's pure rules, loaded on their own from the page's marked block: no browser needed.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ROOT } from './harness.mjs';

const page = readFileSync(path.join(ROOT, 'src/index.html'), 'utf8');
const block = page.slice(page.indexOf('// ===== pure helpers'), page.indexOf('// ===== end of pure helpers'));
const names = ['mins', 'countText', 'percent', 'hoverText', 'stepClass', 'stepTitle', 'validSpot',
  'spotFrom', 'settle', 'stackSpot', 'originBand', 'adoptLayout', 'keyOf', 'USAGE', 'fitSpots', 'boxAt'];
const pure = new Function(`${block}\nreturn { ${names.join(', ')} };`)();
const W = 1728;
const H = 1117;
const box = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });

test('durations: whole minutes, then hours and two-digit minutes', () => {
  const cases = [[0, '0m'], [29, '0m'], [30, '1m'], [89, '1m'], [90, '2m'], [3570, '1h 00m'],
    [3600, '1h 00m'], [5430, '1h 31m'], [36000, '10h 00m'], [null, '0m'], ['12', '0m']];
  for (const [secs, text] of cases) assert.equal(pure.mins(secs), text, String(secs));
});

test('count, percentage and key of a record', () => {
  const cases = [
    [{ badge: '4m', done: 1, total: 2 }, '4m', 50],
    [{ badge: '', done: 370, total: 379 }, '370/379', 98],
    [{ badge: null, done: 1, total: 8 }, '1/8', 13],
    [{ done: 0, total: 0 }, '', 0],
    [{ done: 9, total: 4 }, '9/4', 100],
    [{ done: 'x', total: 'y' }, '', 0],
  ];
  for (const [rec, count, pct] of cases) {
    assert.equal(pure.countText(rec), count, JSON.stringify(rec));
    assert.equal(pure.percent(rec), pct, JSON.stringify(rec));
  }
  assert.equal(pure.keyOf({ id: 'session:3', path: '/p' }), 'session:3');
  assert.equal(pure.keyOf({ id: '', path: '/p' }), '/p');
  assert.equal(pure.keyOf({ id: null, path: null }), '');
});

test('step class and hover text', () => {
  const cases = [
    [{ n: 1, secs: 0, code: 0, commits: 0, status: '', running: false }, '', 'Step 1 · 0m exit 0'],
    [{ n: 2, secs: 120, code: 2, commits: 1, status: 'STOP', running: false }, 'fail', 'Step 2 · 2m exit 2 · 1 commit · STOP'],
    [{ n: 3, secs: 60, code: null, commits: 3, status: '', running: false }, 'cut', 'Step 3 · 1m cut off · 3 commits'],
    [{ n: 4, secs: 60, code: 1, commits: 0, status: '', running: true }, 'now', 'Step 4 · 1m so far'],
  ];
  for (const [step, cls, title] of cases) {
    assert.equal(pure.stepClass(step), cls, title);
    assert.equal(pure.stepTitle(step), title);
  }
});

test('hover text of a finished run, a session and anything else', () => {
  const recap = { started: '09:12', ended: '12:39', summary: 'all done' };
  assert.equal(pure.hoverText({ project: 'p', task: 't', recap, kind: 'session' }),
    `p: t\nRan 09:12 to 12:39: all done\n\n${pure.USAGE}`);
  assert.equal(pure.hoverText({ kind: 'session', task: 't', detail: 'd', path: '/x' }), `t\nd\n/x\n\n${pure.USAGE}`);
  assert.equal(pure.hoverText({ kind: 'loop', task: 't' }), pure.USAGE);
});

test('a spot from a box: pinned where an open pill can grow, measured from the nearer edge', () => {
  const cases = [
    [box(100, 100, 120, 26), { h: 'l', x: 100, v: 't', y: 113 }],
    [box(W - 400, 100, 120, 26), { h: 'r', x: 280, v: 't', y: 113 }],
    [box(100.5, 900, 120, 26), { h: 'l', x: 101, v: 'b', y: 204 }],
    [box(W - 430, 545.5, 120, 26), { h: 'l', x: W - 430, v: 't', y: 559 }],
    [box(W - 429, 546, 120, 26), { h: 'r', x: 309, v: 'b', y: 558 }],
  ];
  for (const [b, spot] of cases) assert.deepEqual(pure.spotFrom(b, W, H), spot, JSON.stringify(b));
});

test('settling keeps a spot on screen and snaps it to the margin near an edge', () => {
  const chip = box(0, 0, 120, 26);
  const open = box(0, 0, 420, 48);
  const cases = [
    [{ h: 'l', x: 20, v: 't', y: 33 }, chip, { h: 'l', x: 10, v: 't', y: 23 }],
    [{ h: 'r', x: 25, v: 'b', y: 400 }, chip, { h: 'r', x: 10, v: 'b', y: 400 }],
    [{ h: 'l', x: -50, v: 't', y: -5 }, chip, { h: 'l', x: 10, v: 't', y: 23 }],
    [{ h: 'l', x: 5000, v: 't', y: 5000 }, chip, { h: 'l', x: W - 130, v: 't', y: H - 13 }],
    [{ h: 'r', x: 5000, v: 'b', y: 60 }, open, { h: 'r', x: W - 430, v: 'b', y: 60 }],
    [{ h: 'l', x: 28, v: 'b', y: 41 }, chip, { h: 'l', x: 28, v: 'b', y: 41 }],
  ];
  for (const [spot, b, settled] of cases) assert.deepEqual(pure.settle(spot, b, W, H), settled, JSON.stringify(spot));
  assert.deepEqual(pure.settle({ h: 'l', x: 50, v: 't', y: 50 }, box(0, 0, 120, 26), 100, 100).x, 10,
    'a window narrower than the pill keeps it at the margin');
});

test('fitted spots keep every pill whole on a new display, free to open and clear of the others', () => {
  const [w, h] = [1280, 1024];
  const chip = (spot, fixed = false) => ({ spot, width: 120, height: 26, fixed });
  const boxes = (items, spots) => spots.map((s, i) => pure.boxAt(s, items[i].width, items[i].height, w, h));
  const clear = (a, b) => a.right + 8 <= b.left || b.right + 8 <= a.left || a.bottom + 8 <= b.top || b.bottom + 8 <= a.top;

  // Left of the middle of a 1920 px display: pulled in, and pinned right so that it opens inwards.
  const lost = [chip({ h: 'l', x: 1373, v: 't', y: 300 })];
  const [pulled] = pure.fitSpots(lost, w, h);
  const b = pure.boxAt(pulled, 120, 26, w, h);
  assert.ok(b.left >= 0 && b.right <= w && pulled.h === 'r' && b.right - 420 >= 10, JSON.stringify(pulled));
  assert.deepEqual(pure.fitSpots(lost.map((i) => ({ ...i, spot: pulled })), w, h), [pulled], 'fitting again moves nothing');

  // Pinned from the top and from the bottom, 62 px apart on 1080 and 6 px on 1024: kept apart,
  // in the order they stood.
  const pair = [chip({ h: 'r', x: 10, v: 't', y: 500 }), chip({ h: 'r', x: 10, v: 'b', y: 518 })];
  const apart = pure.fitSpots(pair, w, h);
  const [top, bottom] = boxes(pair, apart);
  assert.ok(clear(top, bottom) && top.top < bottom.top, JSON.stringify(apart));
  assert.deepEqual(apart[0], pair[0].spot, 'the first keeps its place');

  // A pill that is whole, free to open and clear stays exactly; a right-pinned chip at the left
  // edge is pinned left; a fixed pill is not moved and the other keeps clear of it.
  const fine = { h: 'l', x: 300, v: 'b', y: 200 };
  assert.deepEqual(pure.fitSpots([chip(fine)], w, h), [fine]);
  const [flipped] = pure.fitSpots([chip({ h: 'r', x: w - 130, v: 't', y: 300 })], w, h);
  assert.deepEqual([flipped.h, flipped.x], ['l', 10]);
  const withFixed = [chip({ h: 'r', x: 10, v: 't', y: 506 }), chip({ h: 'r', x: 10, v: 't', y: 500 }, true)];
  const around = pure.fitSpots(withFixed, w, h);
  assert.deepEqual(around[1], withFixed[1].spot);
  assert.ok(clear(...boxes(withFixed, around)), JSON.stringify(around));

  // A column that fills the window from top to bottom leaves no room: the newcomer is only kept on screen.
  const column = Array.from({ length: 30 }, (_, k) => chip({ h: 'r', x: 10, v: 't', y: 23 + 34 * k }, true));
  const [crowded] = pure.fitSpots([chip({ h: 'r', x: 10, v: 't', y: 2000 }), ...column], w, h);
  assert.deepEqual(crowded, { h: 'r', x: 10, v: 't', y: h - 13 });
});

test('free pills stack 40 px apart from the origin, skipping taken places', () => {
  const origin = { h: 'r', x: 10, v: 't', y: 23 };
  assert.deepEqual(pure.stackSpot(origin, [], H), origin);
  assert.deepEqual(pure.stackSpot(origin, [23, 63], H).y, 103);
  assert.deepEqual(pure.stackSpot(origin, [23 + 33], H).y, 103, 'a middle closer than 34 px takes the place');
  assert.deepEqual(pure.stackSpot(origin, [23 + 34], H).y, 23);
  assert.deepEqual(pure.stackSpot({ h: 'l', x: 5, v: 'b', y: 50 }, [H - 50], H), { h: 'l', x: 5, v: 'b', y: 90 });
  const full = Array.from({ length: 30 }, (_, k) => 23 + 40 * k);
  assert.deepEqual(pure.stackSpot(origin, full, H), origin, 'nothing free below: the origin itself');
  assert.deepEqual(pure.originBand(origin, W), [W - 430, W - 10]);
  assert.deepEqual(pure.originBand({ h: 'l', x: 30, v: 't', y: 0 }, W), [30, 450]);
});

test('spots of the wrong form are not spots; adopted layouts keep unknown keys', () => {
  const bad = [null, 5, [], {}, { h: 'x', x: 1, v: 't', y: 1 }, { h: 'l', x: '1', v: 't', y: 1 },
    { h: 'l', x: 1, v: 'b', y: Infinity }];
  for (const s of bad) assert.equal(pure.validSpot(s), false, JSON.stringify(s));
  assert.equal(pure.validSpot({ h: 'r', x: 0, v: 'b', y: 2.5 }), true);
  assert.deepEqual(pure.adoptLayout({ arrange: 'top', display: 'HDMI-1', z: { a: 1 } }),
    { arrange: 'top', display: 'HDMI-1', z: { a: 1 }, pills: {} });
  assert.deepEqual(pure.adoptLayout({ pills: [1] }), { pills: {} });
  const spots = { '/a': { h: 'l', x: 1, v: 't', y: 2 } };
  const adopted = pure.adoptLayout({ pills: spots });
  assert.deepEqual(adopted.pills, spots);
  assert.notEqual(adopted.pills, spots, 'a copy, so later changes stay in the page');
});
