// How a pill answers the pointer: opening and closing in stages, double click, the pill menu.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { becomesBusy, watched, box, calls, clearCalls, emit, loop, pill, settled, stages, startBrowser, watchStages } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

// Changes made in one go show as one entry.
const OPENING = ['mini', 'mini fade-mini', 'line line-enter veiled', 'reveal', ''];
const CLOSING = ['', 'line conceal', 'line veiled', 'line veiled line-exit', 'mini mini-in', 'mini'];

async function hud(query = '?slow=0.2', replies = {}) {
  const page = await chrome.page({ query, bridge: { replies } });
  await emit(page, 'loops', [loop('alpha'), loop('beta'), loop('gamma')]);
  return page;
}

const has = (locator, cls) => locator.evaluate((p, c) => p.classList.contains(c), cls);

test('a click opens a chip in its stages, the next click folds it back, the rectangles follow', async () => {
  // Slowed so that even a starved browser draws frames in between.
  const page = await hud('?slow=2');
  const alpha = pill(page, 'alpha');
  const chip = await box(alpha);
  await watchStages(alpha);
  await alpha.evaluate((p) => new MutationObserver(() => {
    if (p.classList.contains('kick')) p.__kicked = true;
  }).observe(p, { attributes: true }));
  await clearCalls(page);
  let busy = await becomesBusy(alpha);
  await alpha.click();
  assert.ok(await alpha.evaluate((p) => p.__kicked), 'the flash starts at once');
  await busy();
  await settled(page);
  assert.deepEqual(await stages(alpha), OPENING);
  const open = await box(alpha);
  assert.deepEqual([open.width, open.height, open.right], [420, 48, chip.right]);
  const hits = (await calls(page, 'set_hits')).map((c) => c.args.rects[0]);
  assert.ok(hits.length >= 3, 'the growing pill is reported frame by frame');
  assert.deepEqual(hits.at(-1), [Math.round(open.left), Math.round(open.top), 420, 48]);

  await watchStages(alpha);
  busy = await becomesBusy(alpha);
  await alpha.click();
  await busy();
  await settled(page);
  assert.deepEqual(await stages(alpha), CLOSING);
  assert.deepEqual(await alpha.evaluate((p) => [p.style.width, p.style.height]), ['', '']);
  const back = await box(alpha);
  assert.deepEqual([back.width, back.height], [chip.width, chip.height]);
  assert.deepEqual(page.errors, []);
});

test('a click during the choreography only flashes, and a right click does nothing', async () => {
  const page = await hud('?slow=4');
  const alpha = pill(page, 'alpha');
  const at = await box(alpha);
  const y = at.top + at.height / 2;
  await page.mouse.click(at.right - 8, y);
  await page.waitForFunction(() => document.querySelector('.pill.line'));
  await alpha.evaluate((p) => p.classList.remove('kick'));
  // Elsewhere on the pill, so it is a click of its own and not the second of a double click.
  await page.mouse.click(at.right - 40, y);
  assert.ok(await has(alpha, 'kick'));
  await page.mouse.click(at.right - 40, y, { button: 'right' });
  assert.ok(await alpha.getAttribute('data-busy'));
  await settled(page);
  await page.waitForTimeout(300);
  assert.deepEqual([await has(alpha, 'mini'), await has(alpha, 'menu')], [false, false]);
  assert.deepEqual(await calls(page, 'focus_project'), []);
});

test('a double click goes to the item and opens nothing; a third click goes again', async () => {
  const page = await hud();
  const beta = pill(page, 'beta');
  await clearCalls(page);
  await beta.dblclick();
  await page.waitForTimeout(400);
  assert.deepEqual(await calls(page, 'focus_project').then((c) => c.map((x) => x.args)), [{ id: '/work/beta' }]);
  assert.ok(await has(beta, 'mini'));
  assert.equal(await beta.getAttribute('data-busy'), null);
  await beta.click({ clickCount: 3 });
  await page.waitForTimeout(400);
  assert.equal((await calls(page, 'focus_project')).length, 3);
  assert.ok(await has(beta, 'mini'));
});

test('the pill menu: refresh spins its full second, open goes to the item, a click or leaving closes it', async () => {
  const page = await hud();
  const gamma = pill(page, 'gamma');
  const chipWidth = (await box(gamma)).width;
  await gamma.click({ button: 'right' });
  assert.ok(await has(gamma, 'menu'));
  await page.waitForFunction((w) => document.querySelectorAll('.pill')[2].getBoundingClientRect().width > w + 60,
    chipWidth);
  assert.ok(await gamma.locator('.refresh').isVisible());

  await clearCalls(page);
  // Checked inside the page: on a busy machine a round trip can outlast the spin.
  const spin = await gamma.evaluate(async (p) => {
    const button = p.querySelector('.refresh');
    const t0 = performance.now();
    button.click();
    const spinning = p.classList.contains('refreshing') && button.classList.contains('working');
    button.click();
    await new Promise((done) => new MutationObserver(() => !p.classList.contains('menu') && done())
      .observe(p, { attributes: true }));
    return { spinning, ms: performance.now() - t0, after: p.classList.contains('refreshing') };
  });
  assert.deepEqual(await calls(page, 'refresh_loop').then((c) => c.map((x) => x.args)), [{ id: '/work/gamma' }],
    'asked once: a working refresh ignores clicks');
  assert.ok(spin.spinning && !spin.after);
  assert.ok(spin.ms >= 995, `an instant reply still spins for a second (${spin.ms})`);

  await gamma.click({ button: 'right' });
  await gamma.locator('.open').click();
  assert.equal(await has(gamma, 'menu'), false, '"open" closes the menu at once');
  assert.deepEqual((await calls(page, 'focus_project')).map((x) => x.args), [{ id: '/work/gamma' }]);

  // A click on the pill outside its buttons only closes the menu.
  await page.waitForTimeout(100);
  await gamma.click({ button: 'right' });
  await gamma.locator('.grip').click();
  await page.waitForTimeout(400);
  assert.deepEqual([await has(gamma, 'menu'), await has(gamma, 'mini'), await has(gamma, 'fade-mini')], [false, true, false]);

  // Leaving closes it after the linger; coming back in time keeps it.
  await page.waitForTimeout(100);
  await gamma.click({ button: 'right' });
  const b = await box(gamma);
  await gamma.evaluate((p) => {
    p.dispatchEvent(new PointerEvent('pointerleave'));
    p.dispatchEvent(new PointerEvent('pointerenter'));
  });
  await page.waitForTimeout(900);
  assert.ok(await has(gamma, 'menu'), 'coming back cancels the close');
  await gamma.evaluate((p) => {
    p.__watched = new Promise((done) => p.addEventListener('pointerleave', () => {
      const left = performance.now();
      new MutationObserver(() => !p.classList.contains('menu') && done(performance.now() - left))
        .observe(p, { attributes: true });
    }, { once: true }));
  });
  await page.mouse.move(b.left - 200, b.top);
  assert.ok(await watched(gamma) >= 695, 'the menu lingers for 700 ms');
});

test('dismiss fades the pill and asks 220 ms later; the pill goes with the next list, or comes back', async () => {
  const page = await hud();
  const alpha = pill(page, 'alpha');
  await alpha.click({ button: 'right' });
  await clearCalls(page);
  await alpha.locator('.dismiss').evaluate((button) => {
    button.addEventListener('click', () => {
      const t0 = performance.now();
      button.__watched = new Promise((done) => {
        const poll = () => window.__calls.some((c) => c.cmd === 'dismiss_loop')
          ? done(performance.now() - t0) : setTimeout(poll, 5);
        poll();
      });
    }, { once: true });
  });
  await alpha.locator('.dismiss').click();
  assert.ok(await has(alpha, 'leaving'));
  assert.ok(await watched(alpha.locator('.dismiss')) >= 215, 'asked 220 ms after the click');
  assert.deepEqual((await calls(page, 'dismiss_loop')).map((c) => c.args), [{ id: '/work/alpha' }]);
  await page.waitForTimeout(50);
  assert.ok(await has(alpha, 'leaving'), 'accepted: faded until the list drops it');
  await emit(page, 'loops', [loop('beta'), loop('gamma')]);
  assert.equal(await alpha.count(), 0);

  // Refused: back at once, menu closed.
  await page.evaluate(() => { window.__replies.dismiss_loop = { error: 'not a watched loop or session' }; });
  const beta = pill(page, 'beta');
  await beta.click({ button: 'right' });
  await beta.locator('.dismiss').click();
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'dismiss_loop').length === 2);
  await page.waitForTimeout(50);
  assert.deepEqual([await has(beta, 'leaving'), await has(beta, 'menu')], [false, false]);

  // Accepted but still listed afterwards (the shell could not record it): the pill comes back
  // instead of staying invisible over the clicks meant for what lies beneath.
  await page.evaluate(() => { delete window.__replies.dismiss_loop; });
  const gamma = pill(page, 'gamma');
  await gamma.click({ button: 'right' });
  await gamma.locator('.dismiss').click();
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'dismiss_loop').length === 3);
  await page.waitForTimeout(50);
  assert.ok(await has(gamma, 'leaving'));
  await emit(page, 'loops', [loop('beta'), loop('gamma')]);
  assert.deepEqual([await has(gamma, 'leaving'), await has(gamma, 'menu')], [false, false]);
  await emit(page, 'loops', [loop('beta'), loop('gamma')]);
  assert.equal(await has(gamma, 'leaving'), false);
});

test('Escape does nothing on the HUD', async () => {
  const page = await hud();
  const alpha = pill(page, 'alpha');
  await alpha.click({ button: 'right' });
  await page.waitForTimeout(350);
  await clearCalls(page);
  const before = await page.$$eval('.pill', (ps) => ps.map((p) => p.className));
  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  assert.deepEqual(await page.$$eval('.pill', (ps) => ps.map((p) => p.className)), before);
  assert.deepEqual(await calls(page), []);
});
