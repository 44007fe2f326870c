/*
 * Works out how much of a new amount lies above the customer's limit and whether that part needs
 * approval.
 */
#include "domain/receivables/credit.hpp"

namespace receivables {
namespace {
__extension__ typedef __int128 i128;
}  // namespace

tl::expected<CreditCheck, CreditError> check_credit(const CreditTerms& terms, const kernel::money::Money& balance,
                                                    const kernel::money::Money& amount, bool approved) {
  if (amount.minor <= 0) return tl::unexpected(CreditError::amount_not_positive);
  if (!(amount.currency == balance.currency)) return tl::unexpected(CreditError::currency);
  // Stays 0 for cash_only, so only a balance in the customer's favour can cover the amount.
  std::int64_t limit = 0;
  switch (terms.kind) {
    case CreditTerms::Kind::cash_only:
      break;
    case CreditTerms::Kind::limit:
      if (!terms.limit || !(terms.limit->currency == amount.currency)) return tl::unexpected(CreditError::currency);
      if (terms.limit->minor < 0) return tl::unexpected(CreditError::negative_limit);
      limit = terms.limit->minor;
      break;
    case CreditTerms::Kind::unlimited:
      return CreditCheck{{0, amount.currency}, false, false};
  }
  // Summed in 128 bits, as two 64-bit values can overflow. Balance 900 + amount 300 - limit 1000
  // gives 200 over; with a balance of 1500 the 800 is cut to the amount, 300.
  i128 over = static_cast<i128>(balance.minor) + amount.minor - limit;
  if (over < 0) over = 0;
  if (over > amount.minor) over = amount.minor;
  const kernel::money::Money over_limit{static_cast<std::int64_t>(over), amount.currency};
  return CreditCheck{over_limit, over != 0 && !approved, terms.kind == CreditTerms::Kind::cash_only};
}

}  // namespace receivables
