# Run by cpack once the Debian package's files are staged (CPACK_PRE_BUILD_SCRIPTS): what a Debian
# package carries beyond the install tree. The manual page compressed; the licence as the
# machine-readable copyright file; the change list as the changelog, signed by the package's
# maintainer; the overrides of the lintian tags that do not apply; and the program without its
# .comment section, as Debian's own tools strip it. Everything is compressed with gzip -9n, which
# stores no name and no time, so that the same sources make the same package.
cmake_policy(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docDir "${root}/${CPACK_VKAR_DOC_DIR}")
set(manual "${root}/${CPACK_VKAR_MANUAL}")
set(license "${docDir}/LICENSE")
foreach(staged IN ITEMS "${manual}" "${license}")
  if(NOT EXISTS "${staged}")
    message(FATAL_ERROR "not staged for the package: ${staged}")
  endif()
endforeach()
find_program(VKAR_GZIP gzip REQUIRED)

# A new file of the package, readable by all.
function(vkar_write_file path text)
  get_filename_component(directory "${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${directory}")
  file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
  file(WRITE "${path}" "${text}")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake)

# The lines of a text file, a blank line an empty entry.
function(vkar_read_lines path out)
  file(READ "${path}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The manual page, compressed in place.
vkar_run("${VKAR_GZIP}" -9nf "${manual}")

# The copyright file from the licence: its title names the licence, the line "Copyright (c) …"
# the holders, and the text after it is the licence's own, a blank line written as " .".
vkar_read_lines("${license}" lines)
list(POP_FRONT lines title)
if(NOT title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE: '${title}' is not the licence the copyright file names (Expat)")
endif()
set(holders "")
set(body "")
foreach(line IN LISTS lines)
  if(holders STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holders "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT body STREQUAL "")
      string(APPEND body " .\n")
    endif()
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "( \\.\n)+$" "" body "${body}")
if(holders STREQUAL "" OR body STREQUAL "")
  message(FATAL_ERROR "LICENSE: no line 'Copyright (c) …' followed by the licence's text")
endif()
string(CONCAT copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${CPACK_VKAR_UPSTREAM_NAME}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${holders}\n"
       "License: Expat\n"
       "${body}")
vkar_write_file("${docDir}/copyright" "${copyright}")
file(REMOVE "${license}")

# The changelog from the change list: each version an entry of its items, signed by the
# maintainer at the start of the version's day (UTC), or at its hour when CHANGES gives one (a
# second version of a day must be signed later than the first). The first is the package's version.
vkar_read_lines("${CPACK_VKAR_CHANGES}" lines)
set(changelog "")
set(trailer "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]( [0-9][0-9]:[0-9][0-9])?)\\)$")
    set(version "${CMAKE_MATCH_1}")
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2}" OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "CHANGES: no date: ${line}")
    endif()
    if(changelog STREQUAL "" AND NOT version STREQUAL CPACK_PACKAGE_VERSION)
      message(FATAL_ERROR "CHANGES: the newest version is ${version}, the package's ${CPACK_PACKAGE_VERSION}")
    endif()
    string(APPEND changelog "${trailer}${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${CPACK_PACKAGE_CONTACT}  ${day}\n\n")
  elseif(changelog STREQUAL "" OR line STREQUAL "")
    # the words before the first version, and the blank lines
  elseif(line MATCHES "^- (.+)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.+)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "CHANGES: neither a version, an item nor its continuation: ${line}")
  endif()
endforeach()
if(changelog STREQUAL "")
  message(FATAL_ERROR "CHANGES: no version")
endif()
string(REGEX REPLACE "\n+$" "\n" trailer "${trailer}")
vkar_write_file("${docDir}/changelog" "${changelog}${trailer}")
vkar_run("${VKAR_GZIP}" -9nf "${docDir}/changelog")

# The lintian tags that do not apply to this package, each with its reason.
file(READ "${CPACK_VKAR_LINTIAN_OVERRIDES}" overrides)
vkar_write_file("${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" "${overrides}")

# The compiler's notes in the programs' .comment section, which Debian's packages leave out.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    vkar_run("${CPACK_VKAR_STRIP}" --remove-section=.comment "${file}")
  endif()
endforeach()
