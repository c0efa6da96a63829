#!/usr/bin/env bash
# Runs the fuzz suite longer than the test command does: each of its generated-input targets for
# an equal share of <seconds>, from one printed base seed, and reports per target the inputs
# tried, the time and the rate.
#
#   TORVANE_BUILD=<build dir> bash bench/fuzz.sh <seconds> [base seed]
#
# Builds nothing: it expects a built tree (TORVANE_BUILD, default build/) with bin/fuzz_tests.exe
# and the stand-ins beside it. A failing input prints its seed; replay it with
#   cmake/wine-run.sh <build>/bin/fuzz_tests.exe --gtest_filter=<its test> --fuzz_seed=<seed>
# and keep it as a fixed row of the suite. The exit code is the suite's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${TORVANE_BUILD:-$root/build}" && pwd)
[[ $# -ge 1 && "$1" =~ ^[0-9]+$ && "$1" -gt 0 ]] || { echo "usage: bench/fuzz.sh <seconds> [base seed]" >&2; exit 2; }
seconds=$1
suite="$build/bin/fuzz_tests.exe"
[[ -f "$suite" ]] || { echo "fuzz.sh: $suite is missing; build the tree first" >&2; exit 1; }

# The targets are the suite's random-input tests; the fixed rows ("Once/...") run in a moment.
targets=$("$root/cmake/wine-run.sh" "$suite" --gtest_list_tests --gtest_filter=-Once/* 2>/dev/null |
  grep -c '^  ' || true)
[[ "$targets" -gt 0 ]] || { echo "fuzz.sh: no targets listed by $suite" >&2; exit 1; }
share=$(awk -v s="$seconds" -v n="$targets" 'BEGIN { printf "%.3f", s / n }')
arguments=(--fuzz_seconds="$share")
[[ $# -ge 2 ]] && arguments+=(--fuzz_base_seed="$2")
echo "fuzz.sh: $targets targets, $share s each"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$root/cmake/wine-run.sh" "$suite" "${arguments[@]}" 2>&1 | tr -d '\r' >"$log" || status=$?
grep -E '^\[fuzz\]|FAILED|FAULT' "$log" | grep -v 'inputs in' || true
echo
printf '%-28s %12s %10s %12s\n' target inputs seconds inputs/s
sed -nE 's/^\[fuzz\] (.*): ([0-9]+) inputs in ([0-9.]+) s \(([0-9]+) inputs\/s\)$/\1\t\2\t\3\t\4/p' "$log" |
  while IFS=$'\t' read -r name inputs secs rate; do
    printf '%-28s %12s %10s %12s\n' "$name" "$inputs" "$secs" "$rate"
  done
grep -E '^\[  (PASSED|FAILED)' "$log" || true
exit "$status"
