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

# LLD links the programs about three times faster than the default linker,
# the sanitized test programs most of all.
if(NOT EMSCRIPTEN)
  find_program(KORVANE_LLD ld.lld)
  if(KORVANE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Line tables are all a backtrace or a sanitizer's report needs; the full
# debug information of every template instance costs a quarter of a build.
if(NOT EMSCRIPTEN)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
