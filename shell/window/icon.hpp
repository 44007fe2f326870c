#pragma once
// The window's icon, a PNG compiled in at build time.
#include <cstdint>
#include <span>

namespace shell {
std::span<const uint8_t> icon_png();
}
