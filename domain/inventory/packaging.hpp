#pragma once
// Packaging levels of a product (piece, pack, carton...) and the conversion of
// a count typed in a level to base units, in which all stock is kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/qty.hpp"

namespace inventory {

struct Level {
  std::string code;  // 1 to 24 of A-Z a-z 0-9 - _; unique ignoring ASCII case
  kernel::Qty per;   // base units held by one unit of this level (1000 = one)
};

enum class PackagingError : std::uint8_t {
  no_base = 0,         // no level, or the first level's per is not 1000
  not_increasing = 1,  // a per not above the previous level's
  fractional_per = 2,  // a per that is not whole while decimal is clear
  repeated_code = 3,   // two codes equal ignoring case
  bad_code = 4,        // code empty, over 24 characters or with another character
  too_many_levels = 5, // more than 8 levels
};

enum class ToBaseError : std::uint8_t {
  unknown_level = 0,  // no level with this exact code
  fractional = 1,     // a fractional count where only whole counts are allowed
  overflow = 2,
};

constexpr std::size_t kMaxLevels = 8;
constexpr std::size_t kMaxLevelCodeLength = 24;

// True for 1 to 24 characters of A-Z a-z 0-9 "-" "_" (level and VAT codes).
bool is_valid_code(std::string_view code);
// ASCII case-insensitive equality.
bool equal_ignoring_case(std::string_view a, std::string_view b);

class Packaging {
 public:
  // Checks the levels in order; the first failure decides the error. The
  // levels are kept as given.
  static tl::expected<Packaging, PackagingError> make(std::vector<Level> levels, bool decimal);

  // A count in the level with exactly this code, in base units.
  tl::expected<kernel::Qty, ToBaseError> to_base(std::string_view level_code, kernel::Qty count) const;

  const std::vector<Level>& levels() const { return levels_; }
  bool decimal() const { return decimal_; }  // base counts and pers may have fractions

 private:
  Packaging(std::vector<Level> levels, bool decimal) : levels_(std::move(levels)), decimal_(decimal) {}
  std::vector<Level> levels_;
  bool decimal_;
};

}  // namespace inventory
