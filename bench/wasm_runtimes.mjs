// The Node.js side of bench_wasm_runtimes: runs the same components, through the component
// tool chain's JavaScript output (`jco transpile`), and times them itself. The benchmark starts
// it as a child process (with Node.js's own options, such as `--no-wasm-lazy-compilation`) and
// sends one command a line; every answer is one line:
//   load NAME           decode + instantiate NAME afresh,    -> "ok SECONDS CPU SETTLED_CPU
//                       then wait until the process settles      COMPILE GLUE CORE_INSTANTIATE"
//   first NAME LINES    load NAME afresh and search once,    -> "ok SECONDS CPU SETTLED_CPU ITEMS"
//                       then wait until the process settles
//   settle NAME         load NAME unless loaded, then wait   -> "ok"
//                       until the process settles
//   search NAME LINES   search on NAME's last instance, the  -> "ok SECONDS CPU ITEMS"
//                       host answering a body of LINES lines
//   memory NAME         load NAME and settle; the process's  -> "ok PEAK_KIB RESIDENT_KIB
//                       peak resident memory since just          BEFORE_KIB"
//                       before, resident now and before
// SECONDS is the wall time until the instance is usable or the call has returned, CPU the CPU
// seconds of all of the process's threads until then, SETTLED_CPU until it has settled: all its
// threads have gone idle (V8 compiles on background threads too). A load first compiles the
// core modules (COMPILE, wall seconds), then runs the tool chain's `instantiate` on them: its
// JavaScript glue (GLUE) and, inside it, the core modules' instantiation (CORE_INSTANTIATE).
// A failure answers "error TEXT".
//
//   node [NODE OPTIONS] wasm_runtimes.mjs JCO NAME=COMPONENT...
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

const [jco, ...named] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'corvane-wasm-runtimes-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// The answer bench/wasm_runtimes.cpp serves, line for line: tracks with two artists and a
// duration, every tenth line an album.
function body(lines) {
  let text = '';
  for (let i = 0; i < lines; ++i) {
    text += i % 10 === 9 ? `album:al${i} Album number ${i}\n`
                         : `t${i} Title number ${i}\tArtist ${i % 7},Guest ${i % 3}\t${180000 + i}\n`;
  }
  return new TextEncoder().encode(text);
}

let served = new Uint8Array();
const host = {
  httpRequest: () => ({ status: 200, headers: [], body: served }),
  randomNumber: () => 4n,
  currentUnixTimestamp: () => 1700000000n,
  storageSet: () => true,
  storageGet: () => undefined,
};

// Each component transpiled once, its core modules kept as bytes.
const components = new Map();
for (const arg of named) {
  const [name, path] = [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)];
  const out = join(work, name);
  execFileSync(jco, ['transpile', path, '-o', out, '--name', 'plugin', '--instantiation', 'async',
                     '--map', `component:content-resolver/utils=./host.js`], { stdio: 'ignore' });
  const cores = new Map();
  for (const file of readdirSync(out)) {
    if (file.endsWith('.wasm')) cores.set(file, readFileSync(join(out, file)));
  }
  const { instantiate } = await import(pathToFileURL(join(out, 'plugin.js')).href);
  components.set(name, { instantiate, cores, instance: null });
}

// V8 reuses the machine code of a module it has compiled before, so every load compiles bytes
// it has not seen: the module with a custom section carrying a counter appended.
let loads = 0;
function fresh(bytes) {
  const nonce = new Uint8Array([0, 10, 5, ...new TextEncoder().encode('nonce'), 0, 0, 0, 0]);
  new DataView(nonce.buffer).setUint32(8, ++loads, true);
  const out = new Uint8Array(bytes.length + nonce.length);
  out.set(bytes);
  out.set(nonce, bytes.length);
  return out;
}

const cpuSeconds = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1e6;
};

// Waits as the benchmark's own side does: for a window of 200 ms in which all threads together
// used less than 2% of a core; at most a minute.
async function settle() {
  const deadline = performance.now() + 60000;
  let before = cpuSeconds();
  while (performance.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const now = cpuSeconds();
    if (now - before < 0.004) return;
    before = now;
  }
}

// A fresh instance of NAME: its core modules compiled, then handed to the glue, which
// instantiates them (timed apart) and wires them together.
async function instantiateAfresh(c) {
  const start = performance.now();
  const modules = new Map();
  await Promise.all([...c.cores].map(async ([file, bytes]) => {
    modules.set(file, await WebAssembly.compile(fresh(bytes)));
  }));
  const compiled = performance.now();
  let coreInstantiate = 0;
  c.instance = await c.instantiate((file) => modules.get(file), { './host.js': host },
                                   async (module, imports) => {
                                     const begun = performance.now();
                                     const instance = await WebAssembly.instantiate(module, imports);
                                     coreInstantiate += performance.now() - begun;
                                     return instance;
                                   });
  const end = performance.now();
  return {
    seconds: (end - start) / 1000,
    compile: (compiled - start) / 1000,
    glue: (end - compiled - coreInstantiate) / 1000,
    coreInstantiate: coreInstantiate / 1000,
  };
}

async function load(name) {
  const c = components.get(name);
  const cpu = cpuSeconds();
  const t = await instantiateAfresh(c);
  const usableCpu = cpuSeconds() - cpu;
  await settle();
  return `${t.seconds} ${usableCpu} ${cpuSeconds() - cpu} ${t.compile} ${t.glue} ${t.coreInstantiate}`;
}

const search = (c) => c.instance.dataSource.search('http://127.0.0.1/search', 'all', undefined);

// A load and its first call, as a plug-in's first search after it was loaded: a module
// compiled lazily pays for its functions here.
async function firstCall(name, lines) {
  const c = components.get(name);
  served = body(lines);
  const cpu = cpuSeconds();
  const start = performance.now();
  await instantiateAfresh(c);
  const page = search(c);
  const seconds = (performance.now() - start) / 1000;
  const usableCpu = cpuSeconds() - cpu;
  await settle();
  return `${seconds} ${usableCpu} ${cpuSeconds() - cpu} ${page.items.length}`;
}

const status = (key) => Number(readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${key}:\\s*(\\d+)`))[1]);

async function run(words) {
  const [command, name, lines] = words;
  if (!components.has(name)) throw new Error(`no component ${name}`);
  const c = components.get(name);
  if (command === 'load') return load(name);
  if (command === 'first') return firstCall(name, Number(lines));
  if (command === 'settle') {
    if (!c.instance) await load(name);
    await settle();
    return '';
  }
  if (command === 'memory') {
    const before = status('VmRSS');
    writeFileSync('/proc/self/clear_refs', '5');  // restarts the peak from the present size
    await load(name);
    return `${status('VmHWM')} ${status('VmRSS')} ${before}`;
  }
  if (command === 'search') {
    if (!c.instance) await load(name);
    served = body(Number(lines));
    const cpu = cpuSeconds();
    const start = performance.now();
    const page = search(c);
    const seconds = (performance.now() - start) / 1000;
    return `${seconds} ${cpuSeconds() - cpu} ${page.items.length}`;
  }
  throw new Error(`unknown command ${command}`);
}

process.stdout.write('ready\n');
for await (const line of createInterface({ input: process.stdin })) {
  try {
    process.stdout.write(`ok ${await run(line.trim().split(/\s+/))}\n`);
  } catch (e) {
    process.stdout.write(`error ${String(e && e.message ? e.message : e).replace(/\n/g, ' ')}\n`);
  }
}
