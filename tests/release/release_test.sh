#!/usr/bin/env bash
# The shape of the product binaries, read on the build machine (not under Wine):
# - every function they import is on the allow-list that the repository keeps (imports.allow),
#   and every entry of the list is imported by one of them, so a new import is a decision and
#   the list stays a true record;
# - their OS and subsystem versions are 5.2, the product's floor (Windows XP x64, Server 2003 x64);
# - they are stripped, and their debug information lies beside them in "<name>.debug", which
#   their debug link names.
#
# - with --signed-by <cert.pem>: each carries an Authenticode signature that osslsigncode verifies
#   against that certificate (self-signed, or a chain that holds its root), with a SHA-256 digest.
#
#   bash release_test.sh [--signed-by <cert.pem>] <imports.allow> <binary.exe>...
set -uo pipefail
signed_by=""
if [[ "${1:-}" == --signed-by ]]; then
  signed_by=${2:?usage: release_test.sh [--signed-by CERT] IMPORTS_ALLOW BINARY...}
  shift 2
fi
allow=${1:?usage: release_test.sh [--signed-by CERT] IMPORTS_ALLOW BINARY...}
shift
(($# > 0)) || { echo "usage: release_test.sh [--signed-by CERT] IMPORTS_ALLOW BINARY..."; exit 2; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/pe_tables.sh"

allowed=$(sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//' "$allow" | grep -v '^$' | LC_ALL=C sort -u)
all_imports=""
for binary in "$@"; do
  name=$(basename "$binary")
  [[ -f "$binary" ]] || { fail "$binary does not exist"; continue; }
  imports=$(imports_of "$binary")
  [[ -n "$imports" ]] || { fail "$name: objdump shows no imports"; continue; }
  all_imports+="$imports"$'\n'
  unlisted=$(LC_ALL=C comm -23 <(echo "$imports") <(echo "$allowed"))
  if [[ -n "$unlisted" ]]; then
    while read -r line; do fail "$name imports $line, which is not on the allow-list"; done <<<"$unlisted"
  else
    echo "ok: $name imports $(wc -l <<<"$imports") functions, all on the allow-list"
  fi

  headers=$("$objdump" -p "$binary")
  for field in MajorOSystemVersion:5 MinorOSystemVersion:2 MajorSubsystemVersion:5 MinorSubsystemVersion:2; do
    actual=$(awk -v f="${field%%:*}" '$1 == f { print $2; exit }' <<<"$headers")
    [[ "$actual" == "${field#*:}" ]] || fail "$name: ${field%%:*} is '$actual', expected ${field#*:}"
  done

  sections=$("$objdump" -h "$binary")
  if grep -q ' \.debug_' <<<"$sections"; then fail "$name still holds debug sections"; fi
  symbols=$("$objdump" -t "$binary")
  if grep -q '^\[' <<<"$symbols"; then fail "$name still holds a symbol table"; fi
  debug="$(dirname "$binary")/${name%.*}.debug"
  # The section holds the debug file's name up to a NUL, then its CRC.
  link=$("$objdump" -s -j .gnu_debuglink "$binary" 2>/dev/null | awk '
    /^ [0-9a-f]+ / { for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; ++i) hex = hex $i }
    END {
      for (i = 1; i < length(hex); i += 2) {
        byte = substr(hex, i, 2)
        if (byte == "00") break
        printf "%c", index("0123456789abcdef", substr(byte, 1, 1)) * 16 + index("0123456789abcdef", substr(byte, 2, 1)) - 17
      }
    }')
  [[ "$link" == "${name%.*}.debug" ]] || fail "$name: its debug link names '$link', expected ${name%.*}.debug"

  if [[ -n "$signed_by" ]]; then
    if ! verified=$(osslsigncode verify -in "$binary" -CAfile "$signed_by" 2>&1); then
      fail "$name: its signature does not verify against $signed_by: $(tail -n 3 <<<"$verified" | tr '\n' ' ')"
    elif ! grep -q 'Message digest algorithm *: SHA256' <<<"$verified"; then
      fail "$name: its signature's digest is not SHA-256"
    else
      echo "ok: $name is signed by $(basename "$signed_by") with SHA-256"
    fi
  fi
  if [[ ! -f "$debug" ]]; then
    fail "$name: no debug file $debug"
  elif ! grep -q ' \.debug_info' <<<"$("$objdump" -h "$debug")"; then
    fail "$name: $debug holds no debug information"
  fi
done

stale=$(LC_ALL=C comm -13 <(echo -n "$all_imports" | LC_ALL=C sort -u) <(echo "$allowed"))
if [[ -n "$stale" ]]; then
  while read -r line; do fail "the allow-list holds $line, which no product binary imports: remove it"; done <<<"$stale"
fi

((failures == 0)) && echo "release binaries: all checks passed"
exit $((failures > 0))
