/*
 * Checks which lists of packaging levels are accepted, which error the others get, and how a count
 * at one level becomes a base quantity. Quantities are in thousandths, so a pack of twelve is
 * written 12000. Both tests walk a table of rows, and the conversion test builds its packagings
 * through the make() that the first test checks.
 */
#include "domain/inventory/packaging.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using inventory::Level;
using inventory::Packaging;
using inventory::PackagingError;
using inventory::ToBaseError;
using kernel::Qty;

namespace {

// Keeps the order of the list, which matters because the first level is the base.
std::vector<Level> levels(std::initializer_list<std::pair<const char*, std::int64_t>> spec) {
  std::vector<Level> out;
  for (const auto& [code, per] : spec) out.push_back(Level{code, Qty{per}});
  return out;
}

}  // namespace

TEST(Packaging, MakeChecksInOrder) {
  struct Row {
    const char* name;
    std::vector<Level> levels;
    bool decimal;
    std::optional<PackagingError> error;
  };
  std::vector<Level> nine = levels({{"pc", 1000}});
  // Sizes rise from 2000 to 9000 in whole units, so the number of levels is the only fault in this
  // list.
  for (int k = 1; k < 9; ++k) nine.push_back(Level{"l" + std::to_string(k), Qty{1000 * (k + 1)}});
  std::vector<Level> nine_bad = nine;
  // A second fault, to show that the level count is checked before the base.
  nine_bad[0].per = Qty{500};
  const std::string code24(24, 'a'), code25(25, 'a');
  // Codes that differ only in letter case count as repeated. A pack of 12500 is 12.5 pieces and
  // needs the decimal flag, but the base must be 1000 even with it.
  const Row rows[] = {
      {"piece pack carton", levels({{"pc", 1000}, {"pack", 12000}, {"carton", 120000}}), false, std::nullopt},
      {"pack of 12.5 whole", levels({{"pc", 1000}, {"pack", 12500}, {"carton", 120000}}), false,
       PackagingError::fractional_per},
      {"pack of 12.5 decimal", levels({{"pc", 1000}, {"pack", 12500}, {"carton", 120000}}), true, std::nullopt},
      {"PC and pc", levels({{"PC", 1000}, {"pc", 12000}}), false, PackagingError::repeated_code},
      {"nine levels", nine, false, PackagingError::too_many_levels},
      {"nine levels beat a bad base", nine_bad, false, PackagingError::too_many_levels},
      {"eight levels", std::vector<Level>(nine.begin(), nine.begin() + 8), false, std::nullopt},
      {"no level", {}, false, PackagingError::no_base},
      {"base of 500", levels({{"pc", 500}}), true, PackagingError::no_base},
      {"code of 25", levels({{code25.c_str(), 1000}}), false, PackagingError::bad_code},
      {"code of 24", levels({{code24.c_str(), 1000}}), false, std::nullopt},
      {"empty code", levels({{"", 1000}}), false, PackagingError::bad_code},
      {"space in code", levels({{"pc", 1000}, {"big box", 2000}}), false, PackagingError::bad_code},
      {"dash and underscore", levels({{"p-c_1", 1000}}), false, std::nullopt},
      {"equal pers", levels({{"pc", 1000}, {"duo", 1000}}), false, PackagingError::not_increasing},
      {"decreasing", levels({{"pc", 1000}, {"pack", 12000}, {"box", 6000}}), false, PackagingError::not_increasing},
      // Per level, the code is checked before the order and the order before wholeness.
      {"bad code before order", levels({{"pc", 1000}, {"b x", 500}}), false, PackagingError::bad_code},
      {"repeat before order", levels({{"pc", 1000}, {"PC", 500}}), false, PackagingError::repeated_code},
      {"order before wholeness", levels({{"pc", 1000}, {"half", 500}}), false, PackagingError::not_increasing},
  };
  for (const auto& r : rows) {
    const auto p = Packaging::make(r.levels, r.decimal);
    EXPECT_EQ(p ? std::nullopt : std::optional(p.error()), r.error) << r.name;
  }
}

TEST(Packaging, ToBase) {
  const auto whole = *Packaging::make(levels({{"pc", 1000}, {"carton", 12000}}), false);
  const auto by_weight = *Packaging::make(levels({{"kg", 1000}, {"sack", 25000}}), true);
  // Close to the 64-bit top of about 9.22e18, so one pallet fits and two overflow.
  const auto huge = *Packaging::make(levels({{"pc", 1000}, {"pallet", 9000000000000000000}}), false);
  struct Row {
    const Packaging* p;
    const char* level;
    std::int64_t count;
    std::optional<std::int64_t> base;
    std::optional<ToBaseError> error;
  };
  // The base quantity is count times size over 1000: 2000 x 12000 / 1000 = 24000. One and a half
  // cartons are refused although they make 18 whole pieces; a fraction passes only at the base
  // level of a decimal packaging. One huge pallet passes although the raw product, 9e21, exceeds
  // 64 bits.
  const Row rows[] = {
      {&whole, "carton", 2000, 24000, std::nullopt},
      {&whole, "carton", 1500, std::nullopt, ToBaseError::fractional},
      {&whole, "pc", 3000, 3000, std::nullopt},
      {&whole, "pc", 1500, std::nullopt, ToBaseError::fractional},
      {&whole, "PC", 1000, std::nullopt, ToBaseError::unknown_level},
      {&by_weight, "kg", 1500, 1500, std::nullopt},
      {&by_weight, "sack", 1500, std::nullopt, ToBaseError::fractional},
      {&by_weight, "sack", -2000, -50000, std::nullopt},
      {&huge, "pallet", 2000, std::nullopt, ToBaseError::overflow},
      {&huge, "pallet", 1000, 9000000000000000000, std::nullopt},
  };
  for (const auto& r : rows) {
    const auto got = r.p->to_base(r.level, Qty{r.count});
    EXPECT_EQ(got ? std::optional(got->milli) : std::nullopt, r.base) << r.level << " " << r.count;
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error()), r.error) << r.level << " " << r.count;
  }
}
