#!/usr/bin/env bash
# The package step without the tools that work out its dependencies: with dpkg-shlibdeps
# (dpkg-dev) or file missing, cpack makes no package and names the tool and its Debian package,
# instead of a package that depends on nothing. Each tool is hidden in a mount namespace of the
# test's own, under a file that cannot be run; where no such namespace can be made, the test is
# skipped (status 77).
# Usage: package_tools_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/hidden"
chmod 644 "$work/hidden"
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace here: skipped" >&2
  exit 77
fi
failures=0
for tool in dpkg-shlibdeps:dpkg-dev file:file; do
  program=${tool%%:*}
  package=${tool#*:}
  where=$(command -v "$program") || { echo "FAIL: $program is not installed" >&2; failures=$((failures + 1)); continue; }
  where=$(readlink -f "$where")
  # shellcheck disable=SC2016
  if unshare -m bash -c 'mount --bind "$1" "$2" && . "$3/make_package.sh" && make_package "$4" "$5"' _ \
    "$work/hidden" "$where" "$here" "$build" "$work/out-$program" >/dev/null 2>"$work/$program.log"; then
    echo "FAIL: without $program cpack made a package" >&2
    failures=$((failures + 1))
  elif ! tr -s ' \n' '  ' <"$work/$program.log" |
    grep -q "cannot be worked out without $program: install the Debian package $package "; then
    echo "FAIL: without $program cpack did not say what to install:" >&2
    cat "$work/$program.log" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "without dpkg-shlibdeps or file no package is made, and the package to install is named"
