#!/usr/bin/env bash
# The release archive from a fresh clone: set-up (packages, configure, build), then
# `cmake --install` into the release folder and CPack's ZIP generator over it:
#   <build>/release/torvane-<version>-win64/  torvane.exe, tvupgrade.exe, their .debug files,
#                                             README.md, SHA256SUMS
#   <build>/package/torvane-<version>-win64.zip
# TORVANE_SIGNING_CERT and TORVANE_SIGNING_KEY (PEM files), when set, reach the build as
# -DTORVANE_SIGNING_CERT / -DTORVANE_SIGNING_KEY, and the build signs the binaries. When they are
# not set, the build tree keeps whatever it was configured with. TORVANE_BUILD selects the build
# tree (default build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TORVANE_BUILD=${TORVANE_BUILD:-$root/build}
build=$TORVANE_BUILD

signing=()
if [[ -n "${TORVANE_SIGNING_CERT:-}" || -n "${TORVANE_SIGNING_KEY:-}" ]]; then
  if [[ -z "${TORVANE_SIGNING_CERT:-}" || -z "${TORVANE_SIGNING_KEY:-}" ]]; then
    echo "release: set both TORVANE_SIGNING_CERT and TORVANE_SIGNING_KEY, or neither" >&2
    exit 2
  fi
  for pem in "$TORVANE_SIGNING_CERT" "$TORVANE_SIGNING_KEY"; do
    [[ -f "$pem" ]] || { echo "release: $pem does not exist" >&2; exit 2; }
  done
  signing=(-DTORVANE_SIGNING_CERT="$(readlink -f "$TORVANE_SIGNING_CERT")"
           -DTORVANE_SIGNING_KEY="$(readlink -f "$TORVANE_SIGNING_KEY")")
fi

bash "$root/scripts/setup.sh" "${signing[@]}"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="torvane-$version-win64"
rm -rf "$build/release/$name" "$build/package/$name.zip"
cmake --install "$build" --prefix "$build/release/$name"
(cd "$build" && cpack -G ZIP -B "$build/package" --config CPackConfig.cmake >/dev/null)
rm -rf "$build/package/_CPack_Packages"
(cd "$build/release/$name" && sha256sum --check --quiet SHA256SUMS)
echo "release: $build/release/$name"
echo "release: $build/package/$name.zip"
