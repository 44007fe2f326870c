# Native builds compile each library and test executable as a few unity
# sources (batches of KORVANE_UNITY_BATCH files), which spares parsing and
# generating the same JSON, GoogleTest and standard-library code once per
# file. A file whose file-local names (anonymous namespace, static) clash
# with a sibling's is listed under SEPARATE and compiled on its own.
set(KORVANE_UNITY_BATCH 8 CACHE STRING "Source files per unity source in native builds; 0 or 1: no unity build")

function(korvane_unity target)
  if(EMSCRIPTEN OR KORVANE_UNITY_BATCH LESS_EQUAL 1)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVANE_UNITY_BATCH})
  foreach(f ${ARGN})
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# korvane_module(<name> DIR <folder> [DEPS <targets>...] [PUBLIC_LIBS <libs>...] [SEPARATE <files>...])
#   One static library per source folder: korvane_<name>, aliased korvane::<name>.
#   Sources are the folder's *.cpp files; SEPARATE names those (in the folder)
#   kept out of the unity sources.
function(korvane_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;PUBLIC_LIBS;SEPARATE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  if(_src)
    add_library(korvane_${name} STATIC ${_src})
  else()
    add_library(korvane_${name} INTERFACE)
  endif()
  add_library(korvane::${name} ALIAS korvane_${name})
  if(_src)
    target_include_directories(korvane_${name} PUBLIC ${KORVANE_ROOT})
    target_link_libraries(korvane_${name} PUBLIC korvane_thirdparty_headers ${M_DEPS} ${M_PUBLIC_LIBS}
                                          PRIVATE korvane_flags)
    get_filename_component(_dir ${M_DIR} ABSOLUTE)
    list(TRANSFORM M_SEPARATE PREPEND ${_dir}/)
    korvane_unity(korvane_${name} ${M_SEPARATE})
  else()
    target_include_directories(korvane_${name} INTERFACE ${KORVANE_ROOT})
    target_link_libraries(korvane_${name} INTERFACE korvane_thirdparty_headers ${M_DEPS} ${M_PUBLIC_LIBS})
  endif()
endfunction()

# korvane_test(<name> LABELS <labels>... SOURCES <globs>... LIBS <targets>... [SEPARATE <files>...])
#   One GoogleTest executable registered as one CTest test. In the WebAssembly
#   build it runs under Node (the cross-compiling emulator). SEPARATE names
#   sources (relative to the calling folder) kept out of the unity sources.
function(korvane_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS;SEPARATE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${T_SOURCES})
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${KORVANE_GTEST_LIBS} korvane_flags)
  target_include_directories(${name} PRIVATE ${KORVANE_ROOT})
  target_compile_definitions(${name} PRIVATE KORVANE_SOURCE_DIR="${KORVANE_ROOT}")
  list(TRANSFORM T_SEPARATE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  korvane_unity(${name} ${T_SEPARATE})
  # The tests' own code is neither optimised nor instrumented: that took
  # nearly half of the native build and more than half of the sanitized one,
  # while the code under test keeps both in its libraries.
  if(KORVANE_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  elseif(NOT EMSCRIPTEN)
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endif()
  if(EMSCRIPTEN)
    # Linked without Binaryen's whole-program passes (-O1 after the build
    # type's -O3): the objects are the module's own, optimised as it is, and
    # those passes took longer than the test's run.
    target_link_options(${name} PRIVATE -sEXIT_RUNTIME=1 -sNODERAWFS=1 -O1)
    add_test(NAME ${name} COMMAND node --no-experimental-fetch $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
endfunction()
