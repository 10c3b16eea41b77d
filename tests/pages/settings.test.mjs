// The settings page against a fake shell, and in a plain browser as a preview.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { calls, clearCalls, startBrowser } from './harness.mjs';

let chrome;
before(async () => { chrome = await startBrowser(); });
after(() => chrome.close());

const stored = (fields = {}) => ({
  hooks: false, sessions: true, idle_hours: 12, editor: 'Zed', scan: ['~/Dev'], projects: ['/srv/loop'],
  ...fields,
});

async function open(settings = stored(), replies = {}) {
  const page = await chrome.page({
    file: 'settings.html',
    viewport: { width: 440, height: 680 },
    bridge: { replies: { get_settings: { ok: settings }, ...replies } },
  });
  await page.waitForFunction(() => document.getElementById('editor').value !== '');
  return page;
}

const reply = (page, cmd, value) => page.evaluate(([c, v]) => { window.__replies[c] = v; }, [cmd, value]);

const controls = (page) => page.evaluate(() => ({
  sessions: document.getElementById('sessions').getAttribute('aria-checked'),
  hooks: document.getElementById('hooks').getAttribute('aria-checked'),
  hooksDisabled: document.getElementById('hooks').disabled,
  idle: document.getElementById('idle').value,
  editor: document.getElementById('editor').value,
  folders: [...document.querySelectorAll('#folders > *')].map((f) => [f.className, f.textContent]),
  status: document.getElementById('status').textContent,
  statusColour: getComputedStyle(document.getElementById('status')).color,
}));

const statusIs = (page, text) =>
  page.waitForFunction((t) => document.getElementById('status').textContent === t, text);

// Commits a field's text the way leaving the field does.
async function commit(page, selector, text) {
  await page.fill(selector, text);
  await page.locator(selector).blur();
}

const RED = 'rgb(255, 80, 80)';
const MUTED = 'rgba(255, 255, 255, 0.5)';

test('the stored settings fill the controls and the folder list', async () => {
  const page = await open(stored({ scan: ['~/Documents/Dev', '/a<b>'], projects: ['/srv/x'] }));
  assert.deepEqual(await controls(page), {
    sessions: 'true', hooks: 'false', hooksDisabled: false, idle: '12', editor: 'Zed',
    folders: [['folder', '~/Documents/Dev/*'], ['folder', '/a<b>/*'], ['folder', '/srv/x']],
    status: '', statusColour: MUTED,
  });
  assert.equal(await page.title(), 'Pilloscope Settings');
  assert.deepEqual(await page.$$eval('#editors option', (o) => o.map((x) => x.value)),
    ['Visual Studio Code', 'Cursor', 'Zed', 'Xcode', 'Sublime Text', 'Terminal', 'iTerm', 'Ghostty']);
  assert.equal(await page.getAttribute('#editor', 'spellcheck'), 'false');

  const none = await open(stored({ scan: [], projects: [], sessions: false }));
  const facts = await controls(none);
  assert.deepEqual(facts.folders, [['none', 'None set: loops are only shown from the folders in config.json.']]);
  assert.equal(facts.hooksDisabled, true, 'no hooks while sessions are off');
});

test('the idle field sends its leading whole number held to 1..168, or the saved value', async () => {
  const cases = [['0', 12], ['', 12], ['500', 168], ['-4', 1], ['12.7', 12], ['36', 36], ['168', 168]];
  const page = await open();
  for (const [typed, sent] of cases) {
    await clearCalls(page);
    await commit(page, '#idle', typed);
    await statusIs(page, 'Saved.');
    const saves = await calls(page, 'save_settings');
    assert.deepEqual(saves.map((c) => c.args),
      [{ sessions: true, idleHours: sent, editor: 'Zed', changed: 'idleHours' }], typed);
    assert.equal((await controls(page)).idle, String(sent), 'the field shows what was stored');
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  }
});

test('the editor is sent as typed and shown as stored; a blank one keeps the old', async () => {
  const page = await open();
  const cases = [[' Cursor \u00a0', 'Cursor'], ['   ', 'Cursor'], ['Sublime Text', 'Sublime Text']];
  for (const [typed, shown] of cases) {
    await clearCalls(page);
    await commit(page, '#editor', typed);
    await page.waitForFunction((v) => document.getElementById('editor').value === v, shown);
    assert.deepEqual((await calls(page, 'save_settings')).map((c) => [c.args.editor, c.args.changed]),
      [[typed, 'editor']]);
  }
});

test('the hooks switch is disabled while sessions are off and cannot be pressed twice', async () => {
  const page = await open();
  await page.click('#sessions');
  await statusIs(page, 'Saved.');
  assert.deepEqual((await calls(page, 'save_settings')).map((c) => [c.args.sessions, c.args.changed]),
    [[false, 'sessions']]);
  assert.equal((await controls(page)).hooksDisabled, true);
  await page.locator('#hooks').click({ force: true });
  assert.deepEqual(await calls(page, 'set_session_hooks'), []);
  await page.click('#sessions');
  await page.waitForFunction(() => !document.getElementById('hooks').disabled);

  await reply(page, 'set_session_hooks', { pending: true });
  await page.click('#hooks');
  await page.locator('#hooks').click({ force: true });
  await page.locator('#hooks').dispatchEvent('click');
  assert.equal((await calls(page, 'set_session_hooks')).length, 1);
  assert.equal((await controls(page)).hooks, 'false', 'not flipped before the answer');
  await page.evaluate(() => window.__settle.set_session_hooks(null));
  await statusIs(page, 'Hooks added. Restart running sessions to pick them up.');
  assert.deepEqual(await calls(page, 'set_session_hooks').then((c) => c.map((x) => x.args)), [{ on: true }]);
  assert.equal((await controls(page)).hooks, 'true');

  await reply(page, 'set_session_hooks', { ok: null });
  await page.click('#hooks');
  await statusIs(page, 'Hooks removed.');
  const facts = await controls(page);
  assert.deepEqual([facts.hooks, facts.hooksDisabled, facts.statusColour], ['false', false, MUTED]);
});

test('failures show in red and leave the controls as the user set them', async () => {
  const page = await open(stored(), {
    save_settings: { error: 'No space left on device' },
    set_session_hooks: { error: '<i>settings.json</i> is a folder' },
    open_config: { error: 'no text editor' },
  });
  await page.click('#sessions');
  await statusIs(page, 'No space left on device');
  let facts = await controls(page);
  assert.deepEqual([facts.sessions, facts.statusColour], ['false', RED], 'the flipped switch stays flipped');
  await commit(page, '#idle', '40');
  assert.equal((await controls(page)).idle, '40');
  assert.deepEqual((await calls(page, 'save_settings')).map((c) => c.args.idleHours), [12, 40]);

  await page.click('#sessions');
  await page.click('#hooks');
  await statusIs(page, '<i>settings.json</i> is a folder');
  facts = await controls(page);
  assert.deepEqual([facts.hooks, facts.hooksDisabled, facts.statusColour], ['false', false, RED]);
  assert.equal(await page.$$eval('#status i', (i) => i.length), 0, 'the text is shown as text');

  await page.click('#config');
  await statusIs(page, 'no text editor');
  assert.equal((await calls(page, 'open_config')).length, 1);
});

// The window came up over an unreadable config.json and showed the defaults; the user mends
// the file in another window and comes back.
test('after a refused save the page reads the file again, and again when focused', async () => {
  const refusal = '~/.pilloscope/config.json isn\'t valid JSON, so it was left alone: mend it first, then save again';
  const defaults = stored({ editor: 'Visual Studio Code', idle_hours: 12, scan: ['~/Documents/Dev'], projects: [] });
  const page = await open(defaults, { save_settings: { error: refusal } });
  const focusAgain = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const reads = async () => (await calls(page, 'get_settings')).length;
  await page.click('#sessions');
  await statusIs(page, refusal);
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'get_settings').length === 2);

  const mended = stored({ editor: 'Zed', idle_hours: 30 });
  await reply(page, 'get_settings', { ok: mended });
  await reply(page, 'save_settings', { ok: null });
  await focusAgain();
  await page.waitForFunction(() => document.getElementById('editor').value === 'Zed');
  let facts = await controls(page);
  assert.deepEqual([facts.sessions, facts.idle, facts.folders.length], ['true', '30', 2], 'all of the file shows');
  assert.deepEqual([facts.status, facts.statusColour], [refusal, RED], 'a reading is no outcome');

  await clearCalls(page);
  await commit(page, '#idle', '48');
  await statusIs(page, 'Saved.');
  assert.deepEqual((await calls(page, 'save_settings')).map((c) => c.args),
    [{ sessions: true, idleHours: 48, editor: 'Zed', changed: 'idleHours' }]);

  // A reading that a change overtook shows nothing.
  await reply(page, 'get_settings', { pending: true });
  await focusAgain();
  await page.click('#sessions');
  await statusIs(page, 'Saved.');
  await page.evaluate((old) => window.__settle.get_settings(old), mended);
  facts = await controls(page);
  assert.deepEqual([facts.sessions, facts.idle], ['false', '48']);

  // Text being typed stays when the window comes back.
  await page.fill('#editor', 'Cur');
  await reply(page, 'get_settings', { ok: stored({ editor: 'Zed', idle_hours: 60 }) });
  const before = await reads();
  await focusAgain();
  await page.waitForFunction(() => document.getElementById('idle').value === '60');
  assert.equal((await controls(page)).editor, 'Cur');
  assert.equal(await reads(), before + 1);
  assert.deepEqual(page.errors, []);
});

test('Escape closes the window with the shell and does nothing without it', async () => {
  const page = await open();
  await page.keyboard.press('Escape');
  assert.equal((await calls(page, 'plugin:window|close')).length, 1);

  const preview = await chrome.page({ file: 'settings.html' });
  await preview.keyboard.press('Escape');
  assert.equal(await preview.evaluate(() => document.body.isConnected), true);
  assert.deepEqual(preview.errors, []);
});

test('in a plain browser the page shows the preview record and every change only logs', async () => {
  const page = await chrome.page({ file: 'settings.html', viewport: { width: 440, height: 680 } });
  assert.deepEqual(await controls(page), {
    sessions: 'true', hooks: 'false', hooksDisabled: false, idle: '12', editor: 'Visual Studio Code',
    folders: [['folder', '~/Documents/Dev/*']], status: '', statusColour: MUTED,
  });
  await page.click('#sessions');
  await statusIs(page, 'Saved.');
  await page.click('#sessions');
  await page.waitForFunction(() => !document.getElementById('hooks').disabled);
  await page.click('#hooks');
  await statusIs(page, 'Hooks added. Restart running sessions to pick them up.');
  assert.equal((await controls(page)).hooks, 'true');
  assert.deepEqual(page.logs, [
    'save_settings {"sessions":false,"idleHours":12,"editor":"Visual Studio Code","changed":"sessions"}',
    'save_settings {"sessions":true,"idleHours":12,"editor":"Visual Studio Code","changed":"sessions"}',
    'set_session_hooks {"on":true}',
  ]);
  assert.deepEqual(page.errors, []);
});
