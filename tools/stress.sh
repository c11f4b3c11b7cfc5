#!/usr/bin/env bash
# Runs a build's tests over and over, many at a time and in a shuffled order, to find the ones
# that fail only now and then: on a busy machine, beside other tests, or after another test in
# the same process.
#
#   tools/stress.sh [-n ROUNDS] [-j JOBS] [-R REGEX] [--programs] [--load N] BUILD_DIR
#
#   -n ROUNDS   how many times each test runs (default 5)
#   -j JOBS     how many run at once (default twice the cores)
#   -R REGEX    only the ctest tests whose names match
#   --programs  run each test program whole in one process with --gtest_shuffle instead (REGEX
#               then picks the programs by file name; one whose tests run on each WebAssembly
#               runtime is NAME.interpreter and NAME.compiler), so a test that leaves state
#               behind for the next one shows up
#   --load N    keep N busy workers (processes that only spin on the processor) running beside
#               the tests for the whole run, as other builds and programs would load the
#               machine; they are stopped when the run ends, fails or is interrupted
#
# It prints each test that failed at least once, how often, and the output of its first
# failure (for a program: the round, its seed for --gtest_random_seed, and the tests that ran
# before it), and exits non-zero when any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
jobs=$(( $(nproc) * 2 ))
regex=""
programs=0
load=0
while [ $# -gt 0 ]; do
  case $1 in
    -n) rounds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -R) regex=$2; shift 2 ;;
    --programs) programs=1; shift ;;
    --load) load=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    -*) echo "stress: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: tools/stress.sh [-n ROUNDS] [-j JOBS] [-R REGEX] [--programs] [--load N] BUILD_DIR" >&2; exit 2; }
[[ $load =~ ^[0-9]+$ ]] || { echo "stress: --load takes a number of workers" >&2; exit 2; }
build=$(cd "$1" && pwd)
# shellcheck source=tools/test_env.sh
. "$root/tools/test_env.sh"
out=$(mktemp -d "${TMPDIR:-/tmp}/corvane-stress.XXXXXX")
echo "stress: $rounds rounds, $jobs at a time, logs in $out"

# The busy workers, each its own process, ended by their ids however the run ends.
workers=()
stop_load() {
  [ ${#workers[@]} -gt 0 ] || return 0
  kill "${workers[@]}" 2>/dev/null || true
  wait "${workers[@]}" 2>/dev/null || true
  workers=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq 1 "$load"); do
  ( while :; do :; done ) &
  workers+=($!)
done
[ "$load" -eq 0 ] || echo "stress: $load busy workers beside the tests"

if [ "$programs" -eq 0 ]; then
  # Each round is one ctest run in a random order; its JUnit report keeps every failure's output.
  # Fewer tests than JOBS would leave the machine quiet, so then several rounds run at once
  # (a test that fails only beside copies of itself shows up too).
  select=()
  [ -n "$regex" ] && select=(-R "$regex")
  count=$(ctest --test-dir "$build" -N "${select[@]}" | sed -n 's/^Total Tests: //p')
  [ "${count:-0}" -gt 0 ] || { echo "stress: no test matches" >&2; exit 2; }
  together=$(( jobs / count ))
  [ "$together" -ge 1 ] || together=1
  [ "$together" -le "$rounds" ] || together=$rounds
  per_round=$(( (jobs + together - 1) / together ))
  run_round() {
    ctest --test-dir "$build" -j "$per_round" --schedule-random --timeout 900 "${select[@]}" \
      --output-junit "$out/round-$1.xml" > "$out/round-$1.log" 2>&1 || true
    echo "stress: round $1 of $rounds: $(grep -E 'tests passed|tests failed' "$out/round-$1.log" | tail -n1)"
  }
  for first in $(seq 1 "$together" "$rounds"); do
    started=()
    for r in $(seq "$first" $(( first + together - 1 > rounds ? rounds : first + together - 1 ))); do
      run_round "$r" &
      started+=($!)
    done
    # Only the rounds: the busy workers run on until the end.
    wait "${started[@]}"
  done
  report=$(python3 - "$out" <<'PY'
import glob, os, sys, xml.etree.ElementTree as ET
failed = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "round-*.xml")),
                   key=lambda p: int(p.rsplit("-", 1)[1].split(".")[0])):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            name = case.get("name")
            count, first = failed.get(name, (0, None))
            if first is None:
                first = (case.findtext("system-out") or "").strip()
            failed[name] = (count + 1, first)
for name, (count, first) in sorted(failed.items()):
    print(f"=== {name}: failed {count} time(s); first failure:")
    print("\n".join(first.splitlines()[-60:]))
PY
)
else
  # Each program runs whole, ROUNDS times over in one process, its tests shuffled each time, as
  # ctest would start it (its wrapper, environment and folder); a program whose tests ctest runs
  # on each WebAssembly runtime runs once on each.
  report=$(python3 - "$build" "$out" "$rounds" "$jobs" "$regex" <<'PY'
import concurrent.futures, json, os, re, subprocess, sys
build, out, rounds, jobs, regex = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                        capture_output=True, text=True, check=True).stdout
runs = {}
for test in json.loads(listed)["tests"]:
    command = [a for a in test.get("command") or [] if not a.startswith("--gtest_")]
    program = next((a for a in command if os.path.basename(a).endswith("_tests")), None)
    if program is None:
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    runtime = next((e.split("=", 1)[1] for e in env if e.startswith("CORVANE_WASM_RUNTIME=")), None)
    name = os.path.basename(program) + (f".{runtime}" if runtime else "")
    if regex and not re.search(regex, name):
        continue
    runs.setdefault(name, (command, env, props.get("WORKING_DIRECTORY", build),
                           props.get("SKIP_RETURN_CODE")))
if not runs:
    print("stress: no test program matches", file=sys.stderr)
    sys.exit(2)
print(f"stress: {len(runs)} programs", file=sys.stderr)

def run(name):
    command, env, cwd, skip = runs[name]
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    environment.update(e.split("=", 1) for e in env)
    log = os.path.join(out, name + ".log")
    with open(log, "w") as f:
        try:
            code = subprocess.run(command + ["--gtest_shuffle", f"--gtest_repeat={rounds}"], cwd=cwd,
                                  env=environment, stdout=f, stderr=subprocess.STDOUT,
                                  timeout=3600).returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
    return name, code, skip, log

# The first failure in a log: the round, its seed, the tests that ran before it in that round
# (a test that fails only after another shows which one), and its output.
def first_failure(log):
    lines = open(log, errors="replace").read().splitlines()
    round_, seed, ran, start = 1, "?", [], None
    for i, line in enumerate(lines):
        if m := re.match(r"Repeating all tests \(iteration (\d+)\)", line):
            round_, ran = int(m.group(1)), []
        elif m := re.search(r"Randomizing tests' orders with a seed of (\d+)", line):
            seed = m.group(1)
        elif m := re.match(r"\[ RUN      \] (\S+)", line):
            ran.append((i, m.group(1)))
        elif re.match(r"\[  FAILED  \] \S+ \(", line) or re.search(
                r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|Segmentation fault|Aborted", line):
            start = ran[-1][0] if ran else max(0, i - 40)
            break
    if start is None:
        return "no failing test named; the log ends:\n" + "\n".join(lines[-40:])
    before = [t for _, t in ran[:-1]]
    head = f"round {round_}, seed {seed}; before it in that round: {', '.join(before[-8:]) or 'nothing'}"
    return head + "\n" + "\n".join(lines[start:start + 60])

report = []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for name, code, skip, log in pool.map(run, sorted(runs)):
        if code == 0 or (skip is not None and code == skip):
            continue
        report.append(f"=== {name}: exit {code}; first failure ({log}):\n{first_failure(log)}")
print("\n".join(report))
PY
)
fi

if [ -n "$report" ]; then
  printf '%s\n' "$report" | tee "$out/report.txt"
  echo "stress: failures found (logs in $out)"
  exit 1
fi
echo "stress: no failures"
