# The language, the warnings and the hardening every part of the program is built with (the
# program's own build and the fuzzing build include this).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# Hardening as Debian builds its packages: position-independent executables, a stack protector,
# relocations read-only and bound at start. The checked variants of the C library's string and
# buffer functions need optimisation, and would hide from a sanitizer the calls it watches: they
# are for optimised builds without one.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
   AND NOT (VKAR_SANITIZE OR VKAR_SANITIZE_THREAD OR VKAR_FUZZING))
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
