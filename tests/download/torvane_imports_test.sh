#!/usr/bin/env bash
# The import and export tables of torvane.exe, read with objdump: "dastrel.dll" is imported by
# ordinals 20 and 2 and "tarnmisc.dll" by ordinal 8, nothing of either by name, and the program
# exports nothing.
#
#   bash torvane_imports_test.sh <path of torvane.exe>
set -uo pipefail
exe=${1:?usage: torvane_imports_test.sh TORVANE_EXE}
objdump=$(command -v x86_64-w64-mingw32-objdump) || { echo "x86_64-w64-mingw32-objdump is missing"; exit 1; }
dump=$("$objdump" -p "$exe") || { echo "objdump cannot read $exe"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The entries of one DLL's block of the import table, one per line: "ordinal <n>" for an entry
# by ordinal (its thunk has the top bit set and the ordinal in its low 16 bits), "name <name>"
# for one by name.
imports_of() {
  awk -v dll="$1" '
    $0 ~ /^\tDLL Name: / { inside = ($3 == dll); next }
    inside && /^\tvma:/ { next }
    inside && NF == 0 { inside = 0; next }
    inside {
      if (length($1) == 16 && $1 ~ /^8/) print "thunk " $1
      else print "name " $NF
    }' <<<"$dump" |
    while read -r kind value; do
      if [[ "$kind" == thunk ]]; then echo "ordinal $((16#${value: -4}))"; else echo "name $value"; fi
    done
}

check_imports() {
  local dll=$1 expected=$2 actual
  actual=$(imports_of "$dll" | sort | tr '\n' ' ')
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
