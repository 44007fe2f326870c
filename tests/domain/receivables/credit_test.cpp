/*
 * Checks check_credit by table: credit terms, current balance, new amount and approval go in, and
 * the decision or error is compared as one short text. The rows cover limited, cash-only and
 * unlimited terms, the order of the input checks, and balances at the ends of the 64-bit range.
 */
#include "domain/receivables/credit.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using kernel::money::Money;
using receivables::CreditError;
using receivables::CreditTerms;

namespace {
kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }
Money da(std::int64_t minor) { return {minor, dzd()}; }
}  // namespace

TEST(CheckCredit, Table) {
  struct Row {
    const char* name;
    CreditTerms terms;
    std::int64_t balance, amount;
    bool approved;
    // "20000 1 0" means 200.00 over the limit, approval needed, not cash only.
    std::string expect;  // "over approval cash_only" or E<code>
  };
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The excess is capped at the new amount. 4700.00 + 500.00 against 5000.00 is 200.00 over, but
  // from a balance of 9000.00 the excess is the whole 500.00, not the older debt. Approval clears
  // the need for it and leaves the excess reported. The extreme rows require a result where a
  // plain sum would overflow. With both amount and limit negative, the amount error comes first.
  const Row rows[] = {
      {"within limit", CreditTerms::limited(da(500000)), 100000, 30000, false, "0 0 0"},
      {"200 over", CreditTerms::limited(da(500000)), 470000, 50000, false, "20000 1 0"},
      {"200 over approved", CreditTerms::limited(da(500000)), 470000, 50000, true, "20000 0 0"},
      {"already over", CreditTerms::limited(da(500000)), 900000, 50000, false, "50000 1 0"},
      {"customer in credit", CreditTerms::limited(da(0)), -100000, 50000, false, "0 0 0"},
      {"cash only", CreditTerms::cash_only(), 0, 30000, false, "30000 1 1"},
      {"cash only approved", CreditTerms::cash_only(), 0, 30000, true, "30000 0 1"},
      {"unlimited", CreditTerms::unlimited(), kMax, kMax, false, "0 0 0"},
      {"extreme balance", CreditTerms::limited(da(0)), kMax, kMax, false, std::to_string(kMax) + " 1 0"},
      {"extreme negative balance", CreditTerms::limited(da(kMax)), kMin, 1, false, "0 0 0"},
      {"amount 0", CreditTerms::unlimited(), 0, 0, false, "E0"},
      {"negative amount", CreditTerms::limited(da(-1)), 0, -5, false, "E0"},
      {"negative limit", CreditTerms::limited(da(-1)), 0, 5, false, "E1"},
      {"limit in other currency", CreditTerms::limited(Money{100, eur}), 0, 5, false, "E2"},
      {"currency before sign", CreditTerms::limited(Money{-100, eur}), 0, 5, false, "E2"},
  };
  for (const auto& r : rows) {
    const auto got = receivables::check_credit(r.terms, da(r.balance), da(r.amount), r.approved);
    // The two flags print as 0 or 1, and error() is read just when there is no result.
    const std::string text = got ? std::to_string(got->over_limit.minor) + " " + std::to_string(got->needs_approval) +
                                       " " + std::to_string(got->cash_only)
                                 : "E" + std::to_string(static_cast<int>(got.error()));
    EXPECT_EQ(text, r.expect) << r.name;
  }
  // A balance in another currency is refused even when it is zero and the terms set no limit.
  EXPECT_EQ(receivables::check_credit(CreditTerms::unlimited(), Money{0, eur}, da(5), false).error(),
            CreditError::currency);
}
