// Processor time of a browser's renderer processes (Chromium's --type=renderer,
// Firefox's tab content processes), read from /proc: each thread's schedstat,
// in nanoseconds.
import fs from 'node:fs';

const fields = (pid) => fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');

function isRenderer(pid) {
  // Chromium rewrites its arguments into one string; Firefox keeps them apart.
  const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
  return args.includes('--type=renderer') || (args.includes('-contentproc') && args.endsWith(' tab'));
}

// The renderers below the browser's main process (a zygote or fork server
// stands between them).
export function renderers(browser) {
  const root = browser.process().pid;
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try { parent.set(Number(name), Number(fields(name)[1])); } catch { /* gone meanwhile */ }
  }
  const found = [];
  for (const pid of parent.keys()) {
    for (let p = parent.get(pid), up = 0; p > 1 && up < 4; p = parent.get(p), up++) {
      if (p !== root) continue;
      try { if (isRenderer(pid)) found.push(pid); } catch { /* gone meanwhile */ }
      break;
    }
  }
  return found;
}

function cpuNs(pid) {
  let ns = 0;
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      try { ns += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch { /* ended */ }
    }
  } catch { /* ended */ }
  return ns;
}

// The renderers' processor time over the next `seconds`, in percent of one core.
export async function rendererCpu(browser, seconds) {
  const pids = renderers(browser);
  const before = pids.map(cpuNs);
  const start = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const used = pids.reduce((sum, pid, i) => sum + Math.max(0, cpuNs(pid) - before[i]), 0);
  return used / Number(process.hrtime.bigint() - start) * 100;
}
