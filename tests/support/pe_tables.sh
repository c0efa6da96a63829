# Sourced by the shell tests that read product binaries on the build machine (not under Wine):
# the objdump of the cross toolchain, the import table as lines, and the failure count.
#
#   source pe_tables.sh    (sets $objdump, or ends the test when it is missing)

objdump=$(command -v x86_64-w64-mingw32-objdump) || { echo "x86_64-w64-mingw32-objdump is missing"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# One line per imported entry of the binary $1: "<dll, lower case> <function>" for an entry by
# name, "<dll, lower case> @<ordinal>" for one by ordinal (its thunk has the top bit set and the
# ordinal in its low 16 bits); sorted, each once.
imports_of() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    dll != "" && /^\tvma:/ { next }
    dll != "" && NF == 0 { dll = ""; next }
    dll != "" {
      if (length($1) == 16 && $1 ~ /^8/) print dll, "#" substr($1, 13)
      else print dll, $NF
    }' |
    while read -r dll entry; do
      if [[ "$entry" == '#'* ]]; then echo "$dll @$((16#${entry#\#}))"; else echo "$dll $entry"; fi
    done | LC_ALL=C sort -u
}
