/*
 * Checks a product's packaging levels once, in make, and converts counts with them afterwards. The
 * constructor is private, so to_base can rely on a first level worth one base unit, distinct codes
 * and rising sizes. Quantities are in thousandths, so 1000 stands for one unit.
 */
#include "domain/inventory/packaging.hpp"

#include <utility>

namespace inventory {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxLevelCodeLength) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

tl::expected<Packaging, PackagingError> Packaging::make(std::vector<Level> levels, bool decimal) {
  using E = PackagingError;
  if (levels.size() > kMaxLevels) return tl::unexpected(E::too_many_levels);
  if (levels.empty() || levels.front().per.milli != 1000) return tl::unexpected(E::no_base);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Level& level = levels[i];
    if (!is_valid_code(level.code)) return tl::unexpected(E::bad_code);
    // Only earlier levels are compared, which covers each pair once; at most eight levels keep
    // this cheap.
    for (std::size_t j = 0; j < i; ++j)
      if (equal_ignoring_case(levels[j].code, level.code)) return tl::unexpected(E::repeated_code);
    if (i > 0 && level.per <= levels[i - 1].per) return tl::unexpected(E::not_increasing);
    if (!decimal && level.per.milli % 1000 != 0) return tl::unexpected(E::fractional_per);
  }
  return Packaging(std::move(levels), decimal);
}

tl::expected<kernel::Qty, ToBaseError> Packaging::to_base(std::string_view level_code, kernel::Qty count) const {
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    // The case must match here: "box" does not find "BOX", though make would refuse the two side
    // by side.
    if (levels_[i].code != level_code) continue;
    const bool whole = count.milli % 1000 == 0;
    if (i == 0) {
      if (!whole && !decimal_) return tl::unexpected(ToBaseError::fractional);
      return count;
    }
    if (!whole) return tl::unexpected(ToBaseError::fractional);
    std::int64_t base;
    // The count is brought back to whole units first, or the thousandths would be multiplied
    // twice: 3 cartons of 12 give 3000 / 1000 * 12000 = 36000, which is 36 base units.
    if (__builtin_mul_overflow(count.milli / 1000, levels_[i].per.milli, &base))
      return tl::unexpected(ToBaseError::overflow);
    return kernel::Qty{base};
  }
  return tl::unexpected(ToBaseError::unknown_level);
}

}  // namespace inventory
