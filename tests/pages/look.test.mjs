// How the pills look: a colour per state (with screenshots to look at) and reduced motion.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { SHOTS, becomesBusy, emit, loop, pill, settled, stages, startBrowser, watchStages } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const STATES = {
  running: 'rgb(61, 255, 122)',
  stalled: 'rgb(255, 197, 61)',
  blocked: 'rgb(255, 197, 61)',
  done: 'rgb(255, 80, 80)',
  error: 'rgb(154, 163, 173)',
  idle: 'rgb(122, 162, 255)',
};
const OPACITY = { error: '0.8', idle: '0.7' };

const steps = [
  { n: 1, secs: 600, code: 0, commits: 1, status: 'CONTINUE', running: false },
  { n: 2, secs: 420, code: 1, commits: 0, status: '', running: false },
  { n: 3, secs: 300, code: null, commits: 0, status: '', running: true },
];
const list = Object.keys(STATES).map((state) => loop(state, {
  state, task: `A task while ${state}`, detail: `${state} · step 3 · 5m in`, done: 3, total: 8, steps }));

test('each state has its colour, chip and open pill; screenshots saved for a look', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const page = await chrome.page({ bridge: {}, query: '?slow=0.1' });
  await page.addStyleTag({ content: 'body { background: linear-gradient(135deg, #1b2430, #2a3342); }' });
  await emit(page, 'loops', list);
  for (const [state, colour] of Object.entries(STATES)) {
    const look = await pill(page, state).evaluate((p) => {
      const cs = getComputedStyle(p);
      return { colour: cs.color, opacity: cs.opacity };
    });
    assert.equal(look.colour, colour, state);
    assert.equal(look.opacity, OPACITY[state] ?? '1', state);
  }
  await page.waitForTimeout(900);
  await page.screenshot({ path: path.join(SHOTS, 'chips.png'), clip: { x: 1000, y: 200, width: 280, height: 320 } });
  // One click at a time: a click cancels the open or close that another one left pending.
  for (const state of Object.keys(STATES)) {
    const busy = await becomesBusy(pill(page, state));
    await pill(page, state).click();
    await busy();
  }
  await settled(page);
  for (const state of Object.keys(STATES)) {
    await pill(page, state).screenshot({ path: path.join(SHOTS, `open-${state}.png`) });
  }
  await page.screenshot({ path: path.join(SHOTS, 'open-all.png'), clip: { x: 820, y: 180, width: 460, height: 360 } });
  assert.deepEqual(page.errors, []);
});

test('with reduced motion nothing moves but the click flash, the glass is left out, and the stages still run in order', async () => {
  const page = await chrome.page({ bridge: {}, reducedMotion: 'reduce', query: '?slow=0.2' });
  await emit(page, 'loops', list);
  const running = pill(page, 'running');
  const still = await running.evaluate((p) => ({
    ring: getComputedStyle(p.querySelector('.grip'), '::after').animationName,
    sweep: getComputedStyle(p, '::before').animationName,
    bars: getComputedStyle(p.querySelector('.bars i')).animationName,
    segment: getComputedStyle(p.querySelector('.steps i.now')).animationName,
    transition: getComputedStyle(p).transitionDuration,
    blocked: getComputedStyle(document.querySelector('.pill[data-state="blocked"]')).animationName,
    glass: getComputedStyle(p).backdropFilter,
  }));
  assert.deepEqual(still, {
    ring: 'none', sweep: 'none', bars: 'none', segment: 'none', transition: '0s', blocked: 'none', glass: 'none',
  });

  await watchStages(running);
  const busy = await becomesBusy(running);
  await running.evaluate((p) => new MutationObserver((_, seen) => {
    if (!p.classList.contains('kick')) return;
    seen.disconnect();
    p.__flash = getComputedStyle(p, '::after').animationName;
  }).observe(p, { attributes: true }));
  await running.click();
  assert.equal(await running.evaluate((p) => p.__flash), 'kick');
  await busy();
  await settled(page);
  assert.deepEqual(await stages(running), ['mini', 'mini fade-mini', 'line line-enter veiled', 'reveal', '']);
  const size = await running.evaluate((p) => [p.offsetWidth, p.offsetHeight]);
  assert.deepEqual(size, [420, 48]);
});
