# Run by cpack once the Debian package is made (CPACK_POST_BUILD_SCRIPTS): its Installed-Size
# made the size of what it installs. cpack sums the staged files' sizes through their links, so
# each of the drivers' three names, a link to the drivers' program, counted that program again.
# Here the size is counted as dpkg-gencontrol counts it: each file and link its own size in KiB
# rounded up, each directory 1 KiB; and the package is made again from its own contents with
# that control file, by dpkg-deb (root the owner of every file, gzip as cpack's own).
cmake_policy(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(VKAR_DPKG_DEB dpkg-deb REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(work "${deb}.size")
  file(REMOVE_RECURSE "${work}")
  vkar_run("${VKAR_DPKG_DEB}" -R "${deb}" "${work}")
  set(kib 1)  # the top directory
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${work}/*")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^${work}/DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY "${entry}")
      set(bytes 1)
    else()
      file(SIZE "${entry}" bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()
  file(READ "${work}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${work}/DEBIAN/control" "${control}")
  vkar_run("${VKAR_DPKG_DEB}" --root-owner-group -Zgzip -b "${work}" "${deb}")
  file(REMOVE_RECURSE "${work}")
endforeach()
