#pragma once
// How a customer receipt or a supplier payment is paid: the method with its
// reference, bank, due day or card network, how it is stored, how it enters
// a replay digest, and when it is complete.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "domain/kernel/card.hpp"
#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"

namespace hub {

namespace account_method {
struct Cash {
  bool operator==(const Cash&) const = default;
};
struct Cheque {
  std::string reference;  // the cheque's number, kept as typed
  std::string bank;
  kernel::day::Day due;
  bool operator==(const Cheque&) const = default;
};
struct Transfer {
  std::string reference;
  bool operator==(const Transfer&) const = default;
};
struct Card {
  kernel::card::CardNetwork network = kernel::card::CardNetwork::cib;
  std::string reference;
  bool operator==(const Card&) const = default;
};
// Never stored: a receipt or a payment on account is refused.
struct OnAccount {
  bool operator==(const OnAccount&) const = default;
};
// A bill of exchange; stored as a cheque with the traite flag.
struct Traite {
  std::string reference;
  std::string bank;
  kernel::day::Day due;
  bool operator==(const Traite&) const = default;
};
}  // namespace account_method

// In this order: cash 0, cheque 1, transfer 2, card 3, on_account 4, traite 5.
using AccountPaymentMethod =
    std::variant<account_method::Cash, account_method::Cheque, account_method::Transfer, account_method::Card,
                 account_method::OnAccount, account_method::Traite>;

// The amount is above zero and within the books' ceiling, and: cash always; transfer and card with a
// reference that is not blank; cheque and traite with a reference and a bank
// that are not blank and a due day on or after `day`; on account never.
bool payment_complete(const AccountPaymentMethod& method, const kernel::money::Money& amount, kernel::day::Day day);

// The method's part of a replay digest text: "cash", "on_account",
// "transfer:<len>:<ref>", "card:<network>:<len>:<ref>",
// "cheque:<len>:<ref>:<len>:<bank>:<due>", "traite:..." (lengths in UTF-8 bytes).
std::string method_digest_text(const AccountPaymentMethod& method);

// The stored columns of a method; none for on account.
struct MethodColumns {
  std::string method;                    // "cash", "cheque", "transfer" or "card"
  std::optional<std::string> reference;  // as given, not trimmed
  std::optional<std::string> bank;       // a card's network text
  std::optional<std::int64_t> due_day;   // day number of a cheque or traite
  bool traite = false;
};
std::optional<MethodColumns> method_columns(const AccountPaymentMethod& method);

}  // namespace hub
