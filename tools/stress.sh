#!/usr/bin/env bash
# Runs a build's tests over and over, many at a time and in a shuffled order, to find the ones
# that fail only now and then: on a busy machine, beside other tests, or after another test in
# the same process.
#
#   tools/stress.sh [-n ROUNDS] [-j JOBS] [-R REGEX] [--programs] BUILD_DIR
#
#   -n ROUNDS   how many times each test runs (default 5)
#   -j JOBS     how many run at once (default twice the cores)
#   -R REGEX    only the ctest tests whose names match
#   --programs  run each test program whole in one process with --gtest_shuffle instead (REGEX
#               then picks the programs by file name), so a test that leaves state behind for
#               the next one shows up
#
# It prints each test that failed at least once, how often, and the output of its first
# failure, and exits non-zero when any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
jobs=$(( $(nproc) * 2 ))
regex=""
programs=0
while [ $# -gt 0 ]; do
  case $1 in
    -n) rounds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -R) regex=$2; shift 2 ;;
    --programs) programs=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "stress: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: tools/stress.sh [-n ROUNDS] [-j JOBS] [-R REGEX] [--programs] BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
# shellcheck source=tools/test_env.sh
. "$root/tools/test_env.sh"
out=$(mktemp -d "${TMPDIR:-/tmp}/corvane-stress.XXXXXX")
echo "stress: $rounds rounds, $jobs at a time, logs in $out"

if [ "$programs" -eq 0 ]; then
  # Each round is one ctest run in a random order; its JUnit report keeps every failure's output.
  args=(--test-dir "$build" -j "$jobs" --schedule-random --timeout 900 --no-tests=error)
  [ -n "$regex" ] && args+=(-R "$regex")
  for r in $(seq 1 "$rounds"); do
    ctest "${args[@]}" --output-junit "$out/round-$r.xml" > "$out/round-$r.log" 2>&1 || true
    echo "stress: round $r of $rounds: $(grep -E 'tests passed|tests failed' "$out/round-$r.log" | tail -n1)"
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
  # Each program runs whole, ROUNDS times over in one process, its tests shuffled each time.
  mapfile -t progs < <(find "$build/tests" -maxdepth 1 -type f -executable -name '*_tests' | sort)
  [ -n "$regex" ] && mapfile -t progs < <(printf '%s\n' "${progs[@]}" | grep -E -- "$regex" || true)
  [ ${#progs[@]} -gt 0 ] || { echo "stress: no test program matches" >&2; exit 2; }
  run_one() {
    local prog=$1 out=$2 rounds=$3 name
    name=$(basename "$prog")
    (cd "$(dirname "$prog")" && QT_QPA_PLATFORM=offscreen timeout 3600 "$prog" --gtest_shuffle \
      --gtest_repeat="$rounds" --gtest_brief=1 > "$out/$name.log" 2>&1) \
      && echo ok > "$out/$name.status" || echo "exit $?" > "$out/$name.status"
  }
  export -f run_one
  printf '%s\n' "${progs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$out" "$rounds"
  report=""
  for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    status=$(cat "$out/$name.status")
    [ "$status" = ok ] && continue
    seed=$(grep -m1 -o 'random seed = [0-9]*' "$out/$name.log" || true)
    report+="=== $name: $status ($seed); first failure:"$'\n'
    report+=$(grep -m1 -B2 -A40 -E '^\[  FAILED  \]|ERROR: |runtime error|Segmentation|Aborted' \
      "$out/$name.log" | head -n 60 || tail -n 40 "$out/$name.log")$'\n'
  done
fi

if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "stress: failures found (logs in $out)"
  exit 1
fi
echo "stress: no failures"
