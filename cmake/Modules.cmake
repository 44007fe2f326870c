# Native builds compile each library and test executable (WebAssembly
# builds: each test executable) as a few unity sources (batches of KORVANE_UNITY_BATCH files), which spares parsing and
# generating the same JSON, GoogleTest and standard-library code once per
# file. A file whose file-local names (anonymous namespace, static) clash
# with a sibling's is listed under SEPARATE and compiled on its own.
set(KORVANE_UNITY_BATCH 8 CACHE STRING "Source files per unity source in native builds; 0 or 1: no unity build")

function(korvane_unity target)
  if(KORVANE_UNITY_BATCH LESS_EQUAL 1)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVANE_UNITY_BATCH})
  foreach(f ${ARGN})
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Sanitized twins. With KORVANE_SANITIZED_TWINS a native build also holds
# each library again as <target>_san, built unoptimised with assertions,
# AddressSanitizer and UBSan, and each test again as <test>_san, linked
# against those twins from the same objects: the tests' own code is compiled
# once for both runs instead of once per build tree.
# Targets shared by both flavours: flags, headers, and test code standing on
# no library of ours.
set(KORVANE_UNTWINNED korvane_flags korvane_thirdparty_headers korvane_fake_relay korvane_curl_headers)

function(korvane_twins_enabled out)
  if(KORVANE_SANITIZED_TWINS AND NOT KORVANE_SANITIZE AND NOT EMSCRIPTEN)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# The twin's name of each of our targets in a list of link items (plain or
# inside a generator expression); other items as they are. A twin may be
# named before it is defined: names resolve when the build is generated.
function(korvane_twin_names out)
  set(_items)
  foreach(item ${ARGN})
    string(REPLACE "korvane::" "korvane_" item "${item}")
    string(REGEX MATCH "korvane_[a-z_]+" _name "${item}")
    if(_name AND NOT _name IN_LIST KORVANE_UNTWINNED)
      string(REPLACE "${_name}" "${_name}_san" item "${item}")
    endif()
    list(APPEND _items "${item}")
  endforeach()
  set(${out} ${_items} PARENT_SCOPE)
endfunction()

# A twin program keeps its original's file name, in a folder `sanitized`
# beside it: programs and tests may look at their own name.
macro(korvane_twin_output target)
  set_target_properties(${target}_san PROPERTIES OUTPUT_NAME ${target}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/sanitized)
endmacro()

# The properties named, copied from <target> to <twin>; link lists name the
# twins of our targets.
function(korvane_twin_copy target twin)
  foreach(prop ${ARGN})
    get_target_property(_value ${target} ${prop})
    if(_value)
      if(prop MATCHES "LINK_LIBRARIES$")
        korvane_twin_names(_value ${_value})
      endif()
      set_property(TARGET ${twin} PROPERTY ${prop} "${_value}")
    endif()
  endforeach()
endfunction()

# korvane_twin(<target> [RELINK]): <target>_san, a library or executable of
# the same sources, options and usage requirements, built and linked
# sanitized and standing on the twins of what <target> stands on. Called in
# the folder that defined <target>, whose source properties (unity
# exclusions) it shares. A RELINK twin (a static library) is <target>'s own
# objects, not compiled again, standing on the twins: for code that reaches
# outside input and the books only through sanitized layers below it. A
# folder sets KORVANE_TWIN_RELINK to make its libraries' twins so.
function(korvane_twin target)
  cmake_parse_arguments(W "RELINK" "" "" ${ARGN})
  korvane_twins_enabled(_on)
  if(NOT _on)
    return()
  endif()
  set(twin ${target}_san)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    add_library(${twin} INTERFACE)
  elseif(W_RELINK OR KORVANE_TWIN_RELINK)
    add_library(${twin} STATIC $<TARGET_OBJECTS:${target}>)
    korvane_twin_copy(${target} ${twin} LINK_LIBRARIES)
  else()
    get_target_property(_src ${target} SOURCES)
    if(_type STREQUAL "EXECUTABLE")
      add_executable(${twin} ${_src})
      korvane_twin_output(${target})
    else()
      add_library(${twin} STATIC ${_src})
    endif()
    korvane_twin_copy(${target} ${twin} INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS UNITY_BUILD
                      UNITY_BUILD_BATCH_SIZE LINK_LIBRARIES)
    target_compile_options(${twin} PRIVATE -O0 -UNDEBUG ${KORVANE_SAN_COMPILE})
    target_link_options(${twin} PRIVATE ${KORVANE_SAN_LINK})
    get_target_property(_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(_pch)
      target_precompile_headers(${twin} REUSE_FROM ${_pch}_san)
    endif()
  endif()
  korvane_twin_copy(${target} ${twin} INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                    INTERFACE_LINK_LIBRARIES)
  if(NOT _type STREQUAL "EXECUTABLE")
    target_link_options(${twin} INTERFACE ${KORVANE_SAN_LINK})
  endif()
endfunction()

# What every test's own code is compiled with, the precompiled headers'
# donor for the tests included. That code is neither optimised nor
# instrumented: that took nearly half of the native build and more than half
# of the sanitized one, while the code under test keeps both in its libraries.
function(korvane_test_code target)
  target_link_libraries(${target} PRIVATE ${KORVANE_GTEST_LIBS} korvane_flags)
  target_include_directories(${target} PRIVATE ${KORVANE_ROOT})
  target_compile_definitions(${target} PRIVATE KORVANE_SOURCE_DIR="${KORVANE_ROOT}")
  if(KORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  endif()
endfunction()

# Precompiled headers: the standard, expected and JSON headers most sources
# include, parsed once for each set of flags (optimised libraries, sanitized
# libraries, the tests' code) by a donor target every target of that set
# reuses.
option(KORVANE_PCH "Precompile the common headers in native builds" ON)
set(KORVANE_PCH_HEADERS <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
    <string_view> <tuple> <utility> <variant> <vector> <tl/expected.hpp> <nlohmann/json.hpp>)

if(KORVANE_PCH AND NOT EMSCRIPTEN AND NOT KORVANE_SANITIZE)
  set(_donor ${CMAKE_BINARY_DIR}/pch/donor.cpp)
  file(CONFIGURE OUTPUT ${_donor} CONTENT "// The precompiled headers' donor: no code of its own.\n")
  add_library(korvane_pch_libs OBJECT ${_donor})
  target_include_directories(korvane_pch_libs PRIVATE ${KORVANE_ROOT})
  target_link_libraries(korvane_pch_libs PRIVATE korvane_thirdparty_headers korvane_flags)
  target_precompile_headers(korvane_pch_libs PRIVATE ${KORVANE_PCH_HEADERS})
  korvane_twin(korvane_pch_libs)
  if(TARGET korvane_pch_libs_san)
    target_precompile_headers(korvane_pch_libs_san PRIVATE ${KORVANE_PCH_HEADERS})
  endif()
  if(KORVANE_TESTS)
    add_library(korvane_pch_tests OBJECT ${_donor})
    korvane_test_code(korvane_pch_tests)
    target_link_libraries(korvane_pch_tests PRIVATE korvane_thirdparty_headers)
    target_precompile_headers(korvane_pch_tests PRIVATE ${KORVANE_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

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
    # The WebAssembly libraries stay one object per file: they are the
    # counter module's code, optimised as they always were.
    if(NOT EMSCRIPTEN)
      korvane_unity(korvane_${name} ${M_SEPARATE})
    endif()
    if(TARGET korvane_pch_libs)
      target_precompile_headers(korvane_${name} REUSE_FROM korvane_pch_libs)
    endif()
  else()
    target_include_directories(korvane_${name} INTERFACE ${KORVANE_ROOT})
    target_link_libraries(korvane_${name} INTERFACE korvane_thirdparty_headers ${M_DEPS} ${M_PUBLIC_LIBS})
  endif()
  korvane_twin(korvane_${name})
endfunction()

# korvane_test(<name> LABELS <labels>... SOURCES <globs>... LIBS <targets>... [SEPARATE <files>...] [NO_TWIN] [NO_PCH])
#   One GoogleTest executable registered as one CTest test. In the WebAssembly
#   build it runs under Node (the cross-compiling emulator). SEPARATE names
#   sources (relative to the calling folder) kept out of the unity sources.
#   With sanitized twins (and without NO_TWIN) the same objects are linked a
#   second time as <name>_san, a test labelled `sanitized` as well. NO_PCH
#   leaves out the precompiled headers (for flags of their own, such as GTK's).
function(korvane_test name)
  cmake_parse_arguments(T "NO_TWIN;NO_PCH" "" "LABELS;SOURCES;LIBS;SEPARATE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${T_SOURCES})
  if(NOT _src)
    return()
  endif()
  # The objects take the libraries' usage requirements (headers, definitions)
  # without linking them; each executable links its own flavour.
  add_library(${name}_code OBJECT ${_src})
  target_link_libraries(${name}_code PRIVATE ${T_LIBS})
  korvane_test_code(${name}_code)
  list(TRANSFORM T_SEPARATE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  korvane_unity(${name}_code ${T_SEPARATE})
  if(TARGET korvane_pch_tests AND NOT T_NO_PCH)
    target_precompile_headers(${name}_code REUSE_FROM korvane_pch_tests)
  endif()
  add_executable(${name} $<TARGET_OBJECTS:${name}_code>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${KORVANE_GTEST_LIBS})
  if(EMSCRIPTEN)
    # Linked without Binaryen's whole-program passes (-O1 after the build
    # type's -O3): the library objects are the module's own, optimised as it
    # is, and those passes took longer than the test's run.
    target_link_options(${name} PRIVATE -sEXIT_RUNTIME=1 -sNODERAWFS=1 -O1)
    add_test(NAME ${name} COMMAND node --no-experimental-fetch $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # CTest starts the costliest tests first; a fresh build tree has no timings
  # of its own yet, so the long ones are named in KORVANE_TEST_COST_<name>
  # (tests/CMakeLists.txt) and a sanitized twin counts twice its original.
  set(_cost 1)
  if(DEFINED KORVANE_TEST_COST_${name})
    set(_cost ${KORVANE_TEST_COST_${name}})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" COST ${_cost})

  korvane_twins_enabled(_twins)
  if(_twins AND NOT T_NO_TWIN)
    korvane_twin_names(_libs ${T_LIBS})
    add_executable(${name}_san $<TARGET_OBJECTS:${name}_code>)
    korvane_twin_output(${name})
    target_link_libraries(${name}_san PRIVATE ${_libs} ${KORVANE_GTEST_LIBS})
    add_test(NAME ${name}_san COMMAND ${name}_san)
    math(EXPR _cost "2 * ${_cost}")
    set_tests_properties(${name}_san PROPERTIES LABELS "${T_LABELS};sanitized" COST ${_cost})
  endif()
endfunction()
