#!/usr/bin/env bash
# Times `tvupgrade download` of a 256 MiB file from the loopback build server beside `curl -o` of
# the same URL, in the same run, and reports the peak working set of the download process for
# 16 MiB and 256 MiB.
#
#   TORVANE_BUILD=<build dir> bash bench/download_bench.sh [repeats]
#
# Builds nothing: it expects a built tree (TORVANE_BUILD, default build/) with tvupgrade.exe, the
# product libraries' stand-ins, bench's measured_run.exe and the loopback scripts in bin/.
# Installs curl (Debian package) only when it is missing. The files of random data, the folder
# with tvupgrade.exe and the stand-ins (client version 10.0: UTF-16 strings) and the downloaded
# copies live in the build's Wine prefix (drive C:), on the same file system for both tools.
# Each tool runs `repeats` times (3 by default); the best time counts. Every copy is compared
# with the original. The goals: time at most 1.5 times curl's, and the same peak working set
# for 16 MiB and 256 MiB (the download library streams to disk).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${TORVANE_BUILD:-$root/build}" && pwd)
repeats=${1:-3}
bin="$build/bin"
wine_run="$root/cmake/wine-run.sh"
python=/usr/bin/python3
# shellcheck source=build_server.sh
source "$root/bench/build_server.sh"

for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll measured_run.exe loopback/build_server.py; do
  [[ -f "$bin/$file" ]] || { echo "download_bench: $bin/$file is missing; build the tree first" >&2; exit 1; }
done
if ! command -v curl >/dev/null; then
  echo "download_bench: installing curl"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends curl >/dev/null
fi

# The runner creates the prefix on first use; the usage message is all this call prints.
"$wine_run" "$bin/measured_run.exe" >/dev/null 2>&1 || true
folder="$build/wineprefix/drive_c/tvdlbench"
state=$(mktemp -d)
rm -rf "$folder"
mkdir -p "$folder/tool" "$folder/served" "$folder/out"
cleanup() {
  exec 9>&-
  touch "$state/stop"
  for _ in $(seq 100); do [[ -f "$state/port" ]] || break; sleep 0.05; done
  rm -rf "$state"
  [[ "${TORVANE_BENCH_KEEP:-}" == 1 ]] || rm -rf "$folder"
}
trap cleanup EXIT

for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll; do cp "$bin/$file" "$folder/tool/"; done
printf '[dastrel]\r\nmajor=10\r\nminor=0\r\n' >"$folder/tool/dastrel.standin.ini"
for mib in 16 256; do head -c $((mib << 20)) /dev/urandom >"$folder/served/$mib.bin"; done

start_build_server "$folder/served" "$state" download_bench

now_ns() { date +%s%N; }
results=$(mktemp)

for mib in 16 256; do
  url="http://127.0.0.1:$port/$mib.bin"
  for ((run = 0; run < repeats; run++)); do
    rm -f "$folder/out/tv.bin" "$folder/out/curl.bin"
    # tvupgrade, timed inside Wine from its process's creation to its end.
    "$wine_run" "$bin/measured_run.exe" 'C:\tvdlbench\tool\tvupgrade.exe' download 'C:\tvdlbench\out\tv.bin' "$url" |
      tr -d '\r' >"$state/tool"
    exit_code=$(awk '$1 == "exit_code" { print $2 }' "$state/tool")
    [[ "$exit_code" == 0 ]] || { echo "download_bench: tvupgrade exited with $exit_code" >&2; exit 1; }
    cmp -s "$folder/out/tv.bin" "$folder/served/$mib.bin" || { echo "download_bench: tvupgrade's copy differs" >&2; exit 1; }
    echo "$mib tvupgrade $(awk '$1 == "seconds" { print $2 }' "$state/tool") $(awk '$1 == "peak_working_set" { print $2 }' "$state/tool")" >>"$results"

    start=$(now_ns)
    curl -s -f -o "$folder/out/curl.bin" "$url"
    end=$(now_ns)
    cmp -s "$folder/out/curl.bin" "$folder/served/$mib.bin" || { echo "download_bench: curl's copy differs" >&2; exit 1; }
    echo "$mib curl $(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') -" >>"$results"
  done
done

"$python" - "$results" "$repeats" <<'EOF'
import sys

best = {}
peak = {}
for line in open(sys.argv[1]):
    mib, tool, seconds, memory = line.split()
    key = (int(mib), tool)
    best[key] = min(best.get(key, float("inf")), float(seconds))
    if memory != "-":
        peak[int(mib)] = max(peak.get(int(mib), 0), int(memory))

print(f"Download from the loopback build server, best of {sys.argv[2]} (seconds)")
print(f"| {'file':<8} | {'tvupgrade download':>18} | {'curl -o':>8} | {'ratio':>6} | {'goal':>6} | {'tvupgrade MB/s':>14} |")
print(f"|{'-' * 10}|{'-' * 20}|{'-' * 10}|{'-' * 8}|{'-' * 8}|{'-' * 16}|")
failed = False
for mib in (16, 256):
    tool, curl = best[(mib, "tvupgrade")], best[(mib, "curl")]
    ratio = tool / curl
    goal = ""
    if mib == 256:
        goal = "<= 1.5" if ratio <= 1.5 else "> 1.5 !"
        failed = failed or ratio > 1.5
    print(f"| {str(mib) + ' MiB':<8} | {tool:18.3f} | {curl:8.3f} | {ratio:6.2f} | {goal:>6} | {mib * 1048576 / tool / 1e6:14.0f} |")
print()
print("Peak working set of the tvupgrade process (bytes, largest of the runs)")
print(f"| {'file':<8} | {'peak working set':>16} |")
print(f"|{'-' * 10}|{'-' * 18}|")
for mib in (16, 256):
    print(f"| {str(mib) + ' MiB':<8} | {peak[mib]:>16,} |")
growth = peak[256] - peak[16]
print(f"256 MiB minus 16 MiB: {growth:,} bytes")
sys.exit(1 if failed else 0)
EOF
