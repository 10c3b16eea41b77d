// Shared set-up of the page tests: Debian's Chromium through playwright-core, the HUD page from
// the source tree, and a fake shell bridge that records every command.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const pageUrl = (file) => pathToFileURL(path.join(ROOT, 'src', file)).href;
export const HUD_URL = pageUrl('index.html');
export const SHOTS = path.join(ROOT, 'build/page-shots');
export const W = 1280;
export const H = 720;

// One browser per test file (playwright gives it a fresh profile folder), each test in its own
// context.
export async function startBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  return {
    // `init` runs in the page after the fake bridge is installed and before the page's script;
    // `url` opens an address of its own instead of a page of src/.
    async page({ reducedMotion = 'no-preference', bridge = null, query = '', init = null,
      file = 'index.html', viewport = { width: W, height: H }, url = null } = {}) {
      const context = await browser.newContext({ viewport, reducedMotion });
      const page = await context.newPage();
      // Fail a stuck step well before the whole run's time is up.
      page.setDefaultTimeout(15000);
      page.errors = [];
      page.logs = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      page.on('console', (m) => page.logs.push(m.text()));
      if (bridge) await page.addInitScript(installFakeBridge, bridge);
      if (init) await page.addInitScript(init);
      await page.goto(url ?? pageUrl(file) + query);
      return page;
    },
    // Loads the page again in the same tab with another address query.
    visit: (page, query) => page.goto(HUD_URL + query),
    close: () => browser.close(),
  };
}

// Runs inside the page before its own script. `replies` maps a command to {ok: value},
// {error: text} or {pending: true}; the test may change them later through window.__replies.
function installFakeBridge({ replies = {} }) {
  const calls = [];
  const handlers = {};
  window.__calls = calls;
  window.__replies = replies;
  const record = (cmd, args) =>
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})), t: performance.now() });
  const invoke = (cmd, args = {}) => {
    record(cmd, args);
    const reply = window.__replies[cmd];
    if (reply && 'error' in reply) return Promise.reject(new Error(reply.error));
    // {pending: true}: the call settles when the test calls window.__settle[cmd](value).
    if (reply && reply.pending) {
      return new Promise((done, fail) => {
        (window.__settle ||= {})[cmd] = (value) => done(value);
        (window.__fail ||= {})[cmd] = (text) => fail(new Error(text));
      });
    }
    return Promise.resolve(reply ? reply.ok : null);
  };
  const listen = (event, handler) => {
    record('plugin:event|listen', { event });
    (handlers[event] ||= []).push(handler);
    return Promise.resolve(() => {});
  };
  window.__PILLOSCOPE__ = Object.freeze({
    invoke,
    listen,
    __emit(event, payload) {
      for (const h of handlers[event] || []) h(payload);
    },
    app: Object.freeze({
      getName: () => Promise.resolve('Pilloscope'),
      // A reply given for 'plugin:app|version' replaces the built-in version.
      getVersion: () => ('plugin:app|version' in window.__replies
        ? invoke('plugin:app|version') : Promise.resolve('0.1.5')),
    }),
    window: Object.freeze({
      close: () => (record('plugin:window|close'), Promise.resolve()),
      startDragging: () => (record('plugin:window|start_dragging'), Promise.resolve()),
    }),
  });
}

// A full status record with every key present, as the shell sends it.
export function record(fields) {
  return {
    id: null, kind: 'loop', badge: null, path: null, project: null, state: 'running',
    task: null, detail: null, done: 0, total: 0, step: null, max_steps: null,
    step_elapsed_min: null, avg_step_min: null, eta: null, quiet_min: null, unpushed: null,
    steps: [], recap: null, ...fields,
  };
}

export function loop(name, fields = {}) {
  return record({ id: `/work/${name}`, path: `/work/${name}`, project: name, task: `task of ${name}`,
    detail: `detail of ${name}`, done: 1, total: 4, ...fields });
}

export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__PILLOSCOPE__.__emit(e, p), [event, payload]);

export const calls = (page, cmd) =>
  page.evaluate((c) => window.__calls.filter((x) => !c || x.cmd === c), cmd);

export const clearCalls = (page) => page.evaluate(() => { window.__calls.length = 0; });

// The pill whose chip shows the given project name.
export const pill = (page, name) =>
  page.locator('.pill').filter({ has: page.locator('.name', { hasText: new RegExp(`^${name}$`) }) });

export const box = (locator) => locator.evaluate((e) => {
  const b = e.getBoundingClientRect();
  return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width, height: b.height };
});

export const centre = async (locator) => {
  const b = await box(locator);
  return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
};

// Watching in the page starts before the action and is awaited after it: a busy page may run
// through a whole short motion between two polls from here. A watcher stores its promise as
// `__watched` on its element; this waits for it.
export const watched = (locator) => locator.evaluate((node) => node.__watched);

// Watches for the pill to start opening or closing; returns the wait.
export async function becomesBusy(locator) {
  await locator.evaluate((p) => {
    p.__watched = new Promise((done) => {
      new MutationObserver((_, seen) => {
        if (!p.dataset.busy) return;
        seen.disconnect();
        done();
      }).observe(p, { attributes: true, attributeFilter: ['data-busy'] });
    });
  });
  return () => watched(locator);
}

// Waits until no pill is in the middle of opening or closing.
export const settled = (page) =>
  page.waitForFunction(() => !document.querySelector('.pill[data-busy]') &&
    !document.querySelector('.fade-mini, .line, .reveal, .mini-in'));

// Records the stage classes a pill goes through, one entry per change.
export function watchStages(locator) {
  return locator.evaluate((e) => {
    const stages = ['mini', 'fade-mini', 'line', 'line-enter', 'veiled', 'reveal', 'conceal',
      'line-exit', 'mini-in'];
    e.__stages = [];
    const note = () => {
      const now = stages.filter((c) => e.classList.contains(c)).join(' ');
      if (e.__stages[e.__stages.length - 1] !== now) e.__stages.push(now);
    };
    note();
    new MutationObserver(note).observe(e, { attributes: true, attributeFilter: ['class'] });
  });
}

export const stages = (locator) => locator.evaluate((e) => e.__stages);
