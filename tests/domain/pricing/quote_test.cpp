/*
 * Runs pricing::quote on small documents and compares the outcome as one line of text. The show
 * helper renders either the totals with their per-rate parts or the error with its position, so a
 * single string pins the amounts, the rate order and the check that fired first. Separate tests
 * look at the parts carried by each line, at the limits on pack and line count, and at
 * above_limit, which takes the lines of a finished quote.
 */
#include "domain/pricing/quote.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/domain/pricing/pricing_fixture.hpp"

using kernel::money::Rounding;
using pricing::Discount;
using pricing::QuoteError;
using pricing::QuoteFault;
using pricing::TaxBasis;
using namespace pricing_fixture;

namespace {

std::string show(const tl::expected<pricing::Quote, QuoteError>& q) {
  if (!q) {
    const auto& e = q.error();
    return "E" + std::to_string(static_cast<int>(e.code)) + "/" + std::to_string(e.sub) + "@" + std::to_string(e.line);
  }
  std::string s = "net " + q->net.to_decimal_string() + " tax " + q->tax.to_decimal_string() + " total " +
                  q->total.to_decimal_string();
  for (const auto& r : q->rates) s += " | " + r.code + " " + r.base.to_decimal_string() + " " + r.tax.to_decimal_string();
  return s;
}

}  // namespace

TEST(Quote, RoundingPerLineAgainstPerRateTotal) {
  // Three lines of net 0.02 at 19 %: 0.0038 per line rounds to 0, 0.0114 on the total to 0.01.
  const std::vector<pricing::LineInput> lines(3, line("TVA19", 1000, 2));
  const auto per_line = pricing::quote(algeria(TaxBasis::per_line), lines);
  const auto per_total = pricing::quote(algeria(TaxBasis::per_rate_total), lines);
  EXPECT_EQ(show(per_line), "net 0.06 tax 0.00 total 0.06 | TVA19 0.06 0.00");
  EXPECT_EQ(show(per_total), "net 0.06 tax 0.01 total 0.07 | TVA19 0.06 0.01");
  // Stops the test before either quote is dereferenced if one of them failed.
  ASSERT_TRUE(per_line && per_total);
  EXPECT_EQ(per_line->lines[0].tax, da(0));
  // With VAT taken on the rate total no single line has a VAT amount, so the field stays empty
  // instead of holding zero.
  EXPECT_FALSE(per_total->lines[0].tax);
}

TEST(Quote, Table) {
  struct Row {
    const char* name;
    std::vector<pricing::LineInput> lines;
    TaxBasis basis;
    Rounding line_rounding;
    std::string expect;
  };
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  auto in_eur = line("TVA19", 1000, 100);
  in_eur.unit = {100, eur};
  auto negative_in_eur = in_eur;
  // Wrong in both currency and sign, so a row can show which of the two is reported.
  negative_in_eur.unit.minor = -1;
  const auto H = Rounding::half_away_from_zero;
  // Exact rounding refuses any remainder. Half a unit at 0.01, and 50 % off 0.01, both come to
  // 0.005 and fail on the line with sub-code 4.
  const auto X = Rounding::exact;
  const auto T = TaxBasis::per_rate_total;
  const auto L = TaxBasis::per_line;
  // kMax / 2 + 1 is 2^62 and fits twice as a base of its own, but the sum of two is 2^63, one past
  // the maximum. That separates an overflow of the net across rates from an overflow inside one
  // rate.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // In the pack order row, 1.5 x 10.00 gives 15.00 with VAT 2.85, and 2 x 5.00 gives 10.00 exempt.
  // TVA19 prints first although its line comes second, and the unused TVA9 is left out. The
  // failing rows pin precedence: VAT code before count, currency before sign, and an earlier line
  // before a later one. A fixed discount may equal the gross but not exceed it, nor be negative or
  // in another currency.
  const Row rows[] = {
      {"empty", {}, T, H, "net 0.00 tax 0.00 total 0.00"},
      {"rates in pack order, unused skipped",
       {line("EXO", 2000, 500), line("TVA19", 1500, 1000)}, T, H,
       "net 25.00 tax 2.85 total 27.85 | TVA19 15.00 2.85 | EXO 10.00 0.00"},
      {"percent discount", {line("TVA9", 3000, 333, Discount::percent(1000))}, L, H,
       "net 8.99 tax 0.81 total 9.80 | TVA9 8.99 0.81"},  // gross 9.99, off 1.00 (0.999 rounded)
      {"percent 10000 leaves 0", {line("TVA19", 1000, 5000, Discount::percent(10000))}, T, H,
       "net 0.00 tax 0.00 total 0.00 | TVA19 0.00 0.00"},
      {"percent 10001", {line("TVA19", 1000, 5000), line("TVA19", 1000, 5000, Discount::percent(10001))}, T, H,
       "E6/0@1"},
      {"amount equal to gross", {line("TVA19", 2000, 5000, Discount::amount_off(da(10000)))}, T, H,
       "net 0.00 tax 0.00 total 0.00 | TVA19 0.00 0.00"},
      {"amount above gross", {line("TVA19", 2000, 5000, Discount::amount_off(da(10001)))}, T, H, "E6/0@0"},
      {"negative amount", {line("TVA19", 2000, 5000, Discount::amount_off(da(-1)))}, T, H, "E6/0@0"},
      {"amount in another currency", {line("TVA19", 2000, 5000, Discount::amount_off({1, eur}))}, T, H, "E6/0@0"},
      {"exact rounding, inexact gross", {line("TVA19", 500, 1)}, T, X, "E7/4@0"},
      {"exact rounding, inexact percent", {line("TVA19", 1000, 1, Discount::percent(5000))}, T, X, "E7/4@0"},
      {"vat code case differs", {line("tva19", 1000, 100)}, T, H, "E2/0@0"},
      {"count 0", {line("TVA19", 1000, 100), line("TVA19", 0, 100)}, T, H, "E3/0@1"},
      {"vat before count", {line("XX", 0, -1)}, T, H, "E2/0@0"},
      {"currency before sign", {negative_in_eur}, T, H, "E5/0@0"},
      {"negative unit", {line("TVA19", 1000, -1)}, T, H, "E4/0@0"},
      {"gross overflow", {line("TVA19", 2000, kMax)}, T, H, "E7/3@0"},
      {"first failing line decides", {line("TVA19", 0, 1), line("XX", 1000, 1)}, T, H, "E3/0@0"},
      {"rate base overflow", {line("TVA19", 1000, kMax), line("TVA19", 1000, 1)}, T, H, "E9/0@0"},
      {"net overflow across rates", {line("TVA19", 1000, kMax / 2 + 1), line("EXO", 1000, kMax / 2 + 1)}, T, H,
       "E9/0@0"},
  };
  for (const auto& r : rows) {
    auto pack = algeria(r.basis, r.line_rounding);
    EXPECT_EQ(show(pricing::quote(pack, r.lines)), r.expect) << r.name;
  }
}

TEST(Quote, CheckOrderOfTotals) {
  // A rate of 100 % on the maximal base: its VAT fits, the grand total does not.
  auto pack = algeria();
  // 10000 basis points is 100 %, so VAT equals the net. At kMax both fit on their own and the sum
  // of the two overflows.
  pack.vat.push_back({"ALL", 10000});
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(show(pricing::quote(pack, {line("ALL", 1000, kMax)})), "E9/0@0");
  // Per line, a line's VAT that fails is a line failure (7), not a rate failure (8).
  pack.tax_basis = TaxBasis::per_line;
  // 19 % of one minor unit is 0.19, which exact rounding cannot represent, so the VAT step is the
  // one that fails.
  pack.tax_rounding = Rounding::exact;
  EXPECT_EQ(show(pricing::quote(pack, {line("TVA19", 1000, 1)})), "E7/4@0");
  // Per rate total, the same is a rate failure without a line.
  pack.tax_basis = TaxBasis::per_rate_total;
  EXPECT_EQ(show(pricing::quote(pack, {line("TVA9", 1000, 100), line("TVA19", 1000, 1)})), "E8/4@0");
  // Rates are finished in pack order: the first rate's VAT failure (8) comes before a
  // later rate's base overflow (9).
  EXPECT_EQ(show(pricing::quote(pack, {line("TVA9", 1000, kMax), line("TVA9", 1000, 1), line("TVA19", 1000, 1)})),
            "E8/4@0");
  // 19 % of 100 is exactly 19, so TVA19 now passes and the TVA9 base, one past the maximum,
  // becomes the reported failure.
  EXPECT_EQ(show(pricing::quote(pack, {line("TVA9", 1000, kMax), line("TVA9", 1000, 1), line("TVA19", 1000, 100)})),
            "E9/0@0");
}

TEST(Quote, PackAndLineLimits) {
  auto bad = algeria();
  // Differs from "TVA19" by case alone. The pack rejects that as a clash, even though a line's VAT
  // code has to match the case exactly.
  bad.vat.push_back({"tva19", 1900});
  EXPECT_EQ(show(pricing::quote(bad, {line("TVA19", 1000, 100)})), "E0/4@0");
  // Exactly 1000 lines are accepted; the line added below makes 1001 and trips the limit.
  std::vector<pricing::LineInput> lines(1000, line("TVA19", 1000, 100));
  EXPECT_TRUE(pricing::quote(algeria(), lines));
  lines.push_back(line("TVA19", 0, -5));  // the limit is checked before any line
  EXPECT_EQ(show(pricing::quote(algeria(), lines)), "E1/0@0");
  // The repeated VAT code is still in this pack, so the sub-code 0 also shows that the version is
  // tested before the codes.
  bad.version = 0;  // the pack is checked before the limit
  EXPECT_EQ(show(pricing::quote(bad, lines)), "E0/0@0");
}

TEST(Quote, LinesCarryTheirParts) {
  // 2.5 x 10.00 is 25.00, less 5.00 leaves 20.00, and 19 % of that is 3.80.
  const auto q = pricing::quote(algeria(TaxBasis::per_line),
                                {line("TVA19", 2500, 1000, Discount::amount_off(da(500))), line("EXO", 1000, 100)});
  ASSERT_TRUE(q);
  const auto& l = q->lines[0];
  EXPECT_EQ(l.gross, da(2500));
  EXPECT_EQ(l.discount_amount, da(500));
  EXPECT_EQ(l.net, da(2000));
  EXPECT_EQ(l.tax, da(380));
  EXPECT_EQ(l.vat, "TVA19");
  EXPECT_EQ(l.bps, 1900u);
  EXPECT_EQ(l.discount, Discount::amount_off(da(500)));
  // A line without a discount carries a zero amount, not an empty one.
  EXPECT_EQ(q->lines[1].discount_amount, da(0));
}

TEST(AboveLimit, Table) {
  // The lines sit on both sides of a 10 % limit. A percentage of 1000 is exactly 10 % and 1001 is
  // just above; 100.00 off 999.00 is about 10.01 %, while 100.00 off 1000.00 is exactly 10 %. The
  // last two have no discount, one of them with a gross of zero, where a ratio would have no
  // meaning.
  const auto q = pricing::quote(algeria(), {
                                               line("TVA19", 1000, 10000, Discount::percent(1000)),
                                               line("TVA19", 1000, 10000, Discount::percent(1001)),
                                               line("TVA19", 1000, 99900, Discount::amount_off(da(10000))),
                                               line("TVA19", 1000, 100000, Discount::amount_off(da(10000))),
                                               line("TVA19", 1000, 10000),
                                               line("TVA19", 1000, 0, Discount::amount_off(da(0))),
                                           });
  ASSERT_TRUE(q);
  // The result holds line indexes in ascending order, and a discount equal to the limit is not
  // above it.
  EXPECT_EQ(pricing::above_limit(q->lines, 1000), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(pricing::above_limit(q->lines, 0), (std::vector<std::size_t>{0, 1, 2, 3}));
  // The largest 32-bit limit has to act as a huge one; a comparison that wrapped round could flag
  // lines here.
  EXPECT_TRUE(pricing::above_limit(q->lines, std::numeric_limits<std::uint32_t>::max()).empty());
}
