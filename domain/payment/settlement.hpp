#pragma once
// Settling a sale's tenders: cash kept, change, stamp duty on the cash part,
// and the on-account part checked against the customer's credit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/card.hpp"
#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "domain/receivables/credit.hpp"

namespace payment {

struct Cash {
  friend bool operator==(const Cash&, const Cash&) = default;
};
struct Cheque {
  std::string number;
  std::string bank;
  kernel::day::Day due;
  friend bool operator==(const Cheque&, const Cheque&) = default;
};
struct Transfer {
  std::string reference;
  friend bool operator==(const Transfer&, const Transfer&) = default;
};
struct Card {
  kernel::card::CardNetwork network;
  std::string reference;
  friend bool operator==(const Card&, const Card&) = default;
};
struct OnAccount {
  friend bool operator==(const OnAccount&, const OnAccount&) = default;
};

// Alternatives in code order: cash 0, cheque 1, transfer 2, card 3, on account 4.
using TenderKind = std::variant<Cash, Cheque, Transfer, Card, OnAccount>;

struct Tender {
  kernel::money::Money amount;
  TenderKind kind;
};

struct StampRule {
  kernel::money::Money threshold;           // no stamp on a base below it
  std::uint32_t bps;                        // rate in basis points, at most 10000
  std::optional<kernel::money::Money> min;  // raise a smaller stamp to this
  std::optional<kernel::money::Money> max;  // lower a larger stamp to this
  std::uint32_t reserved;                   // must not be 0; no other meaning
  bool on_total;                            // duty on the whole amount due, not its cash part
  kernel::money::Rounding rounding;
};

struct Settlement {
  kernel::money::Money total_due;   // due + stamp
  kernel::money::Money stamp;
  kernel::money::Money cash_kept;   // cash part of the due plus the stamp
  kernel::money::Money change;
  kernel::money::Money on_account;  // 0 when none
  kernel::money::Money over_limit;  // from the credit check; 0 when nothing on account
  bool needs_approval;
  bool cash_only;
};

enum class PayErrorKind : std::uint8_t {
  Amount = 0,
  Currency = 1,
  Cheque = 2,
  Card = 3,
  OnAccountTwice = 4,
  NonCashOver = 5,
  OverAllocated = 6,
  ChangeWithCredit = 7,
  Short = 8,
  StampRule = 9,
  Credit = 10,
  Overflow = 11,
};

// "Amount", "OnAccountTwice"...
std::string_view name(PayErrorKind kind);

struct PayError {
  PayErrorKind kind;
  std::optional<kernel::money::Money> missing;  // Short only: the amount still to pay

  friend bool operator==(const PayError&, const PayError&) = default;
};

struct CreditContext {
  receivables::CreditTerms terms;
  kernel::money::Money balance;  // positive when the customer owes
  bool approved;
};

// The stamp (in the due's currency) on cash part `cash` of the amount `due`;
// 0 without a rule. Fails with StampRule or Overflow only.
tl::expected<kernel::money::Money, PayError> stamp_for(const kernel::money::Money& due,
                                                       const kernel::money::Money& cash,
                                                       const std::optional<StampRule>& rule);

// Checks run in a fixed order; the first failure is the answer.
tl::expected<Settlement, PayError> settle(const kernel::money::Money& due, const std::vector<Tender>& tenders,
                                          const std::optional<StampRule>& rule, const CreditContext& credit);

}  // namespace payment
