# What `cmake --install` puts where, and the Debian package made from it by `cpack -G DEB`.
#
# The program finds its driver adapters from its own location, in ../libexec/vkar beside the
# directory it stands in, so bin/ and libexec/vkar/ are fixed relative to each other whatever
# the prefix: an installed tree can be moved as a whole.

install(TARGETS vkar RUNTIME DESTINATION bin)
# The adapters as programs, and the helpers they read as plain files: the modes are set here,
# not copied from the checkout, so a tree checked out under any umask installs the same.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/drivers/DSZ ${CMAKE_SOURCE_DIR}/drivers/wxterm
                 ${CMAKE_SOURCE_DIR}/drivers/MLINK DESTINATION libexec/vkar)
install(FILES ${CMAKE_SOURCE_DIR}/drivers/serial-line.sh ${CMAKE_SOURCE_DIR}/drivers/port-lock.sh
        DESTINATION libexec/vkar)
install(FILES ${CMAKE_SOURCE_DIR}/vkar.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/vkar.cnf DESTINATION share/doc/vkar)

set(CPACK_PACKAGE_NAME vkar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text menu for file transfers over the serial line")
set(CPACK_PACKAGE_CONTACT "V-KAR developers <vkar@localhost>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "V-KAR draws a boxed menu in the terminal, asks what a protocol driver needs,
writes the driver's command line into send.bat or rec.bat and runs it, then
shows a completion notice while a hymn plays. The Zmodem and Xmodem drivers
run lrzsz on the serial line.")
# The shared libraries the program links (the audio library among them) come from the
# binary itself; the drivers use lrzsz on the serial line and the demo uses socat.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lrzsz, socat")
include(CPack)
