# What `cmake --install` puts where, and the Debian package made from it by `cpack -G DEB`.
#
# The places are the GNU install directories. The program finds its drivers and its
# manual from its own location, by where they stand relative to its directory (the build hands
# these places to platform/host/install_layout.cpp), so an installed tree can be moved as a whole.

include(GNUInstallDirs)
set(VKAR_DRIVER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vkar)
set(VKAR_MANUAL_DIR ${CMAKE_INSTALL_MANDIR}/man1)
# The program is told the same places, made absolute for the configured prefix (a place given
# as an absolute directory stays as given).
foreach(place IN ITEMS CMAKE_INSTALL_BINDIR VKAR_DRIVER_DIR VKAR_MANUAL_DIR)
  cmake_path(ABSOLUTE_PATH ${place} BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE OUTPUT_VARIABLE full_${place})
endforeach()
target_compile_definitions(vkar_files PRIVATE VKAR_INSTALL_PROGRAM_DIR="${full_CMAKE_INSTALL_BINDIR}"
                           VKAR_INSTALL_DRIVER_DIR="${full_VKAR_DRIVER_DIR}"
                           VKAR_INSTALL_MANUAL="${full_VKAR_MANUAL_DIR}/vkar.1")

install(TARGETS vkar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The drivers' program and its three names, links to it beside it.
install(TARGETS vkar-driver RUNTIME DESTINATION ${VKAR_DRIVER_DIR})
foreach(name IN LISTS VKAR_DRIVER_NAMES)
  install(CODE "
    set(dir \"${VKAR_DRIVER_DIR}\")
    if(NOT IS_ABSOLUTE \"\${dir}\")
      set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    message(STATUS \"Installing: \$ENV{DESTDIR}\${dir}/${name} -> vkar-driver\")
    file(CREATE_LINK vkar-driver \"\$ENV{DESTDIR}\${dir}/${name}\" SYMBOLIC)")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/vkar.1 DESTINATION ${VKAR_MANUAL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/doc/vkar.cnf
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A driver of one's own in a few lines of sh, to read and copy.
install(FILES ${CMAKE_SOURCE_DIR}/doc/examples/DSZ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME vkar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text menu for file transfers over the serial line")
# The maintainer is whoever makes the package: cmake -DCPACK_PACKAGE_CONTACT='Name <address>', or
# cpack -D CPACK_PACKAGE_CONTACT=… when it is made; cpack refuses to make it without one.
set(CPACK_PACKAGE_CONTACT "" CACHE STRING "The Debian package's maintainer, as 'Name <address>'")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian_settings.cmake)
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
# What a Debian package carries beyond the install tree, added to the staged files: the
# compressed manual page, the copyright file made from LICENSE, the changelog made from CHANGES,
# lintian's overrides; the programs without the compiler's notes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
# The package's Installed-Size as dpkg counts it (cpack counts each link as its target).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_size.cmake)
set(CPACK_VKAR_UPSTREAM_NAME V-KAR)
set(CPACK_VKAR_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_VKAR_MANUAL ${VKAR_MANUAL_DIR}/vkar.1)
set(CPACK_VKAR_CHANGES ${CMAKE_SOURCE_DIR}/CHANGES)
set(CPACK_VKAR_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
set(CPACK_VKAR_STRIP ${CMAKE_STRIP})
include(CPack)
