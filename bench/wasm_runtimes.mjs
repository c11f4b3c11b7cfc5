// The Node.js side of bench_wasm_runtimes: runs the same components, through the component
// tool chain's JavaScript output (`jco transpile`), and times them itself. The benchmark starts
// it as a child process and sends one command a line; every answer is one line:
//   load NAME           decode + instantiate NAME afresh     -> "ok SECONDS"
//   search NAME LINES   search on NAME's last instance, the  -> "ok SECONDS ITEMS"
//                       host answering a body of LINES lines
//   memory NAME         load NAME, then the process's peak   -> "ok PEAK_KIB RESIDENT_KIB"
//                       resident memory since just before it
// A failure answers "error TEXT".
//
//   node wasm_runtimes.mjs JCO NAME=COMPONENT...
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

async function load(name) {
  const c = components.get(name);
  const start = performance.now();
  c.instance = await c.instantiate((file) => WebAssembly.compile(fresh(c.cores.get(file))),
                                   { './host.js': host });
  return (performance.now() - start) / 1000;
}

const status = (key) => Number(readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${key}:\\s*(\\d+)`))[1]);

async function run(words) {
  const [command, name, lines] = words;
  if (!components.has(name)) throw new Error(`no component ${name}`);
  if (command === 'load') return `${await load(name)}`;
  if (command === 'memory') {
    writeFileSync('/proc/self/clear_refs', '5');  // restarts the peak from the present size
    await load(name);
    return `${status('VmHWM')} ${status('VmRSS')}`;
  }
  if (command === 'search') {
    const c = components.get(name);
    if (!c.instance) await load(name);
    served = body(Number(lines));
    const start = performance.now();
    const page = c.instance.dataSource.search('http://127.0.0.1/search', 'all', undefined);
    return `${(performance.now() - start) / 1000} ${page.items.length}`;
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
