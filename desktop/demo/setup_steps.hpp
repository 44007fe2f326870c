#pragma once
// The demo books' part of start-up: the rebuild a demo reset asked for, and
// the opening stock of demo books.

#include "desktop/startup/setup.hpp"

namespace desktop::demo {

// Fills the demo call points of `steps`; the others are left as they are.
void add_setup_steps(SetupSteps& steps);

}  // namespace desktop::demo
