#!/usr/bin/env bash
# The release archive, made from the build as scripts/release.sh makes it (CPack's ZIP generator
# over the `cmake --install` folder), into a folder of its own:
# - it is named torvane-<version>-win64.zip and holds exactly the listed files in one folder of
#   that name;
# - SHA256SUMS lists every other file once, and each hash matches the file unpacked (sha256sum);
# - the binaries and debug files are those of the build, the README that of the tree.
#
#   bash archive_test.sh <cpack> <build dir> <source dir> <version>
set -uo pipefail
cpack=${1:?usage: archive_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION}
build=${2:?}
source=${3:?}
version=${4:?}
command -v unzip >/dev/null || { echo "FAIL: unzip is missing (Debian package unzip)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

name="torvane-$version-win64"
(cd "$build" && "$cpack" -G ZIP -B "$work/package" --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; exit 1; }
archive="$work/package/$name.zip"
[[ -f "$archive" ]] || { ls "$work/package"; fail "no $name.zip"; exit 1; }

expected=$(printf '%s\n' "$name/" "$name/README.md" "$name/SHA256SUMS" "$name/torvane.debug" "$name/torvane.exe" \
           "$name/tvupgrade.debug" "$name/tvupgrade.exe" | LC_ALL=C sort)
listed=$(unzip -Z1 "$archive" | LC_ALL=C sort)
if [[ "$listed" == "$expected" || "$listed" == "$(grep -v '/$' <<<"$expected")" ]]; then
  echo "ok: $name.zip holds exactly the six release files"
else
  fail "$name.zip holds:"$'\n'"$listed"$'\n'"expected:"$'\n'"$expected"
fi

mkdir "$work/unpacked"
unzip -q "$archive" -d "$work/unpacked" || fail "unzip failed"
folder="$work/unpacked/$name"
unpacked=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ "$unpacked" == $'README.md\nSHA256SUMS\ntorvane.debug\ntorvane.exe\ntvupgrade.debug\ntvupgrade.exe' ]] ||
  fail "unpacked files: $unpacked"

# SHA256SUMS: one "<64 hex digits>  <name>" line for each of the other five files.
sums_names=$(sed -E 's/^[0-9a-f]{64}  //' "$folder/SHA256SUMS" | LC_ALL=C sort)
[[ "$sums_names" == $'README.md\ntorvane.debug\ntorvane.exe\ntvupgrade.debug\ntvupgrade.exe' ]] ||
  fail "SHA256SUMS names: $sums_names"
[[ $(grep -cE '^[0-9a-f]{64}  [^ ]+$' "$folder/SHA256SUMS") == 5 ]] || fail "SHA256SUMS lines: $(cat "$folder/SHA256SUMS")"
if (cd "$folder" && sha256sum --check --strict --quiet SHA256SUMS); then
  echo "ok: every hash in SHA256SUMS matches"
else
  fail "sha256sum --check failed"
fi

for file in torvane.exe tvupgrade.exe torvane.debug tvupgrade.debug; do
  cmp -s "$folder/$file" "$build/bin/$file" || fail "$file differs from the build's"
done
cmp -s "$folder/README.md" "$source/README.md" || fail "README.md differs from the tree's"

if ((failures)); then
  echo "release archive: $failures failure(s)"
  exit 1
fi
echo "release archive: all checks passed"
