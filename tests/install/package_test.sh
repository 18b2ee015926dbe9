#!/usr/bin/env bash
# The Debian package, as dpkg sees it: made by cpack in the build directory, its dependencies
# declared, and every file where the manual's FILES section says it is (and nothing the manual
# does not name).
# Usage: package_test.sh BUILD_DIR MANUAL
set -euo pipefail
build=$1
manual=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A directory of its own, so that a package made by hand in the build directory is not touched.
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made no single package: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = vkar ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -Eq '(^|, )libasound2[a-z0-9]* ' <<<"$depends" || fail "the audio library is not a dependency: $depends"
for wanted in lrzsz socat; do
  grep -Eq "(^|, )$wanted(\$|,| )" <<<"$recommends" || fail "$wanted is not recommended: $recommends"
done

# Regular files in the package: "mode path", the path without its leading "./".
dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ {sub(/^\.\//, "", $6); print $1, "/" $6}' | sort -k2 >"$work/files"
# The installed files the manual names: the absolute paths of its FILES section.
sed -n '/^\.Sh FILES/,/^\.Sh /p' "$manual" | sed -n 's/^\.It Pa \(\/[^ ]*\).*/\1/p' | sort >"$work/named"
[ -s "$work/named" ] || fail "the manual's FILES section names no installed file"

while read -r path; do
  grep -q " $path\$" "$work/files" || fail "the manual names $path, the package lacks it"
done <"$work/named"
while read -r mode path; do
  grep -qx "$path" "$work/named" || fail "the package holds $path, the manual does not name it"
  # Programs are executable for all; what the adapters read (*.sh) and the rest are not.
  case $path in
    /usr/libexec/vkar/*.sh)
      [[ $mode == -rw-r--r-- ]] || fail "$path has mode $mode" ;;
    /usr/bin/* | /usr/libexec/vkar/*)
      [[ $mode == -rwxr-xr-x ]] || fail "$path is not executable for all: $mode" ;;
    *)
      [[ $mode == -rw-r--r-- ]] || fail "$path has mode $mode" ;;
  esac
done <"$work/files"
grep -q ' /usr/libexec/vkar/' "$work/files" || fail "the package holds no driver adapter"

if [ "$failures" -ne 0 ]; then
  echo "package contents:" >&2
  cat "$work/files" >&2
  exit 1
fi
echo "package $(basename "$deb"): $(wc -l <"$work/files") files where the manual says"
