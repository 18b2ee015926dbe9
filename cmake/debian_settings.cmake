# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): a Debian package names its
# maintainer, who is whoever makes it. Nobody's address is made up: without one the package is
# not made.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "set CPACK_PACKAGE_CONTACT to the maintainer, as 'Name <address>'")
endif()
