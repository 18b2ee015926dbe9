# shellcheck shell=bash
# Sourced by the package tests (bash): makes the Debian package of a build directory.

# The maintainer the tests' packages name: they are thrown away when the test ends, and
# example.org is reserved for examples, so the address is nobody's.
test_contact='V-KAR package test <package-test@example.org>'

# make_package BUILD_DIR OUT_DIR [CPACK_ARGUMENT...]: runs cpack -G DEB in BUILD_DIR with the
# tests' maintainer (the arguments come after, so they may name another), into OUT_DIR of its own
# so that a package made by hand in the build directory is not touched. Prints the package's
# path; on a failure, cpack's output on standard error, and returns 1.
make_package() {
  local build=$1 out=$2
  shift 2
  mkdir -p "$out"
  if ! (cd "$build" && cpack -G DEB -B "$out" -D "CPACK_PACKAGE_CONTACT=$test_contact" "$@") >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    return 1
  fi
  local debs=("$out"/*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made no single package: ${debs[*]}" >&2
    return 1
  fi
  echo "${debs[0]}"
}
