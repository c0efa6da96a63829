#!/usr/bin/env bash
# A module folder out of reach: the program's own path is longer than MAX_PATH, so GetModulePath
# cannot give its folder. Under Wine, CreateProcessW refuses to start a program at such a path
# (error 2 or 3); the Wine loader started from Linux runs it, so this test runs from bash.
# - `tvupgrade install` fails with 572 and the lines "GetModuleFileName failed for : (122)" and
#   "GetModulePath failed.";
# - one INET_DownloadFile2 call (the install suite's program in its child role "inet-download")
#   fails with 521 and "GetModulePath failed.", before the download library is loaded.
#
#   bash module_folder_out_of_reach_test.sh <bin folder> <wine-run.sh>
set -uo pipefail
bin=${1:?usage: module_folder_out_of_reach_test.sh BIN WINE_RUN}
wine_run=${2:?usage: module_folder_out_of_reach_test.sh BIN WINE_RUN}
build=$(cd "$bin/.." && pwd)
drive_c="$build/wineprefix/drive_c"
[[ -d "$drive_c" ]] || { bash "$wine_run" "$bin/tvupgrade.exe" status >/dev/null 2>&1; }
[[ -d "$drive_c" ]] || { echo "FAIL: no Wine prefix at $build/wineprefix"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# C:\TVREACH\D0000000\...\D0000025\ABCDEFGH\ (8.3 names, so the short form is the same text).
root="$drive_c/TVREACH$$"
unix=$root
windows="C:\\TVREACH$$"
for i in $(seq -w 0 25); do unix+="/D00000$i"; windows+="\\D00000$i"; done
unix+="/ABCDEFGH"
windows+="\\ABCDEFGH\\"
mkdir -p "$unix"
made_logs=0
if [[ ! -d "$drive_c/logs" ]]; then mkdir "$drive_c/logs" && made_logs=1; fi
cleanup() {
  rm -rf "$root"
  rm -f "$drive_c/logs/torvane.log"
  ((made_logs)) && rmdir "$drive_c/logs"
}
trap cleanup EXIT
for f in tvupgrade.exe dastrel.dll tarnmisc.dll kovrasm.dll; do cp "$bin/$f" "$unix/$f"; done
cp "$bin/install_tests.exe" "$unix/tvdownld.exe"
program="${windows}tvupgrade.exe"
((${#program} >= 260)) || fail "the program path has ${#program} characters, not 260 or more"

# The log's lines without time, thread and module: "<function> <message>".
log_lines() {
  python3 - "$drive_c/logs/torvane.log" <<'PY'
import re, sys
try:
    text = open(sys.argv[1], 'rb').read().decode('utf-16-le')
except FileNotFoundError:
    text = ''
for line in text.split('\r\n')[:-1]:
    m = re.match(r'^\d\d:\d\d:\d\d:[0-9A-F]{8} {2}torvane\.exe (.*)$', line)
    print(m.group(1) if m else 'MALFORMED ' + line)
PY
}

expect_line() {  # <what> <line> <lines>
  grep -qxF -- "$2" <<<"$3" || fail "$1: no line \"$2\" in the log:"$'\n'"$3"
}

# tvupgrade install: 572.
rm -f "$drive_c/logs/torvane.log"
out=$(bash "$wine_run" "$unix/tvupgrade.exe" install http://127.0.0.1:9/a/ http://127.0.0.1:9/b/ 2>&1)
[[ "$out" == "install: error 572 (the module folder is not available)"* ]] || fail "install printed: $out"
lines=$(log_lines)
expect_line install "GetModulePath GetModuleFileName failed for : (122)" "$lines"
expect_line install "InstallTARNSPEx GetModulePath failed." "$lines"
[[ "$(tail -n 1 <<<"$lines")" == "InstallTARNSPEx GetModulePath failed." ]] || fail "install went on: $lines"
grep -q MALFORMED <<<"$lines" && fail "malformed log lines: $lines"
[[ -e "$unix/kovrasm.journal" || -e "$unix/torva.ini" ]] && fail "install downloaded"

# INET_DownloadFile2 alone: 521.
rm -f "$drive_c/logs/torvane.log"
out=$(bash "$wine_run" "$unix/tvdownld.exe" --child inet-download http://127.0.0.1:9/sp.exe "${windows}sp.exe" 2>&1)
[[ "$out" == "code=521"* ]] || fail "inet-download printed: $out"
lines=$(log_lines)
[[ "$(grep '^INET_DownloadFile2 ' <<<"$lines" | tail -n 1)" == "INET_DownloadFile2 GetModulePath failed." ]] ||
  fail "INET_DownloadFile2 did not end at the module folder: $lines"
[[ -e "$unix/kovrasm.journal" ]] && fail "the download library was called"

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "module folder out of reach: 572 from install, 521 from one download"
