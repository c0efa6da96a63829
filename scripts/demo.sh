#!/usr/bin/env bash
# The main job on a fresh machine: set-up (packages, build, Wine prefix), then
#  1. a whole service-pack installation: a loopback build server on a free port of 127.0.0.1
#     serves a sample service pack published with `tvupgrade publish`, and `tvupgrade install`
#     downloads, verifies and runs it in a demo folder beside the product-library stand-ins;
#  2. one failure: the served file corrupted after publishing (its code, and the folder cleaned);
#  3. a pinned publisher: the sample publisher's certificate pinned in the machine policy (its
#     thumbprint read from `tvupgrade signature`), a signed sample installs, an unsigned one is
#     refused with 608; the pin is removed again;
#  4. torvane.exe in the demo folder beside the stand-in set-up program, as the agent runs it.
# Shows the trace log (as UTF-8), exit codes and what the programs did. Stops the server it
# started. The signed samples and their certificates are made by the build (openssl and
# osslsigncode, <build>/bin/signing).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TORVANE_BUILD=${TORVANE_BUILD:-$root/build}
bash "$root/scripts/setup.sh"

bin="$TORVANE_BUILD/bin"
run="$root/cmake/wine-run.sh"
prefix="$TORVANE_BUILD/wineprefix"
"$run" "$bin/nemsup64.exe" >/dev/null 2>&1 || true   # creates the prefix on first use
rm -f "$bin/nemsup64.journal"

demo="$prefix/drive_c/torvane-demo"          # the agent's folder: C:\torvane-demo
site="$prefix/drive_c/torvane-demo-server"   # what the build server serves
logfile="$prefix/drive_c/logs/torvane.log"
rm -rf "$demo" "$site"
mkdir -p "$demo" "$site/sp" "$site/mirror" "$prefix/drive_c/logs"
cp "$bin/torvane.exe" "$bin/tvupgrade.exe" "$bin/nemsup64.exe" \
   "$bin/dastrel.dll" "$bin/tarnmisc.dll" "$bin/kovrasm.dll" "$root/scripts/demo/nemrik.ini" "$demo/"

show_log() {
  echo "== c:\\logs\\torvane.log"
  iconv -f UTF-16LE -t UTF-8 "$logfile" | tr -d '\r'
  echo
}

# tvupgrade prints the whole code; a Linux shell sees only its low byte.
tvupgrade() {
  (cd "$demo" && "$run" "$demo/tvupgrade.exe" "$@") | tr -d '\r'
}

# The build server: the published service pack under /sp/ and a mirror of it under /mirror/.
cp "$bin/spsample.exe" "$site/sp/spsample.exe"
tvupgrade publish 'C:\torvane-demo-server\sp\spsample.exe' 'C:\torvane-demo-server\sp\torva.ini'
cp "$site/sp/spsample.exe" "$site/sp/torva.ini" "$site/mirror/"

# The machine's publisher policy, through the prefix's own reg.exe (by full path: a reg.exe in the
# current folder would win).
reg="$prefix/drive_c/windows/system32/reg.exe"
policy_key='HKLM\Software\Policies\torvane\Upgrade'
unpin() {
  "$run" "$reg" delete "$policy_key" /f >/dev/null 2>&1 || true
  "$run" "$reg" delete 'HKLM\Software\Policies\torvane' /f >/dev/null 2>&1 || true
}

state=$(mktemp -d)
server_pid=
stop_server() {
  unpin
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap stop_server EXIT
/usr/bin/python3 "$bin/loopback/build_server.py" --root "$site" --port-file "$state/port" \
  --journal "$state/journal" --max-seconds 600 </dev/null >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -s "$state/port" ]] && break; sleep 0.1; done
port=$(cat "$state/port")
first="http://127.0.0.1:$port/sp/"
second="http://127.0.0.1:$port/mirror/"
echo "== build server on 127.0.0.1:$port serving $site"
echo

echo "== 1. tvupgrade install $first $second"
rm -f "$logfile"
tvupgrade install "$first" "$second" || true
show_log
echo "== what the service pack did"
tr -d '\r' < "$demo/spsample.journal"
echo "-- C:\\torvane-demo\\tarnbldn.ini (written by the service pack)"
tr -d '\r' < "$demo/tarnbldn.ini"
echo
echo "-- requests the build server answered"
cat "$state/journal"
echo

echo "== 2. a corrupted service pack: one byte changed on both servers after publishing"
for folder in sp mirror; do printf 'X' | dd of="$site/$folder/spsample.exe" bs=1 seek=1000 conv=notrunc status=none; done
rm -f "$logfile" "$demo/spsample.journal" "$demo/tarnbldn.ini"
tvupgrade install "$first" "$second" || true
show_log
echo "-- C:\\torvane-demo after the failure (nothing downloaded is left)"
ls "$demo"
echo

echo "== 3. a pinned publisher"
mkdir -p "$site/signed" "$site/unsigned"
cp "$bin/signing/spsample-signed.exe" "$site/signed/spsample.exe"
cp "$bin/signing/spsample-unsigned.exe" "$site/unsigned/spsample.exe"
tvupgrade publish 'C:\torvane-demo-server\signed\spsample.exe' 'C:\torvane-demo-server\signed\torva.ini'
tvupgrade publish 'C:\torvane-demo-server\unsigned\spsample.exe' 'C:\torvane-demo-server\unsigned\torva.ini'
echo "-- tvupgrade signature C:\\torvane-demo-server\\signed\\spsample.exe (no policy yet)"
signature=$(tvupgrade signature 'C:\torvane-demo-server\signed\spsample.exe' || true)
echo "$signature"
thumbprint=$(awk '/^certificate: / { print $2; exit }' <<<"$signature")
echo "-- pinning the signer's certificate: $policy_key TrustedPublishers = $thumbprint"
"$run" "$reg" add "$policy_key" /v TrustedPublishers /t REG_MULTI_SZ /d "$thumbprint" /f >/dev/null
echo "-- tvupgrade signature on both samples, now under the policy"
tvupgrade signature 'C:\torvane-demo-server\signed\spsample.exe' || true
tvupgrade signature 'C:\torvane-demo-server\unsigned\spsample.exe' || true
echo
echo "== 3a. tvupgrade install http://127.0.0.1:$port/signed/ (signed by the pinned publisher)"
rm -f "$logfile" "$demo/spsample.journal" "$demo/tarnbldn.ini"
tvupgrade install "http://127.0.0.1:$port/signed/" "$second" || true
show_log
echo "== 3b. tvupgrade install http://127.0.0.1:$port/unsigned/ (the same program, unsigned)"
rm -f "$logfile" "$demo/spsample.journal" "$demo/tarnbldn.ini"
tvupgrade install "http://127.0.0.1:$port/unsigned/" "$second" || true
show_log
echo "-- C:\\torvane-demo after the refusal (the unsigned file was deleted, it never ran)"
ls "$demo"
unpin
echo "-- the pin is removed"
echo

echo "== 4. C:\\torvane-demo\\torvane.exe"
rm -f "$logfile"
set +e
(cd "$demo" && "$run" "$demo/torvane.exe")
code=$?
set -e
echo "exit code: $code"
show_log
echo "== what nemsup64.exe received"
tr -d '\r' < "$demo/nemsup64.journal"
