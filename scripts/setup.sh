#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages) when missing, then configures and builds.
# Arguments are handed to the configure step (scripts/release.sh passes the signing options).
# Idempotent: a second run installs nothing and rebuilds only what changed. Run it as root or as
# a user who may use sudo (the package step only); otherwise it names what is missing and stops.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TORVANE_BUILD:-$root/build}

# The README lists the same packages.
packages=(cmake make g++-mingw-w64-x86-64-win32 mingw-w64-tools binutils-mingw-w64-x86-64
          wine wine64 googletest python3 coreutils unzip openssl osslsigncode)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if ((EUID == 0)); then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  else
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and sudo is not available; as root run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Warnings as errors when CI or TORVANE_WERROR asks; TORVANE_WERROR=0 turns them off again. When
# neither says, a build tree keeps what it was configured with, so the demo after the tests does
# not rebuild everything with other flags.
werror=()
if [[ "${CI:-}" == true || "${TORVANE_WERROR:-}" == 1 ]]; then
  werror=(-DTORVANE_WERROR=ON)
elif [[ -n "${TORVANE_WERROR:-}" ]]; then
  werror=(-DTORVANE_WERROR=OFF)
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "${werror[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
