#!/usr/bin/env bash
# Times the library's file checksums under Wine beside native tools on the same files, in one run.
#
#   TORVANE_BUILD=<build dir> bash bench/run_checksum_bench.sh [repeats]
#
# Builds the tree first (scripts/setup.sh with the same build dir), writes files of random data
# of 16 MiB and 256 MiB into the build's Wine prefix (drive C:), reads them once so they sit in the
# page cache, and times each tool and operation `repeats` times (5 by default), keeping the best:
# - native: md5sum (and rhash's CRC-32 when installed), timed with a nanosecond clock around the
#   whole tool, and a CRC-32 with Python's zlib.crc32 in 1 MiB chunks, timed inside Python;
# - under Wine: bench/checksum_bench.exe, which times CalculateCheckSum, CMd5::CalculateFileMD5W,
#   CMd5::CalculateMD5 on a handle and CMd5::CryptCalculateFileMD5W around each call (Wine's
#   start-up does not count) and reports the peak memory of its process.
# Every checksum is compared with the native one. The files are removed at the end unless
# TORVANE_BENCH_KEEP=1.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TORVANE_BUILD:-$root/build}
repeats=${1:-5}

TORVANE_BUILD="$build" bash "$root/scripts/setup.sh" >/dev/null
exe="$build/bin/checksum_bench.exe"
wine_run="$root/cmake/wine-run.sh"
# The runner creates the prefix on first use; the usage message is all this call prints.
"$wine_run" "$exe" >/dev/null 2>&1 || true

folder="$build/wineprefix/drive_c/tvbench"
mkdir -p "$folder"
results=$(mktemp)
trap 'rm -f "$results"; [[ "${TORVANE_BENCH_KEEP:-}" == 1 ]] || rm -rf "$folder"' EXIT

now_ns() { date +%s%N; }

# Best wall time in seconds of `repeats` runs of a command; its last output line goes to $last.
best_of() {
  local best="" start end elapsed
  for ((run = 0; run < repeats; run++)); do
    start=$(now_ns)
    last=$("$@")
    end=$(now_ns)
    elapsed=$((end - start))
    [[ -z "$best" || $elapsed -lt $best ]] && best=$elapsed
  done
  best_seconds=$(awk -v ns="$best" 'BEGIN { printf "%.6f", ns / 1e9 }')
}

# CRC-32 with zlib in 1 MiB chunks, timed inside Python so the interpreter's start-up does not
# count; prints the best seconds and the CRC.
native_crc32() {
  python3 - "$1" "$repeats" <<'EOF'
import sys, time, zlib
best = None
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    crc = 0
    with open(sys.argv[1], "rb") as f:
        while block := f.read(1 << 20):
            crc = zlib.crc32(block, crc)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.6f} {crc:08x}")
EOF
}

for entry in "small:16" "big:256"; do
  name=${entry%%:*}
  mib=${entry##*:}
  file="$folder/$name.bin"
  if [[ ! -f "$file" || $(stat -c %s "$file") -ne $((mib << 20)) ]]; then
    head -c $((mib << 20)) /dev/urandom >"$file"
  fi
  cat "$file" >/dev/null  # into the page cache

  best_of md5sum "$file"
  md5=${last%% *}
  echo "$name md5sum $best_seconds $md5" >>"$results"

  read -r crc_seconds crc < <(native_crc32 "$file")
  echo "$name zlib.crc32 $crc_seconds $crc" >>"$results"

  if command -v rhash >/dev/null; then
    best_of rhash --simple --crc32 "$file"
    echo "$name rhash $best_seconds $(echo "${last%% *}" | tr 'A-F' 'a-f')" >>"$results"
  fi

  "$wine_run" "$exe" "C:\\tvbench\\$name.bin" "$repeats" | tr -d '\r' | while read -r key rest; do
    case "$key" in
      bytes) ;;
      peak_working_set) echo "$name memory $rest" >>"$results" ;;
      *) set -- $rest; echo "$name $key $2 $6" >>"$results" ;;
    esac
  done
done

python3 - "$results" "$repeats" <<'EOF'
import sys

rows = {}
memory = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[1] == "memory":
        memory[parts[0]] = [int(value) for value in parts[2::2]]
    else:
        rows.setdefault(parts[0], {})[parts[1]] = (float(parts[2]), parts[3])

targets = {
    "CalculateCheckSum": ("md5sum", 1.7),
    "CalculateFileMD5W": ("md5sum", 1.5),
    "CalculateMD5": ("md5sum", 1.5),
    "CryptCalculateFileMD5W": ("md5sum", None),
    # Length, CRC-32 and MD5 of the downloaded service pack, as the installer checks it.
    "CheckFileConsistency": ("md5sum", 3.0),
}
failed = False
for size, label in (("small", "16 MiB"), ("big", "256 MiB")):
    results = rows[size]
    md5 = results["md5sum"][1]
    crc = results["zlib.crc32"][1]
    print(f"\n{label} file, best of {sys.argv[2]} (seconds)")
    print(f"| {'tool / operation':<32} | {'seconds':>8} | {'MB/s':>7} | {'/ md5sum':>8} | {'target':>6} | {'/ zlib.crc32':>12} |")
    print(f"|{'-' * 34}|{'-' * 10}|{'-' * 9}|{'-' * 10}|{'-' * 8}|{'-' * 14}|")
    mib = 16 if size == "small" else 256
    for name, (seconds, value) in results.items():
        expected = crc if name in ("zlib.crc32", "rhash", "CalculateCheckSum") else md5
        if name == "CheckFileConsistency":
            expected = "consistent"
        if value != expected:
            print(f"!! {name} gave {value}, native tools gave {expected}")
            failed = True
        ratio = seconds / results["md5sum"][0]
        target = targets.get(name, (None, None))[1]
        crc_ratio = f"{seconds / results['zlib.crc32'][0]:.2f}" if name in ("CalculateCheckSum", "rhash") else ""
        mark = ""
        if target is not None:
            mark = f"<= {target}" if ratio <= target else f"> {target} !"
        where = "(Wine) " if name[0].isupper() else "(native) "
        print(f"| {where + name:<32} | {seconds:8.3f} | {mib * 1048576 / seconds / 1e6:7.0f} | {ratio:8.2f} | {mark:>6} | {crc_ratio:>12} |")
print("\nPeak memory of the checksum_bench.exe process (bytes), before the first operation and at the end")
print(f"| {'file':<8} | {'working set before':>18} | {'working set end':>15} | {'pagefile before':>15} | {'pagefile end':>12} |")
print(f"|{'-' * 10}|{'-' * 20}|{'-' * 17}|{'-' * 17}|{'-' * 14}|")
for size, label in (("small", "16 MiB"), ("big", "256 MiB")):
    if size in memory:
        working_set, pagefile, working_set_before, pagefile_before = memory[size]
        print(f"| {label:<8} | {working_set_before:>18} | {working_set:>15} | {pagefile_before:>15} | {pagefile:>12} |")
sys.exit(1 if failed else 0)
EOF
