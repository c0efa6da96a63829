#!/usr/bin/env bash
# The main job on a fresh machine: set-up (packages, build, Wine prefix), then torvane.exe in a
# demo folder of the prefix beside the stand-in set-up program and a sample "nemrik.ini".
# Shows the trace log (as UTF-8) and the command line that the set-up program received.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TORVANE_BUILD=${TORVANE_BUILD:-$root/build}
bash "$root/scripts/setup.sh"

run="$root/cmake/wine-run.sh"
prefix="$TORVANE_BUILD/wineprefix"
"$run" "$TORVANE_BUILD/bin/nemsup64.exe" >/dev/null 2>&1 || true   # creates the prefix on first use
rm -f "$TORVANE_BUILD/bin/nemsup64.journal"

demo="$prefix/drive_c/torvane-demo"
rm -rf "$demo"
mkdir -p "$demo" "$prefix/drive_c/logs"
rm -f "$prefix/drive_c/logs/torvane.log"
cp "$TORVANE_BUILD/bin/torvane.exe" "$TORVANE_BUILD/bin/nemsup64.exe" "$root/scripts/demo/nemrik.ini" "$demo/"

echo "== running C:\\torvane-demo\\torvane.exe"
set +e
(cd "$demo" && "$run" "$demo/torvane.exe")
code=$?
set -e
echo "exit code: $code"
echo
echo "== c:\\logs\\torvane.log"
iconv -f UTF-16LE -t UTF-8 "$prefix/drive_c/logs/torvane.log" | tr -d '\r'
echo
echo "== what nemsup64.exe received"
tr -d '\r' < "$demo/nemsup64.journal"
