// Runs the calls of a test component in both the native runtime (corvane-wasm-call) and the
// component tooling's own JavaScript runtime (jco transpile under Node.js), every import
// answering with its arguments in both, and fails when the outcomes differ.
//
//   node differential.mjs CORVANE_WASM_CALL COMPONENT CALLS
//   node differential.mjs CORVANE_WASM_CALL COMPONENT --random=N   N calls with random
//                                                                  arguments per function
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [tool, component, callsFile] = process.argv.slice(2);
if (!callsFile) {
  console.error('usage: node differential.mjs CORVANE_WASM_CALL COMPONENT CALLS');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const jco = join(here, 'node_modules', '.bin', 'jco');

const camel = (name) => name.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());

// The tooling's JavaScript form of a value from its JSON form, and back (see corvane-wasm-call).
function toJs(t, v) {
  switch (t.kind) {
    case 's64': case 'u64': return BigInt(v);
    case 'f32': case 'f64':
      return v === 'nan' ? NaN : v === 'inf' ? Infinity : v === '-inf' ? -Infinity : v;
    case 'list':
      return t.element.kind === 'u8' ? Uint8Array.from(v) : v.map((e) => toJs(t.element, e));
    case 'record':
      return Object.fromEntries(t.fields.map((f) => [camel(f.name), toJs(f.type, v[f.name])]));
    case 'tuple': return t.elements.map((e, i) => toJs(e, v[i]));
    case 'variant': {
      const c = t.cases.find((c) => c.name === v.case);
      return c.type ? { tag: v.case, val: toJs(c.type, v.value) } : { tag: v.case };
    }
    case 'option': {
      const nested = t.element.kind === 'option';
      if (v === null) return nested ? { tag: 'none' } : undefined;
      const inner = toJs(t.element, v.some);
      return nested ? { tag: 'some', val: inner } : inner;
    }
    case 'result': {
      const ok = 'ok' in v;
      const payload = ok ? t.ok : t.err;
      return { tag: ok ? 'ok' : 'err', val: payload ? toJs(payload, ok ? v.ok : v.err) : undefined };
    }
    case 'flags': return Object.fromEntries(t.names.map((n) => [camel(n), v.includes(n)]));
    default: return v;
  }
}

function fromJs(t, x) {
  switch (t.kind) {
    case 's64': case 'u64': return x.toString();
    case 'f32': case 'f64':
      return Number.isNaN(x) ? 'nan' : x === Infinity ? 'inf' : x === -Infinity ? '-inf' : x;
    case 'list': return Array.from(x, (e) => fromJs(t.element, e));
    case 'record':
      return Object.fromEntries(t.fields.map((f) => [f.name, fromJs(f.type, x[camel(f.name)])]));
    case 'tuple': return t.elements.map((e, i) => fromJs(e, x[i]));
    case 'variant': {
      const c = t.cases.find((c) => c.name === x.tag);
      return c.type ? { case: x.tag, value: fromJs(c.type, x.val) } : { case: x.tag };
    }
    case 'option': {
      if (t.element.kind === 'option') return x.tag === 'none' ? null : { some: fromJs(t.element, x.val) };
      return x === undefined ? null : { some: fromJs(t.element, x) };
    }
    case 'result': {
      const ok = x.tag === 'ok';
      const payload = ok ? t.ok : t.err;
      return { [ok ? 'ok' : 'err']: payload ? fromJs(payload, x.val) : null };
    }
    case 'flags': return t.names.filter((n) => x[camel(n)]);
    default: return x;
  }
}

function equal(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => equal(a[k], b[k]));
}

// Random values of a type in JSON form, from a fixed seed so that every run asks the same.
let seed = 20240611;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const bigBelow = (bits) => {
  let v = 0n;
  for (let i = 0; i < bits; i += 16) v = (v << 16n) | BigInt(below(65536));
  return v & ((1n << BigInt(bits)) - 1n);
};
function randomChar() {
  const ranges = [[0x20, 0x7e], [0xa0, 0x2ff], [0x370, 0x3ff], [0x4e00, 0x4fff], [0x1f300, 0x1f5ff], [0, 0x1f]];
  const [lo, hi] = pick(ranges);
  return String.fromCodePoint(lo + below(hi - lo + 1));
}
function randomValue(t) {
  switch (t.kind) {
    case 'bool': return random() < 0.5;
    case 's8': return below(256) - 128;
    case 'u8': return below(256);
    case 's16': return below(65536) - 32768;
    case 'u16': return below(65536);
    case 's32': return below(2 ** 32) - 2 ** 31;
    case 'u32': return below(2 ** 32);
    case 's64': return (bigBelow(64) - (1n << 63n)).toString();
    case 'u64': return bigBelow(64).toString();
    case 'f32': return pick(['nan', 'inf', '-inf', 0, Math.fround((random() - 0.5) * 1e6)]);
    case 'f64': return pick(['nan', '-inf', 0, (random() - 0.5) * 1e300, random()]);
    case 'char': return randomChar();
    case 'string': return Array.from({ length: below(12) }, randomChar).join('');
    case 'list': return Array.from({ length: below(5) }, () => randomValue(t.element));
    case 'record': return Object.fromEntries(t.fields.map((f) => [f.name, randomValue(f.type)]));
    case 'tuple': return t.elements.map(randomValue);
    case 'variant': {
      const c = pick(t.cases);
      return c.type ? { case: c.name, value: randomValue(c.type) } : { case: c.name };
    }
    case 'enum': return pick(t.names);
    case 'option': return random() < 0.3 ? null : { some: randomValue(t.element) };
    case 'result': {
      const ok = random() < 0.5;
      const payload = ok ? t.ok : t.err;
      return { [ok ? 'ok' : 'err']: payload ? randomValue(payload) : null };
    }
    case 'flags': return t.names.filter(() => random() < 0.5);
    default: throw new Error(`no random ${t.kind}`);
  }
}

const described = JSON.parse(execFileSync(tool, ['describe', component], { encoding: 'utf8' }));
const work = mkdtempSync(join(tmpdir(), 'corvane-differential-'));
try {
  let callsPath = callsFile;
  const randomCount = callsFile.startsWith('--random=') ? Number(callsFile.slice(9)) : 0;
  if (randomCount) {
    const generated = [];
    for (const f of described.exports) {
      for (let i = 0; i < randomCount; i++) {
        generated.push({ interface: f.interface, function: f.name, args: f.params.map((p) => randomValue(p.type)) });
      }
    }
    callsPath = join(work, 'calls.json');
    writeFileSync(callsPath, JSON.stringify(generated));
  }
  const calls = JSON.parse(readFileSync(callsPath, 'utf8'));
  const native = JSON.parse(execFileSync(tool, ['run', component, callsPath], { encoding: 'utf8', maxBuffer: 1 << 28 }));

  // One host module per imported interface, each function answering with its arguments; a
  // function imported on its own is the default export of a module of its own name.
  const maps = [];
  const body = (f) => {
    const single = f.params.length === 1 && f.results.length === 1 &&
                   JSON.stringify(f.params[0].type) === JSON.stringify(f.results[0]);
    return f.results.length === 0 ? '' : single ? 'return args[0];' : 'return args;';
  };
  const modules = new Map();
  for (const f of described.imports) {
    const specifier = f.interface || f.name;
    const line = f.interface ? `export function ${camel(f.name)}(...args) { ${body(f)} }`
                             : `export default function (...args) { ${body(f)} }`;
    modules.set(specifier, [...(modules.get(specifier) || []), line]);
  }
  [...modules].forEach(([specifier, lines], i) => {
    writeFileSync(join(work, `host${i}.js`), lines.join('\n') + '\n');
    maps.push('--map', `${specifier}=../host${i}.js`);
  });
  execFileSync(jco, ['transpile', component, '-o', join(work, 'out'), '--name', 'guest', ...maps],
               { stdio: 'ignore' });
  const guest = await import(pathToFileURL(join(work, 'out', 'guest.js')).href);

  let failures = 0;
  calls.forEach((call, n) => {
    const f = described.exports.find((e) => e.interface === call.interface && e.name === call.function);
    const args = f.params.map((p, i) => toJs(p.type, call.args[i]));
    let outcome;
    try {
      const target = call.interface ? guest[call.interface] : guest;
      const result = target[camel(call.function)](...args);
      if (f.results.length === 0) {
        outcome = { ok: [] };
      } else if (f.results[0].kind === 'result') {
        outcome = { ok: [fromJs(f.results[0], { tag: 'ok', val: result })] };
      } else {
        outcome = { ok: [fromJs(f.results[0], result)] };
      }
    } catch (e) {
      if (f.results.length === 1 && f.results[0].kind === 'result' && e && 'payload' in e) {
        outcome = { ok: [fromJs(f.results[0], { tag: 'err', val: e.payload })] };
      } else {
        outcome = { error: String(e && e.message ? e.message : e) };
      }
    }
    const mine = native[n];
    const same = 'error' in outcome ? 'error' in mine : 'ok' in mine && equal(outcome.ok, mine.ok);
    if (!same) {
      failures++;
      console.error(`call ${n} (${call.function}) differs:\n  arguments:  ${JSON.stringify(call.args)}\n  JavaScript: ${JSON.stringify(outcome)}\n  native:     ${JSON.stringify(mine)}`);
    }
  });
  console.log(`${component}: ${calls.length - failures} of ${calls.length} calls agree`);
  process.exitCode = failures ? 1 : 0;
} finally {
  rmSync(work, { recursive: true, force: true });
}
