// The dialog page against a fake shell, and in a plain browser as a preview.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { box, calls, startBrowser } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const spec = (fields = {}) => ({ title: 'Title', message: 'Message', ok: 'OK', cancel: null, error: false, ...fields });

const open = (question, options = {}) =>
  chrome.page({ file: 'dialog.html', bridge: { replies: { dialog_spec: { ok: question } } }, ...options });

const shown = (page) => page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'dialog_shown'));

// The message as the page shows it: text and code pieces in order.
const pieces = (page) => page.$eval('#message', (m) => [...m.childNodes].map((n) =>
  (n.nodeType === Node.TEXT_NODE ? ['text', n.data] : [n.tagName.toLowerCase(), n.textContent])));

test('the message is split into text and code parts, with markup shown as it is', async () => {
  const cases = [
    ['adds 3 small hooks to ~/.claude/settings.json, each writing',
      [['text', 'adds 3 small hooks to '], ['code', '~/.claude/settings.json'], ['text', ', each writing']]],
    ['a tiny file to ~/.pilloscope/hooks. Nothing',
      [['text', 'a tiny file to '], ['code', '~/.pilloscope/hooks'], ['text', '. Nothing']]],
    ['<b>bold</b> &amp; ~/x_1-y.z/', [['text', '<b>bold</b> &amp; '], ['code', '~/x_1-y.z'], ['text', '/']]],
    ['into /hooks now', [['text', 'into '], ['code', '/hooks'], ['text', ' now']]],
    ['~/a and ~/b', [['code', '~/a'], ['text', ' and '], ['code', '~/b']]],
    ['no path at all ~/ here', [['text', 'no path at all ~/ here']]],
  ];
  for (const [message, expected] of cases) {
    const page = await open(spec({ message }));
    await shown(page);
    assert.deepEqual(await pieces(page), expected, message);
    assert.equal(await page.$$eval('#message b', (b) => b.length), 0);
    await page.context().close();
  }
});

test('a filled dialog reports its height with the padding, holds the focus on OK and answers', async () => {
  const page = await open(spec({ title: 'Show when sessions need you?', message: 'one\n\ntwo', ok: 'Install Hooks', cancel: 'Not Now' }));
  await shown(page);
  const facts = await page.evaluate(() => {
    const style = getComputedStyle(document.body);
    const range = document.createRange();
    const text = document.getElementById('message').firstChild;
    range.setStart(text, 0);
    range.setEnd(text, 1);
    const first = range.getBoundingClientRect().top;
    range.setStart(text, 5);
    range.setEnd(text, 6);
    return {
      title: document.title,
      heading: document.getElementById('heading').textContent,
      opacity: getComputedStyle(document.documentElement).opacity,
      focused: document.activeElement.id,
      height: document.body.offsetHeight,
      padding: [style.paddingTop, style.paddingBottom],
      gap: range.getBoundingClientRect().top - first,
      lineHeight: parseFloat(getComputedStyle(document.getElementById('message')).lineHeight),
    };
  });
  assert.equal(facts.title, 'Show when sessions need you?');
  assert.equal(facts.heading, facts.title);
  assert.equal(facts.opacity, '1');
  assert.equal(facts.focused, 'ok');
  assert.deepEqual(facts.padding, ['40px', '22px']);
  assert.ok(Math.abs(facts.gap - 2 * facts.lineHeight) < 1, 'an empty line between paragraphs');
  const reported = await calls(page, 'dialog_shown');
  assert.deepEqual(reported.map((c) => c.args), [{ height: facts.height }]);
  assert.deepEqual((await calls(page)).map((c) => c.cmd), ['dialog_spec', 'dialog_shown']);

  const cancel = await box(page.locator('#cancel'));
  const ok = await box(page.locator('#ok'));
  assert.ok(cancel.right < ok.left, 'the second button stands left of the main one');
  await page.keyboard.press('Enter');
  await page.click('#cancel');
  await page.keyboard.press('Escape');
  assert.deepEqual((await calls(page, 'dialog_answer')).map((c) => c.args.ok), [true, false, false]);
});

test('the reported height is the height at 400 pixels, however wide the view is', async () => {
  const question = spec({ message: 'A long message that wraps over several lines. '.repeat(8) });
  const heights = [];
  for (const width of [120, 400, 900]) {
    const page = await open(question, { viewport: { width, height: 300 } });
    await shown(page);
    heights.push((await calls(page, 'dialog_shown'))[0].args.height);
    await page.context().close();
  }
  assert.equal(new Set(heights).size, 1, heights.join(' '));
  assert.ok(heights[0] > 200 && heights[0] < 400, `${heights[0]}`);
});

test('the second button shows only for a non-empty cancel text', async () => {
  for (const [cancel, visible] of [[null, false], ['', false], ['Not Now', true]]) {
    const page = await open(spec({ cancel }));
    await shown(page);
    assert.equal(await page.locator('#cancel').isVisible(), visible, String(cancel));
    if (visible) assert.equal(await page.textContent('#cancel'), cancel);
    assert.equal(await page.$eval('#cancel', (b) => b.getBoundingClientRect().width > 0), visible);
    await page.context().close();
  }
});

test('the accent is green, or red for an error', async () => {
  for (const [error, colour] of [[false, 'rgb(61, 255, 122)'], [true, 'rgb(255, 80, 80)']]) {
    const page = await open(spec({ error }));
    await shown(page);
    assert.equal(await page.$eval('#ok', (b) => getComputedStyle(b).color), colour);
    await page.context().close();
  }
});

test('Escape answers no before the question arrives, and a missing question answers no', async () => {
  const waiting = await chrome.page({ file: 'dialog.html', bridge: { replies: { dialog_spec: { pending: true } } } });
  await waiting.waitForFunction(() => window.__settle && window.__settle.dialog_spec);
  await waiting.keyboard.press('Escape');
  assert.deepEqual((await calls(waiting, 'dialog_answer')).map((c) => c.args), [{ ok: false }]);
  assert.equal(await waiting.evaluate(() => getComputedStyle(document.documentElement).opacity), '0');

  const empty = await open(null);
  await empty.waitForFunction(() => window.__calls.some((c) => c.cmd === 'dialog_answer'));
  assert.deepEqual((await calls(empty)).map((c) => [c.cmd, c.args]),
    [['dialog_spec', {}], ['dialog_answer', { ok: false }]]);
  assert.equal(await empty.evaluate(() => getComputedStyle(document.documentElement).opacity), '0');
});

test('in a plain browser the page shows the hooks offer, or the red sample with ?demo=error', async () => {
  const cases = [
    ['', 'Show when sessions need you?', true, 'rgb(61, 255, 122)'],
    ['?demo', 'Show when sessions need you?', true, 'rgb(61, 255, 122)'],
    ['?demo=other', 'Show when sessions need you?', true, 'rgb(61, 255, 122)'],
    ['?demo=error', "The update didn't install", false, 'rgb(255, 80, 80)'],
  ];
  for (const [query, title, second, colour] of cases) {
    const page = await chrome.page({ file: 'dialog.html', query });
    assert.equal(await page.title(), title, query);
    assert.equal(await page.locator('#cancel').isVisible(), second);
    assert.equal(await page.$eval('#ok', (b) => getComputedStyle(b).color), colour);
    assert.equal(await page.$eval('body', (b) => b.getBoundingClientRect().width), 400);
    if (second) {
      assert.deepEqual((await pieces(page)).filter(([kind]) => kind === 'code').map(([, t]) => t),
        ['~/.claude/settings.json', '~/.pilloscope/hooks']);
      assert.match(await page.textContent('#message'), /adds 3 small hooks/);
      assert.equal(await page.textContent('#ok'), 'Install Hooks');
      assert.equal(await page.textContent('#cancel'), 'Not Now');
    }
    await page.click('#ok');
    assert.deepEqual(page.logs, ['answer true']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
