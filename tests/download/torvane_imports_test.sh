#!/usr/bin/env bash
# The import and export tables of torvane.exe, read with objdump: "dastrel.dll" is imported by
# ordinals 20 and 2 and "tarnmisc.dll" by ordinal 8, nothing of either by name, and the program
# exports nothing.
#
#   bash torvane_imports_test.sh <path of torvane.exe>
set -uo pipefail
exe=${1:?usage: torvane_imports_test.sh TORVANE_EXE}
source "$(dirname "${BASH_SOURCE[0]}")/../support/pe_tables.sh"
dump=$("$objdump" -p "$exe") || { echo "objdump cannot read $exe"; exit 1; }
imports=$(imports_of "$exe")

check_imports() {
  local dll=$1 expected=$2 actual
  actual=$(awk -v dll="$dll" '$1 == dll { print ($2 ~ /^@/ ? "ordinal " substr($2, 2) : "name " $2) }' <<<"$imports" |
    sort | tr '\n' ' ')
  if [[ "$actual" == "$expected" ]]; then
    echo "ok: $dll imported as: $actual"
  else
    fail "$dll: expected imports '$expected', found '$actual'"
  fi
}

check_imports dastrel.dll "ordinal 2 ordinal 20 "
check_imports tarnmisc.dll "ordinal 8 "

# No export table: the directory entry is empty and objdump finds no table.
export_entry=$(grep -E '^Entry 0 ' <<<"$dump")
if [[ "$export_entry" =~ ^Entry\ 0\ 0+\ 0+\  ]]; then
  echo "ok: the export directory is empty"
else
  fail "the export directory is not empty: $export_entry"
fi
if grep -q 'There is an export table' <<<"$dump"; then
  fail "objdump found an export table"
fi

((failures == 0)) && echo "torvane.exe imports and exports: all checks passed"
exit $((failures > 0))
