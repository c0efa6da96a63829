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
# Wine turns Windows file names into Unix ones in the locale's encoding: names beyond ASCII need UTF-8.
export LC_ALL=C.UTF-8

# One creator at a time: tests may start in parallel on a new tree.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot --init >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  # Drive R: of type "cdrom" on a folder of the prefix: a writable volume whose file system is not
  # NTFS ("CDFS"). Wine reads drive types when its server starts: the server is let go before any
  # test runs. reg.exe by full path, since wine prefers one in the current folder.
  if [[ ! -e "$WINEPREFIX/dosdevices/r:" ]]; then
    mkdir -p "$WINEPREFIX/drive_r"
    wine 'C:\windows\system32\reg.exe' add 'HKLM\Software\Wine\Drives' /v r: /d cdrom /f >/dev/null 2>&1 </dev/null &&
      ln -sfn ../drive_r "$WINEPREFIX/dosdevices/r:"
    wineserver -w
  fi
  # Wine's server and the prefix's own processes (services, devices) live on for a few seconds
  # after the last Windows program of the prefix, and they keep whatever output the wine that
  # started them had. Were that a runner's output, whoever reads it (ctest) would wait for them,
  # so with two suites at a time one suite's end waited for the other's. A server that is not
  # running yet starts here with its output elsewhere, and so do the prefix's own processes, by a
  # program that does nothing, before any other runner goes on (neither holds the lock).
  if wineserver -p5 </dev/null >/dev/null 2>&1 9>&-; then
    wine 'C:\windows\system32\cmd.exe' /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"

shift
wine "$prog" "$@"
