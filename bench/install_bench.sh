#!/usr/bin/env bash
# Times `tvupgrade install` of a 256 MiB service pack from the loopback build server beside
# `curl -o` plus `md5sum` of the same file, in the same run; reports the time of
# CheckFileConsistency alone against md5sum, and the peak working set of the install for a
# 16 MiB and a 256 MiB service pack. The service pack is signed by the sample publisher
# (<build>/bin/signing), and every installation runs twice: without a publisher policy and with
# the publisher pinned (HKLM SOFTWARE\Policies\torvane\Upgrade, removed again at the end). The
# installations of 256 MiB are broken down into three parts, read from the trace log while they
# run (measured_run --log notes when each line appears, to a few milliseconds): the download
# library's transfer (from each "calling DownloadTARNSPServicePack." to its "successful": the
# stand-in's WinHTTP under Wine, not the product's work), the checks (CheckFileConsistency and
# CheckPublisherSignature, "start." to "end.") and the rest, the product's own overhead (process
# start, policy, descriptor, event, the run of the service pack). CheckFileConsistency and
# ReadPublisherSignature are also timed alone, in process.
#
#   TORVANE_BUILD=<build dir> bash bench/install_bench.sh [repeats]
#
# Builds nothing: it expects a built tree (TORVANE_BUILD, default build/) with tvupgrade.exe, the
# stand-ins, spsample.exe, bench's measured_run.exe and checksum_bench.exe, and the loopback
# scripts in bin/. Installs curl (Debian package) only when it is missing. The service pack is
# the sample service pack with random bytes appended up to the size (Windows runs it all the
# same), signed with osslsigncode, published with `tvupgrade publish`. Each tool runs `repeats`
# times (3 by default); the best time counts. Goals: install at most 2.5 times curl + md5sum;
# CheckFileConsistency at most 3.0 times md5sum; the pinned installation at most 1.3 times the
# one without a policy; the same peak working set for 16 MiB and 256 MiB, with and without pin.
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
            signature_bench.exe loopback/build_server.py signing/chain.pem signing/publisher.key \
            signing/publisher.sha256; do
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
reg="$build/wineprefix/drive_c/windows/system32/reg.exe"
policy_key='HKLM\Software\Policies\torvane\Upgrade'
unpin() {
  "$wine_run" "$reg" delete "$policy_key" /f >/dev/null 2>&1 || true
  "$wine_run" "$reg" delete 'HKLM\Software\Policies\torvane' /f >/dev/null 2>&1 || true
}
pin() { "$wine_run" "$reg" add "$policy_key" /v TrustedPublishers /t REG_MULTI_SZ /d "$(cat "$bin/signing/publisher.sha256")" /f >/dev/null; }
made_logs=
[[ -d "$build/wineprefix/drive_c/logs" ]] || { mkdir -p "$build/wineprefix/drive_c/logs"; made_logs=1; }
logfile="$build/wineprefix/drive_c/logs/torvane.log"
cleanup() {
  unpin
  rm -f "$logfile"
  [[ -z "$made_logs" ]] || rmdir "$build/wineprefix/drive_c/logs" 2>/dev/null || true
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
  cp "$bin/spsample.exe" "$sp.unsigned"
  head -c $(((mib << 20) - $(stat -c %s "$bin/spsample.exe"))) /dev/urandom >>"$sp.unsigned"
  osslsigncode sign -certs "$bin/signing/chain.pem" -key "$bin/signing/publisher.key" -h sha256 \
    -in "$sp.unsigned" -out "$sp" >/dev/null
  rm -f "$sp.unsigned"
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
    for kind in install pinned; do
      if [[ $kind == pinned ]]; then pin; else unpin; fi
      rm -f "$folder/agent/spsample.exe" "$folder/agent/torva.ini" "$folder/agent/tarnbldn.ini" "$folder/out/curl.bin"
      rm -f "$logfile"
      "$wine_run" "$bin/measured_run.exe" --log 'C:\logs\torvane.log' 'C:\tvinbench\agent\tvupgrade.exe' install \
        "$first" "$second" | tr -d '\r' >"$state/tool"
      exit_code=$(awk '$1 == "exit_code" { print $2 }' "$state/tool")
      [[ "$exit_code" == 0 ]] || { echo "install_bench: tvupgrade install ($kind) exited with $exit_code" >&2; exit 1; }
      [[ -f "$folder/agent/tarnbldn.ini" ]] || { echo "install_bench: the service pack did not run" >&2; exit 1; }
      # The parts, from the times at which the log's lines appeared.
      parts=$(awk '
        $1 == "seconds" { total = $2 }
        $1 != "mark" { next }
        { line = $3; for (i = 4; i <= NF; ++i) line = line " " $i }
        line == "InstallTARNSPEx calling DownloadTARNSPServicePack." { called = $2 }
        line == "InstallTARNSPEx DownloadTARNSPServicePack successful." { transfer += $2 - called }
        line == "CheckFileConsistency start." { checked = $2 }
        line == "CheckFileConsistency end." || line == "CheckPublisherSignature end." { checks = $2 - checked }
        END { printf "%.6f %.6f", transfer, checks }' "$state/tool")
      echo "$mib $kind $(awk '$1 == "seconds" { print $2 }' "$state/tool") $(awk '$1 == "peak_working_set" { print $2 }' "$state/tool") $parts" >>"$results"
    done
    unpin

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
"$wine_run" "$bin/signature_bench.exe" 'C:\tvinbench\served\sp256\spsample.exe' "$repeats" | tr -d '\r' |
  awk '$1 == "ReadPublisherSignature" { print "256 ReadPublisherSignature " $3 " -" }' >>"$results"

"$python" - "$results" "$repeats" <<'EOF'
import sys

best = {}
peak = {}
parts = {}
for line in open(sys.argv[1]):
    mib, tool, seconds, memory, *split = line.split()
    key = (int(mib), tool)
    if float(seconds) < best.get(key, float("inf")) and split:
        parts[key] = (float(split[0]), float(split[1]))
    best[key] = min(best.get(key, float("inf")), float(seconds))
    if memory != "-":
        peak[key] = max(peak.get(key, 0), int(memory))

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
print("A publisher pinned: the same installations with the signature check (seconds)")
print(f"| {'service pack':<12} | {'no policy':>9} | {'pinned':>7} | {'ratio':>6} | {'goal':>7} |")
print(f"|{'-' * 14}|{'-' * 11}|{'-' * 9}|{'-' * 8}|{'-' * 9}|")
for mib in (16, 256):
    plain, pinned = best[(mib, "install")], best[(mib, "pinned")]
    ratio = pinned / plain
    goal = ""
    if mib == 256:
        goal = "<= 1.3" if ratio <= 1.3 else "> 1.3 !"
        failed = failed or ratio > 1.3
    print(f"| {str(mib) + ' MiB':<12} | {plain:9.3f} | {pinned:7.3f} | {ratio:6.2f} | {goal:>7} |")
print()
print("The installations of 256 MiB in three parts, from their best runs (seconds, share)")
print(f"| {'part':<58} | {'no policy':>15} | {'pinned':>15} |")
print(f"|{'-' * 60}|{'-' * 17}|{'-' * 17}|")
rows = {}
for kind in ("install", "pinned"):
    total = best[(256, kind)]
    transfer, checks = parts[(256, kind)]
    rows[kind] = (transfer, checks, total - transfer - checks, total)
names = ("transfer: the download library stand-in, Wine's WinHTTP", "checks: consistency (and signature when pinned)",
         "rest: the product's own overhead", "the whole installation")
for i, name in enumerate(names):
    cells = [f"{rows[kind][i]:7.3f} {rows[kind][i] / rows[kind][3]:6.0%}" for kind in ("install", "pinned")]
    print(f"| {name:<58} | {cells[0]:>15} | {cells[1]:>15} |")
print(f"Timed alone in process: CheckFileConsistency {best[(256, 'CheckFileConsistency')]:.3f} s, "
      f"ReadPublisherSignature {best[(256, 'ReadPublisherSignature')]:.3f} s")
print()
print("Peak working set of the tvupgrade install process (bytes, largest of the runs)")
print(f"| {'service pack':<12} | {'no policy':>16} | {'pinned':>16} |")
for mib in (16, 256):
    print(f"| {str(mib) + ' MiB':<12} | {peak[(mib, 'install')]:>16,} | {peak[(mib, 'pinned')]:>16,} |")
# Flat: the 240 MiB more of the file add at most 4 MiB (under 2 %) to the peak.
for kind in ("install", "pinned"):
    growth = peak[(256, kind)] - peak[(16, kind)]
    flat = abs(growth) <= 4 * 1048576
    failed = failed or not flat
    print(f"256 MiB minus 16 MiB ({'no policy' if kind == 'install' else 'pinned'}): {growth:,} bytes"
          f" ({'flat' if flat else 'grows !'})")
sys.exit(1 if failed else 0)
EOF
