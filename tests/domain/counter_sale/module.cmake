# The Node test of the counter module: the page's bindings built once more
# for Node (the page's own build is for the web only), run over the same
# scenario files as the native test.
if(EMSCRIPTEN AND TARGET korvane_counter_wasm)
  add_executable(counter_node ${KORVANE_ROOT}/domain/wasm/bindings.cpp)
  target_link_libraries(counter_node PRIVATE korvane::domain korvane_flags)
  target_include_directories(counter_node PRIVATE ${KORVANE_ROOT})
  set_target_properties(counter_node PROPERTIES OUTPUT_NAME counter-node SUFFIX .cjs)
  target_link_options(counter_node PRIVATE
    --bind -sMODULARIZE=1 -sEXPORT_NAME=createCounterModule
    -sDYNAMIC_EXECUTION=0 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -fwasm-exceptions)
  add_test(NAME counter_module
           COMMAND node --no-experimental-fetch ${CMAKE_CURRENT_LIST_DIR}/module_test.mjs
                   $<TARGET_FILE:counter_node> ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(counter_module PROPERTIES LABELS "counter;daily")
endif()
