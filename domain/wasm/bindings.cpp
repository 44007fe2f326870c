// JavaScript bindings of the counter module. The counter session and
// settlement are bound here as they arrive.
#include <emscripten/bind.h>

EMSCRIPTEN_BINDINGS(korvane_counter) {}
