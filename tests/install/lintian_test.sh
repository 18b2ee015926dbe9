#!/usr/bin/env bash
# The Debian package as lintian sees it: no error, no warning and no information tag beyond the
# ones the package's overrides explain (usr/share/lintian/overrides/vkar). An override that this
# build's program does not need (one whose words depend on the compiler's output) is no fault.
# Without lintian the test is skipped (status 77).
# Usage: lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=make_package.sh
. "$here/make_package.sh"
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package is not checked" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$(make_package "$build" "$work/out")
# lintian warns when it runs as root, as the tests may: that line is no finding.
if ! lintian --fail-on error,warning,info --display-info --suppress-tags unused-override "$deb" \
    >"$work/lintian.log" 2>&1; then
  grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" >&2
  echo "FAIL: lintian found the above in $(basename "$deb")" >&2
  exit 1
fi
echo "lintian: $(basename "$deb") is clean"
