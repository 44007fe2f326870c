#pragma once
// Named fixtures a scenario file sets up with a "seed <name>" step: books
// content that no command of the scenario is about, written straight through
// the store, or settings that only a restart could change.

#include <string>
#include <string_view>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {

// Runs the seed over the placed state; the failure names what went wrong.
::testing::AssertionResult run_seed(Hub& hub, std::string_view name);

}  // namespace korvane_test
