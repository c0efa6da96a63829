#!/usr/bin/env bash
# Times `tvupgrade install` of a 256 MiB service pack from the loopback build server beside
# `curl -o` plus `md5sum` of the same file, in the same run; reports the time of
# CheckFileConsistency alone against md5sum, and the peak working set of the install for a
# 16 MiB and a 256 MiB service pack.
#
#   TORVANE_BUILD=<build dir> bash bench/install_bench.sh [repeats]
#
# Builds nothing: it expects a built tree (TORVANE_BUILD, default build/) with tvupgrade.exe, the
# stand-ins, spsample.exe, bench's measured_run.exe and checksum_bench.exe, and the loopback
# scripts in bin/. Installs curl (Debian package) only when it is missing. The service pack is
# the sample service pack with random bytes appended up to the size (Windows runs it all the
# same), published with `tvupgrade publish`. Each tool runs `repeats` times (3 by default); the
# best time counts. Goals: install at most 2.5 times curl + md5sum; CheckFileConsistency at most
# 3.0 times md5sum; the same peak working set for 16 MiB and 256 MiB.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${TORVANE_BUILD:-$root/build}" && pwd)
repeats=${1:-3}
bin="$build/bin"
wine_run="$root/cmake/wine-run.sh"
python=/usr/bin/python3
# shellcheck source=build_server.sh
source "$root/bench/build_server.sh"

for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll spsample.exe measured_run.exe checksum_bench.exe \
            loopback/build_server.py; do
  [[ -f "$bin/$file" ]] || { echo "install_bench: $bin/$file is missing; build the tree first" >&2; exit 1; }
done
if ! command -v curl >/dev/null; then
  echo "install_bench: installing curl"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends curl >/dev/null
fi

"$wine_run" "$bin/measured_run.exe" >/dev/null 2>&1 || true   # creates the prefix on first use
folder="$build/wineprefix/drive_c/tvinbench"                  # C:\tvinbench
state=$(mktemp -d)
rm -rf "$folder"
mkdir -p "$folder/agent" "$folder/served" "$folder/out"
cleanup() {
  exec 9>&-
  touch "$state/stop"
  rm -rf "$state"
  [[ "${TORVANE_BENCH_KEEP:-}" == 1 ]] || rm -rf "$folder"
}
trap cleanup EXIT

for file in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll; do cp "$bin/$file" "$folder/agent/"; done
printf '[Agent]\r\n' >"$folder/agent/nemrik.ini"
for mib in 16 256; do
  mkdir -p "$folder/served/sp$mib" "$folder/served/mirror$mib"
  sp="$folder/served/sp$mib/spsample.exe"
  cp "$bin/spsample.exe" "$sp"
  head -c $(((mib << 20) - $(stat -c %s "$bin/spsample.exe"))) /dev/urandom >>"$sp"
  "$wine_run" "$folder/agent/tvupgrade.exe" publish "C:\\tvinbench\\served\\sp$mib\\spsample.exe" \
    "C:\\tvinbench\\served\\sp$mib\\torva.ini" >/dev/null
  ln -f "$sp" "$folder/served/sp$mib/torva.ini" "$folder/served/mirror$mib/" 2>/dev/null ||
    cp "$sp" "$folder/served/sp$mib/torva.ini" "$folder/served/mirror$mib/"
done

start_build_server "$folder/served" "$state" install_bench

now_ns() { date +%s%N; }
results=$(mktemp)
for mib in 16 256; do
  first="http://127.0.0.1:$port/sp$mib/"
  second="http://127.0.0.1:$port/mirror$mib/"
  for ((run = 0; run < repeats; run++)); do
    rm -f "$folder/agent/spsample.exe" "$folder/agent/torva.ini" "$folder/agent/tarnbldn.ini" "$folder/out/curl.bin"
    "$wine_run" "$bin/measured_run.exe" 'C:\tvinbench\agent\tvupgrade.exe' install "$first" "$second" |
      tr -d '\r' >"$state/tool"
    exit_code=$(awk '$1 == "exit_code" { print $2 }' "$state/tool")
    [[ "$exit_code" == 0 ]] || { echo "install_bench: tvupgrade install exited with $exit_code" >&2; exit 1; }
    [[ -f "$folder/agent/tarnbldn.ini" ]] || { echo "install_bench: the service pack did not run" >&2; exit 1; }
    echo "$mib install $(awk '$1 == "seconds" { print $2 }' "$state/tool") $(awk '$1 == "peak_working_set" { print $2 }' "$state/tool")" >>"$results"

    start=$(now_ns)
    curl -s -f -o "$folder/out/curl.bin" "${first}spsample.exe"
    md5sum "$folder/out/curl.bin" >/dev/null
    end=$(now_ns)
    echo "$mib curl+md5sum $(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') -" >>"$results"
  done
done

# CheckFileConsistency alone, on the downloaded 256 MiB file in the page cache, beside md5sum.
big="$folder/served/sp256/spsample.exe"
cat "$big" >/dev/null
for ((run = 0; run < repeats; run++)); do
  start=$(now_ns)
  md5sum "$big" >/dev/null
  end=$(now_ns)
  echo "256 md5sum $(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') -" >>"$results"
done
"$wine_run" "$bin/checksum_bench.exe" 'C:\tvinbench\served\sp256\spsample.exe' "$repeats" | tr -d '\r' |
  awk '$1 == "CheckFileConsistency" { print "256 CheckFileConsistency " $3 " -" }' >>"$results"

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

failed = False
print(f"Service-pack installation from the loopback build server, best of {sys.argv[2]} (seconds)")
print(f"| {'service pack':<12} | {'tvupgrade install':>17} | {'curl -o + md5sum':>16} | {'ratio':>6} | {'goal':>7} |")
print(f"|{'-' * 14}|{'-' * 19}|{'-' * 18}|{'-' * 8}|{'-' * 9}|")
for mib in (16, 256):
    install, native = best[(mib, "install")], best[(mib, "curl+md5sum")]
    ratio = install / native
    goal = ""
    if mib == 256:
        goal = "<= 2.5" if ratio <= 2.5 else "> 2.5 !"
        failed = failed or ratio > 2.5
    print(f"| {str(mib) + ' MiB':<12} | {install:17.3f} | {native:16.3f} | {ratio:6.2f} | {goal:>7} |")
check, md5 = best[(256, "CheckFileConsistency")], best[(256, "md5sum")]
ratio = check / md5
failed = failed or ratio > 3.0
print()
print(f"CheckFileConsistency of the 256 MiB file: {check:.3f} s, md5sum {md5:.3f} s, ratio {ratio:.2f} "
      f"({'<= 3.0' if ratio <= 3.0 else '> 3.0 !'})")
print()
print("Peak working set of the tvupgrade install process (bytes, largest of the runs)")
for mib in (16, 256):
    print(f"| {str(mib) + ' MiB':<8} | {peak[mib]:>16,} |")
print(f"256 MiB minus 16 MiB: {peak[256] - peak[16]:,} bytes")
sys.exit(1 if failed else 0)
EOF
