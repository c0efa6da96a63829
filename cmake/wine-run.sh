#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix of the build tree that holds it
# (<build>/wineprefix, found by walking up from the program to CMakeCache.txt), creating the
# prefix on first use. The program's exit code is passed through.
set -uo pipefail
[[ $# -ge 1 ]] || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }

prog=$(readlink -f "$1")
if [[ -z "${WINEPREFIX:-}" ]]; then
  dir=$(dirname "$prog")
  while [[ "$dir" != / && ! -f "$dir/CMakeCache.txt" ]]; do dir=$(dirname "$dir"); done
  [[ -f "$dir/CMakeCache.txt" ]] || { echo "wine-run.sh: $prog is not inside a build tree; set WINEPREFIX" >&2; exit 2; }
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml="}
export WINEARCH=win64

# One creator at a time: tests may start in parallel on a new tree.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot --init >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"

shift
wine "$prog" "$@"
