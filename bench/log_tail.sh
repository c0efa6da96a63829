#!/usr/bin/env bash
# Times `tvupgrade log --tail` on a 100 MiB trace log: the tail is found by reading backwards from
# the end, so its time does not grow with the log. Reports the best wall time (measured inside
# Wine, from the process's creation to its end, by measured_run.exe) and the peak working set of:
#   --tail 30, --tail 1000, --tail 30 --op <an operation on one line in 50>, and, for scale,
#   --since <a time in the last lines> over the whole log (a reading from the start).
# Goal: --tail 30 under one second.
#
#   TORVANE_BUILD=<build dir> bash bench/log_tail.sh [repeats] [MiB]
#
# Builds nothing: it expects a built tree (TORVANE_BUILD, default build/) with tvupgrade.exe, the
# stand-ins and bench's measured_run.exe in bin/. The log is made with python3: lines as the
# library writes them (UTF-16LE, CR LF), of varied length, times rising through the day.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${TORVANE_BUILD:-$root/build}" && pwd)
repeats=${1:-3}
mib=${2:-100}
bin="$build/bin"
wine_run="$root/cmake/wine-run.sh"

for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll measured_run.exe; do
  [[ -f "$bin/$file" ]] || { echo "log_tail: $bin/$file is missing; build the tree first" >&2; exit 1; }
done
"$wine_run" "$bin/measured_run.exe" >/dev/null 2>&1 || true   # creates the prefix on first use
folder="$build/wineprefix/drive_c/tvlogbench"                 # C:\tvlogbench
rm -rf "$folder"
mkdir -p "$folder"
trap '[[ "${TORVANE_BENCH_KEEP:-}" == 1 ]] || rm -rf "$folder"' EXIT
for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll; do cp "$bin/$file" "$folder/"; done

python3 - "$folder/torvane.log" "$mib" <<'PY'
import sys

path, size = sys.argv[1], int(sys.argv[2]) << 20
ops = ["InstallTARNSPEx", "DownloadTARNSPServicePack", "INET_DownloadFile2", "GetServicePackName",
       "CheckFileConsistency", "ExecFile", "GetModulePath", "_tWinMain"]
lines, written, n = [], 0, 0
with open(path, "wb") as out:
    while written < size:
        seconds = n * 86000 // (size // 100)
        op = "RareOperation" if n % 50 == 0 else ops[n % len(ops)]
        line = "%02d:%02d:%02d:%08X  torvane.exe %s %s\r\n" % (
            seconds // 3600 % 24, seconds // 60 % 60, seconds % 60, 0x100 + n % 5, op, "m" * (10 + n * 7 % 120))
        data = line.encode("utf-16-le")
        lines.append(data)
        written += len(data)
        n += 1
        if len(lines) == 10000:
            out.write(b"".join(lines))
            lines = []
    out.write(b"".join(lines))
print("log_tail: %d lines, %d bytes" % (n, written), file=sys.stderr)
PY
last_time=$(tail -c 200000 "$folder/torvane.log" | iconv -f UTF-16LE -t UTF-8 | tr -d "\r" | tail -n 300 | head -n 1 | cut -c1-8)

log='C:\tvlogbench\torvane.log'
results=$(mktemp)
measure() {
  local label=$1
  shift
  for ((run = 0; run < repeats; run++)); do
    # Wine now and then loses a process start: a run without a report is tried again, twice at most.
    for attempt in 1 2 3; do
      "$wine_run" "$bin/measured_run.exe" 'C:\tvlogbench\tvupgrade.exe' log --file "$log" "$@" 2>"$results.err" |
        tr -d '\r' >"$results.run" || true
      exit_code=$(awk '$1 == "exit_code" { print $2 }' "$results.run")
      [[ -n "$exit_code" ]] && break
      echo "log_tail: no report from measured_run (attempt $attempt): $(head -c 300 "$results.err")" >&2
    done
    [[ "$exit_code" == 0 ]] || { echo "log_tail: tvupgrade log $* exited with '$exit_code'" >&2; exit 1; }
    printed=$(grep -c 'torvane\.exe' "$results.run" || true)
    echo "$label|$(awk '$1 == "seconds" { print $2 }' "$results.run")|$(awk '$1 == "peak_working_set" { print $2 }' "$results.run")|$printed" >>"$results"
  done
}
measure "--tail 30" --tail 30
measure "--tail 1000" --tail 1000
measure "--tail 30 --op RareOperation" --tail 30 --op RareOperation
measure "--since $last_time (whole log)" --since "$last_time"

python3 - "$results" "$repeats" "$mib" <<'PY'
import sys

best, peak, printed, order = {}, {}, {}, []
for line in open(sys.argv[1]):
    label, seconds, memory, count = line.rstrip("\n").split("|")
    if label not in best:
        order.append(label)
    best[label] = min(best.get(label, float("inf")), float(seconds))
    peak[label] = max(peak.get(label, 0), int(memory))
    printed[label] = int(count)
print(f"tvupgrade log on a {sys.argv[3]} MiB log, best of {sys.argv[2]} (seconds inside Wine)")
print(f"| {'options':<38} | {'lines':>5} | {'seconds':>7} | {'peak working set':>16} |")
print(f"|{'-' * 40}|{'-' * 7}|{'-' * 9}|{'-' * 18}|")
for label in order:
    print(f"| {label:<38} | {printed[label]:>5} | {best[label]:7.3f} | {peak[label]:>16,} |")
goal = best["--tail 30"] < 1.0
print("goal: --tail 30 under 1 second: " + ("met" if goal else "NOT met"))
sys.exit(0 if goal else 1)
PY
rm -f "$results" "$results.run" "$results.err"
