#pragma once
// Short free texts (movement reasons, notes, return reasons) in one clean form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

constexpr std::size_t kCleanTextMaxScalars = 120;

// Outer White_Space removed, cut to 120 scalar values, trailing White_Space
// removed again after the cut. None when nothing is left or the bytes are not
// valid UTF-8. Inner white space is kept as typed.
std::optional<std::string> clean_text(std::string_view text);

}  // namespace kernel
