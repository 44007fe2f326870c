# Compiler flags shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT EMSCRIPTEN)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(korvane_flags INTERFACE)
target_compile_options(korvane_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(KORVANE_WERROR)
  target_compile_options(korvane_flags INTERFACE -Werror)
endif()

if(EMSCRIPTEN)
  # Exceptions stay inside the core (invariants only) but the C++ library
  # and the tests need them; native wasm exceptions are the cheap kind.
  add_compile_options(-fwasm-exceptions)
  add_link_options(-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1)
endif()

if(NOT EMSCRIPTEN)
  # LLD links the programs about three times faster than the default linker,
  # the sanitized test programs most of all.
  find_program(KORVANE_LLD ld.lld)
  if(KORVANE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  # Line tables are all a backtrace or a sanitizer's report needs; the full
  # debug information of every template instance costs a quarter of a build.
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

# AddressSanitizer and UBSan: the whole build with KORVANE_SANITIZE, or the
# sanitized twins of the libraries and tests (cmake/Modules.cmake).
set(KORVANE_SAN_COMPILE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(KORVANE_SAN_LINK -fsanitize=address,undefined -fno-sanitize-recover=all)
if(KORVANE_SANITIZE)
  add_compile_options(${KORVANE_SAN_COMPILE})
  add_link_options(${KORVANE_SAN_LINK})
endif()
