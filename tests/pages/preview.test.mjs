// The HUD page opened without the shell: the built-in list and the address parameters.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { H, W, box, pill, startBrowser } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const pillFacts = (page) => page.$$eval('.pill', (pills) => pills.map((p) => ({
  state: p.dataset.state,
  name: p.querySelector('.name').textContent,
  count: p.querySelector('.count').textContent,
  pct: p.querySelector('.grip').style.getPropertyValue('--pct'),
  mini: p.classList.contains('mini'),
  title: p.title,
  steps: p.querySelectorAll('.steps i').length,
})));

test('preview shows the seven built-in records as chips in list order', async () => {
  const page = await chrome.page();
  assert.equal(await page.evaluate(() => typeof window.__PILLOSCOPE__), 'undefined');
  assert.equal(await page.title(), 'Pilloscope');
  assert.ok(await page.evaluate(() => document.body.classList.contains('preview')));
  const facts = await pillFacts(page);
  assert.deepEqual(facts.map((f) => f.state),
    ['running', 'blocked', 'stalled', 'done', 'running', 'blocked', 'idle']);
  assert.deepEqual(facts.map((f) => f.count), ['370/379', '41/60', '18/40', '22/31', '4m', '2m', '3h']);
  assert.deepEqual(facts.map((f) => f.pct), ['98%', '68%', '45%', '71%', '0%', '0%', '0%']);
  assert.deepEqual(facts.map((f) => f.steps), [10, 4, 7, 10, 0, 0, 0]);
  assert.ok(facts.every((f) => f.mini));
  assert.match(facts[3].title, /^atlas: Run finished\nRan 09:12 to 12:39: .+\n\nClick to expand/);
  assert.match(facts[4].title, /^Editing src\/tiles\/stream.rs\nTerminal · working\n\/home\/ada\/Dev\/lantern\n\nClick/);
  assert.ok(facts[0].title.startsWith('Click to expand or collapse · drag to move'));
  const harbor = await pill(page, 'harbor').locator('.steps i').evaluateAll((segs) =>
    segs.map((s) => [s.className, s.title]));
  assert.deepEqual(harbor[3], ['fail', 'Step 4 · 8m exit 1']);
  assert.deepEqual(harbor[0], ['', 'Step 1 · 15m exit 0 · 1 commit · CONTINUE']);
  assert.deepEqual(harbor[6], ['now', 'Step 7 · 41m so far']);
  assert.deepEqual(page.errors, []);
});

test('preview actions only log: refresh spins and closes the menu, dismiss brings the pill back', async () => {
  const page = await chrome.page();
  const lantern = pill(page, 'lantern').first();
  await lantern.click({ button: 'right' });
  await page.waitForFunction(() => document.querySelector('.pill').classList.contains('menu'));
  const spin = await lantern.evaluate(async (p) => {
    const t0 = performance.now();
    p.querySelector('.refresh').click();
    const spinning = p.classList.contains('refreshing');
    await new Promise((done) => new MutationObserver(() => !p.classList.contains('menu') && done())
      .observe(p, { attributes: true }));
    return { spinning, ms: performance.now() - t0 };
  });
  assert.ok(spin.spinning);
  assert.ok(spin.ms >= 995, 'the arrow spins at least its full second');

  const quill = pill(page, 'quill');
  await quill.click({ button: 'right' });
  const dismissal = await quill.evaluate(async (p) => {
    p.querySelector('.dismiss').click();
    const faded = p.classList.contains('leaving');
    await new Promise((done) => new MutationObserver(() => !p.classList.contains('menu') && done())
      .observe(p, { attributes: true }));
    return { faded, back: !p.classList.contains('leaving') };
  });
  assert.deepEqual(dismissal, { faded: true, back: true });
  await lantern.dblclick();
  assert.deepEqual(page.logs, ['refresh_loop /home/ada/Dev/lantern', 'dismiss_loop /home/ada/Dev/quill',
    'focus_project /home/ada/Dev/lantern']);
});

test('"arrange" lines the preview pills along each edge or stacks them freely', async () => {
  const cases = [
    { query: '?arrange=top', check: (b) => assert.equal(b.top + b.height / 2, 10 + 24) },
    { query: '?arrange=bottom', check: (b) => assert.equal(b.top + b.height / 2, H - 10 - 24) },
    { query: '?arrange=left', check: (b) => assert.equal(b.left, 10) },
    { query: '?arrange=right', check: (b) => assert.equal(b.right, W - 10) },
    { query: '?arrange=sideways', check: (b) => assert.equal(b.right, W - 10) },
    { query: '?arrange=free', check: (b) => assert.deepEqual([b.right, b.top + b.height / 2], [W - 10, 23]) },
  ];
  const page = await chrome.page();
  for (const c of cases) {
    await chrome.visit(page, c.query);
    c.check(await box(page.locator('.pill').first()));
    const second = await box(page.locator('.pill').nth(1));
    const first = await box(page.locator('.pill').first());
    if (c.query.includes('left') || c.query.includes('right') || c.query.includes('sideways')) {
      assert.equal(second.top - first.bottom, 8, c.query);
    }
    if (c.query.includes('free')) {
      const spots = await page.evaluate(() => Object.values(window.pilloscope.layout().pills));
      assert.deepEqual(spots.map((s) => s.y), [23, 63, 103, 143, 183, 223, 263]);
      assert.ok(spots.every((s) => s.h === 'r' && s.x === 10 && s.v === 't'));
    }
  }
});

test('"embed", "only" and "open" change the preview as asked', async () => {
  const embed = await chrome.page({ query: '?embed' });
  const look = await embed.evaluate(() => ({
    body: document.body.className,
    ground: getComputedStyle(document.body).backgroundImage,
    blur: getComputedStyle(document.querySelector('.pill')).backdropFilter,
  }));
  assert.deepEqual(look, { body: 'preview embed', ground: 'none', blur: 'none' });
  assert.equal((await box(embed.locator('.pill').first())).top, 10);

  await chrome.visit(embed, '?only=session:3,/home/ada/Dev/quill');
  assert.deepEqual((await pillFacts(embed)).map((f) => f.name), ['quill', 'ada']);

  await chrome.visit(embed, '?open');
  const facts = await pillFacts(embed);
  assert.ok(facts.every((f) => !f.mini));
  assert.ok(await embed.evaluate(() => !document.querySelector('.fade-mini, .line, .reveal')));
  assert.deepEqual(await box(embed.locator('.pill').first()).then((b) => [b.width, b.height]), [420, 48]);
});

test('"slow" stretches every choreography time but not the click wait', async () => {
  const page = await chrome.page({ query: '?slow=10' });
  const first = page.locator('.pill').first();
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--slow')), '10');
  assert.match(await first.evaluate((p) => getComputedStyle(p).transitionDuration), /\b3s\b/);
  // The click wait stays 250 ms; the first stage then lasts 1.2 s instead of 120 ms.
  const timing = first.evaluate((p) => new Promise((done) => {
    const clicked = performance.now();
    let faded = 0;
    new MutationObserver(() => {
      if (!faded && p.classList.contains('fade-mini')) faded = performance.now();
      if (faded && !p.classList.contains('fade-mini')) done({ wait: faded - clicked, stage: performance.now() - faded });
    }).observe(p, { attributes: true });
    p.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
  }));
  const { wait, stage } = await timing;
  // Slowed ten times the wait would be 2.5 s; the margin below that is for a busy machine.
  assert.ok(wait >= 245 && wait < 2400, `click wait ${wait}`);
  assert.ok(stage >= 1190, `first stage ${stage}`);

  for (const query of ['?slow=0', '?slow=abc', '?slow=-2']) {
    await chrome.visit(page, query);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--slow')), '1', query);
  }
});
