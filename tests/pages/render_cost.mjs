// Prints what one status list costs the HUD page (performance.now() around the update) with
// 1, 5 and 20 pills in mixed states, and, with --cpu, the CPU of the whole browser process tree
// while the pills sit still and while they animate. Figures only; nothing is asserted.
//   node tests/pages/render_cost.mjs [--cpu]
import { readdirSync, readFileSync } from 'node:fs';
import { emit, loop, record, startBrowser } from './harness.mjs';

const STATES = ['running', 'blocked', 'stalled', 'done', 'error', 'idle'];
const UPDATES = 60;

// Sessions every fourth pill; loops carry a finished run of eight steps and, unless the list is
// meant to sit still, a running ninth.
function list(count, tick, states = STATES) {
  const still = !states.includes('running');
  const out = [];
  for (let i = 0; i < count; i++) {
    const state = states[i % states.length];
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
    steps.push({ n: 9, secs: 60 + tick * 5, code: still ? 0 : null, commits: 0, status: '', running: !still });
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

// User plus system time of this process's descendants, in clock ticks.
function treeTicks() {
  const parent = new Map();
  const ticks = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, f[1]);
      ticks.set(pid, Number(f[11]) + Number(f[12]));
    } catch {
      // The process ended while we looked.
    }
  }
  const mine = String(process.pid);
  let total = 0;
  for (const [pid, t] of ticks) {
    for (let p = parent.get(pid); p && p !== '0'; p = parent.get(p)) {
      if (p === mine) {
        total += t;
        break;
      }
    }
  }
  return total;
}

async function cpuShare(seconds) {
  const t0 = treeTicks();
  await new Promise((done) => setTimeout(done, seconds * 1000));
  return ((treeTicks() - t0) / 100 / seconds) * 100;
}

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

if (process.argv.includes('--cpu')) {
  console.log('Browser process tree CPU (% of one core, 10 s each; headless Chromium, software rendering)');
  const blank = await chrome.page({ bridge: {} });
  await new Promise((done) => setTimeout(done, 1500));
  console.log(`  no pills: ${(await cpuShare(10)).toFixed(1)} %`);
  await blank.context().close();
  for (const count of [1, 5, 20]) {
    for (const [what, states] of [['still', ['done', 'error', 'idle']], ['animating', STATES]]) {
      const page = await chrome.page({ bridge: {} });
      await emit(page, 'loops', list(count, 1, states));
      await new Promise((done) => setTimeout(done, 1500));
      console.log(`  ${String(count).padStart(2)} pills ${what}: ${(await cpuShare(10)).toFixed(1)} %`);
      await page.context().close();
    }
  }
}
await chrome.close();
