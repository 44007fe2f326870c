# Third-party packages, all from Debian. The WebAssembly build cannot see the
# host's /usr/include, so the header-only libraries it needs are staged into a
# private include folder, and GoogleTest is built from Debian's sources.

find_package(Threads REQUIRED)

add_library(korvane_thirdparty_headers INTERFACE)
if(EMSCRIPTEN)
  set(_staged ${CMAKE_BINARY_DIR}/staged-include)
  foreach(dir tl nlohmann)
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/bootstrap")
    endif()
    file(COPY /usr/include/${dir} DESTINATION ${_staged})
  endforeach()
  target_include_directories(korvane_thirdparty_headers SYSTEM INTERFACE ${_staged})
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(PkgConfig REQUIRED)
  target_link_libraries(korvane_thirdparty_headers INTERFACE nlohmann_json::nlohmann_json)
endif()

if(KORVANE_TESTS)
  if(EMSCRIPTEN)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(KORVANE_GTEST_LIBS gtest_main gmock CACHE INTERNAL "")
  else()
    find_package(GTest REQUIRED)
    set(KORVANE_GTEST_LIBS GTest::gtest_main GTest::gmock CACHE INTERNAL "")
  endif()
endif()
