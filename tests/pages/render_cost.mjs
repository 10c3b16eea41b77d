// Prints what one status list costs the HUD page (performance.now() around the update) with
// 1, 5 and 20 pills in mixed states. Figures only; nothing is asserted. The CPU of the real
// program with the page is measured by live_cost.sh beside this file.
//   node tests/pages/render_cost.mjs
import { loop, record, startBrowser } from './harness.mjs';

const STATES = ['running', 'blocked', 'stalled', 'done', 'error', 'idle'];
const UPDATES = 60;

// Sessions every fourth pill; loops carry eight finished steps and a running ninth.
function list(count, tick) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const state = STATES[i % STATES.length];
    if (i % 4 === 3) {
      out.push(record({ id: `session:${i}`, kind: 'session', badge: `${tick % 60}m`, path: `/work/s${i}`,
        project: `session${i}`, state: state === 'error' ? 'idle' : state, task: `Tool call ${tick}`,
        detail: 'Terminal · working' }));
      continue;
    }
    const steps = [];
    for (let n = 1; n <= 8; n++) {
      steps.push({ n, secs: 600 + 37 * n, code: n === 4 ? 1 : 0, commits: 1, status: 'CONTINUE', running: false });
    }
    steps.push({ n: 9, secs: 60 + tick * 5, code: null, commits: 0, status: '', running: true });
    out.push(loop(`loop${i}`, { state, done: 10 + (tick % 5), total: 40, steps,
      detail: `step 9 · ${tick}m in · ~11m a step`, task: `Task number ${i}` }));
  }
  return out;
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s.at(-1) };
};
const ms = (v) => `${v.toFixed(2)} ms`;

const chrome = await startBrowser();
console.log('HUD page: work per status list (render in place, arrange, hit rectangles)');
for (const count of [1, 5, 20]) {
  const page = await chrome.page({ bridge: {} });
  const first = await page.evaluate((l) => {
    const t0 = performance.now();
    window.pilloscope.render(l);
    return performance.now() - t0;
  }, list(count, 0));
  const lists = Array.from({ length: UPDATES }, (_, k) => list(count, k + 1));
  const times = await page.evaluate(async (all) => {
    const out = [];
    for (const l of all) {
      const t0 = performance.now();
      window.__PILLOSCOPE__.__emit('loops', l);
      out.push(performance.now() - t0);
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    }
    return out;
  }, lists);
  const s = stats(times);
  console.log(`  ${String(count).padStart(2)} pills: first list ${ms(first)}, then median ${ms(s.median)}, ` +
    `p95 ${ms(s.p95)}, max ${ms(s.max)} over ${UPDATES} lists`);
  await page.context().close();
}

await chrome.close();
