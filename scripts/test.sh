#!/usr/bin/env bash
# Every test on a fresh machine: set-up (packages, build), then all test suites under Wine, two
# at a time (each suite names what it shares with others: tests/CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TORVANE_BUILD=${TORVANE_BUILD:-$root/build}
bash "$root/scripts/setup.sh"
cd "$TORVANE_BUILD"
ctest -j2 --output-on-failure "$@"
