#pragma once
// The books' ceilings (domain/kernel/ceiling.hpp) under the names the command
// bodies use. Bodies refuse a larger amount or quantity with the field's own
// word before the store would.

#include "domain/kernel/ceiling.hpp"

namespace desktop {

using kernel::kQtyCeilingMilli;
using kernel::line_within_ceiling;
using kernel::within_ceiling;

}  // namespace desktop
