#!/usr/bin/env bash
# The Debian package, as dpkg sees it: made by cpack in the build directory, its dependencies
# declared, every file where the manual's FILES section says it is (and nothing the manual does
# not name but the files every Debian package carries), the manual page compressed without a
# name or a time, the copyright file in the machine-readable format with the licence's text, the
# changelog made from the change list and signed by the maintainer; and no package at all without
# a maintainer's name and address.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
manual=$source/vkar.1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=make_package.sh
. "$here/make_package.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$(make_package "$build" "$work/out")

[ "$(dpkg-deb -f "$deb" Package)" = vkar ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$test_contact" ] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -Eq '(^|, )libasound2[a-z0-9]* ' <<<"$depends" || fail "the audio library is not a dependency: $depends"
for wanted in lrzsz socat; do
  grep -Eq "(^|, )$wanted(\$|,| )" <<<"$recommends" || fail "$wanted is not recommended: $recommends"
done

# Regular files and links in the package: "mode path", the path without its leading "./"; and
# the links apart, "path target".
dpkg-deb --contents "$deb" | awk '$1 ~ /^[-l]/ {sub(/^\.\//, "", $6); print $1, "/" $6}' | sort -k2 >"$work/files"
dpkg-deb --contents "$deb" | awk '$1 ~ /^l/ {sub(/^\.\//, "", $6); print "/" $6, $8}' | sort >"$work/links"
# The installed files the manual names: the absolute paths of its FILES section. A manual page
# is in the package compressed, with .gz after its name.
sed -n '/^\.Sh FILES/,/^\.Sh /p' "$manual" | sed -n 's/^\.It Pa \(\/[^ ]*\).*/\1/p' |
  sed 's,^\(/usr/share/man/.*\)$,\1.gz,' | sort >"$work/named"
[ -s "$work/named" ] || fail "the manual's FILES section names no installed file"
# What every Debian package carries besides the program's own files.
debian_files=(/usr/share/doc/vkar/copyright /usr/share/doc/vkar/changelog.gz /usr/share/lintian/overrides/vkar)
printf '%s\n' "${debian_files[@]}" >>"$work/named"

while read -r path; do
  grep -q " $path\$" "$work/files" || fail "the package lacks $path"
done <"$work/named"
while read -r mode path; do
  grep -qx "$path" "$work/named" || fail "the package holds $path, the manual does not name it"
  # Programs are executable for all, the rest is not; links (the drivers' names) have no mode of their own.
  case $mode:$path in
    l*) ;;
    *:/usr/bin/* | *:/usr/libexec/vkar/*)
      [[ $mode == -rwxr-xr-x ]] || fail "$path is not executable for all: $mode" ;;
    *)
      [[ $mode == -rw-r--r-- ]] || fail "$path has mode $mode" ;;
  esac
done <"$work/files"
grep -q ' /usr/libexec/vkar/' "$work/files" || fail "the package holds no driver"
# The drivers are names of one program: links beside it, to it.
for driver in DSZ wxterm MLINK; do
  grep -qx "/usr/libexec/vkar/$driver vkar-driver" "$work/links" ||
    fail "/usr/libexec/vkar/$driver is no link to vkar-driver: $(cat "$work/links")"
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root

# Compressed files hold neither a file name nor a time (gzip -n): the same sources make the same
# package. The header's flag byte has no name bit (8), its time field (bytes 4 to 7) is zero.
while read -r _ path; do
  [[ $path == *.gz ]] || continue
  header=$(od -A n -t u1 -N 8 "$root$path" | tr -s ' ' | sed 's/^ //')
  read -r id1 id2 _ flags t0 t1 t2 t3 <<<"$header"
  [ "$id1 $id2" = "31 139" ] || { fail "$path is not gzip: $header"; continue; }
  (((flags & 8) == 0)) || fail "$path stores its file name"
  [ "$t0$t1$t2$t3" = 0000 ] || fail "$path stores a time: $header"
done <"$work/files"

# Installed-Size is what the package installs, as dpkg counts it: each file and link its own size
# in KiB rounded up, each directory 1 KiB; the drivers' names, links, are no copies of the program.
files_kib=$(find "$root" \( -type f -o -type l \) -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
directories=$(find "$root" -type d | wc -l)
installed=$(dpkg-deb -f "$deb" Installed-Size)
[ "$installed" -eq $((files_kib + directories)) ] ||
  fail "Installed-Size is $installed KiB, the package installs $((files_kib + directories)) KiB"

zcat "$root/usr/share/man/man1/vkar.1.gz" | cmp -s - "$manual" || fail "the package's manual page is not the checkout's vkar.1"

# The copyright file: the machine-readable format, the holders and the text of LICENSE, whose
# blank lines are written " .".
copyright=$root/usr/share/doc/vkar/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not name its format: $(head -n 1 "$copyright")"
holders=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qx "Copyright: $holders" "$copyright" || fail "the copyright file does not name '$holders'"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file covers no files"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names another licence"
sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/license.text"
sed -n '/^Copyright (c) /,$p' "$source/LICENSE" | tail -n +3 >"$work/license.expected"
cmp -s "$work/license.text" "$work/license.expected" ||
  fail "the copyright file's licence text is not LICENSE's: $(diff "$work/license.expected" "$work/license.text" || true)"

# The changelog: one entry per version of CHANGES, newest first, with its date (and hour, when
# given), signed by the maintainer; its first entry is the package's version.
zcat "$root/usr/share/doc/vkar/changelog.gz" >"$work/changelog"
dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 |
  awk '/^Version: /{v=substr($0,10)} /^Maintainer: /{m=substr($0,13)} /^Date: /{d=substr($0,7)}
       /^$/{if (v != "") print v "|" d "|" m; v=""} END{if (v != "") print v "|" d "|" m}' >"$work/entries"
sed -n 's/^\([0-9][0-9.]*\) (\([0-9-]*\( [0-9][0-9]:[0-9][0-9]\)\?\))$/\1 \2/p' "$source/CHANGES" | while read -r version day; do
  echo "$version|$(date -u -R -d "$day")|$test_contact"
done >"$work/versions"
[ -s "$work/versions" ] || fail "CHANGES names no version"
cmp -s "$work/entries" "$work/versions" ||
  fail "the changelog's entries are not CHANGES's: $(diff "$work/versions" "$work/entries" || true)"
[ "$(head -n 1 "$work/entries" | cut -d'|' -f1)" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "the changelog's newest version is not the package's"
# Every change of CHANGES is an item of its version's entry.
grep -c '^- ' "$source/CHANGES" >"$work/items.expected"
grep -c '^  \* ' "$work/changelog" >"$work/items" || true
cmp -s "$work/items" "$work/items.expected" ||
  fail "the changelog has $(cat "$work/items") items, CHANGES $(cat "$work/items.expected")"

# Without a maintainer's name and address, cpack says so in one line and makes nothing.
refusal="set CPACK_PACKAGE_CONTACT to the maintainer, as 'Name <address>'"
for contact in "" "nobody@example.org" "Name <>" "V-KAR developers <vkar@localhost>" "Name <a b@example.org>"; do
  if make_package "$build" "$work/refused" -D "CPACK_PACKAGE_CONTACT=$contact" >/dev/null 2>"$work/refused.log"; then
    fail "a package was made with the maintainer '$contact'"
  fi
  grep -qxF "  $refusal" "$work/refused.log" || fail "'$contact' was refused without the line: $(cat "$work/refused.log")"
  rm -rf "$work/refused"
done

if [ "$failures" -ne 0 ]; then
  echo "package contents:" >&2
  cat "$work/files" >&2
  exit 1
fi
echo "package $(basename "$deb"): $(wc -l <"$work/files") files where the manual says"
