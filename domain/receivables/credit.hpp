#pragma once
// The credit check of an amount put on a customer's account.

#include <cstdint>
#include <optional>

#include <tl/expected.hpp>

#include "domain/kernel/money.hpp"

namespace receivables {

struct CreditTerms {
  enum class Kind : std::uint8_t { cash_only = 0, limit = 1, unlimited = 2 };

  Kind kind = Kind::cash_only;
  std::optional<kernel::money::Money> limit;  // set for `limit` only

  static CreditTerms cash_only() { return {}; }
  static CreditTerms limited(kernel::money::Money m) { return {Kind::limit, m}; }
  static CreditTerms unlimited() { return {Kind::unlimited, std::nullopt}; }
};

struct CreditCheck {
  kernel::money::Money over_limit;  // part of the amount above the limit, 0..amount
  bool needs_approval;
  bool cash_only;  // the terms were cash_only
};

enum class CreditError : std::uint8_t {
  amount_not_positive = 0,
  negative_limit = 1,
  currency = 2,  // the amount, balance and limit are not all in one currency
};

// `balance` is the account's current balance, positive when the customer owes.
tl::expected<CreditCheck, CreditError> check_credit(const CreditTerms& terms, const kernel::money::Money& balance,
                                                    const kernel::money::Money& amount, bool approved);

}  // namespace receivables
