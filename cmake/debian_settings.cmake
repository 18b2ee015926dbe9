# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): a Debian package names its
# maintainer, who is whoever makes it. Nobody's address is made up: without one the package is
# not made.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "set CPACK_PACKAGE_CONTACT to the maintainer, as 'Name <address>'")
endif()
# The package's dependencies are worked out from its programs, by dpkg-shlibdeps (dpkg-dev) over
# the files that file(1) finds to be programs. Without either, cpack would make a package that
# depends on nothing (or stop in the middle): it is not made, and the missing tool is named.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)  # a program is found only where it can be run
  foreach(tool IN ITEMS "dpkg-shlibdeps;dpkg-dev" "file;file")
    list(GET tool 0 program)
    list(GET tool 1 package)
    find_program(VKAR_TOOL_${program} ${program})
    if(NOT VKAR_TOOL_${program})
      message(FATAL_ERROR "the package's dependencies cannot be worked out without ${program}: install the "
                          "Debian package ${package} (scripts/install-deps.sh does)")
    endif()
  endforeach()
  cmake_policy(POP)
endif()
