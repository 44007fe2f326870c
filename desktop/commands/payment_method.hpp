#pragma once
// How a payment method is read, whatever names it: a receipt's, payment's or
// expense's form, a checkout's payment line, a collection from the field. Each
// caller turns its own shape into the method's parts and keeps its own
// refusal words; the rules of a method (which parts it takes, a due day for a
// cheque, a known network for a card) are read here only.

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "domain/kernel/day.hpp"

namespace desktop {

// A method's parts before they are checked.
struct MethodParts {
  enum class Kind { cash, cheque, traite, transfer, card, on_account };
  Kind kind = Kind::cash;
  std::string reference;                // a cheque's or traite's number, a transfer's or card's reference
  std::string bank;                     // a cheque's or traite's bank
  std::optional<kernel::day::Day> due;  // a cheque's or traite's due day; none when it did not read
  std::string network;                  // a card's network id, matched exactly
};

// The method the parts make, as `Method`: hub::AccountPaymentMethod (receipts,
// supplier payments, expenses) or hub::SalePaymentMethod (a sale's payment
// lines), whose alternatives stand in the same order. Refusals: "due" for a
// cheque or traite without due day, "method" for a card of no known network.
// Texts are kept as given: a blank reference or bank passes here, and the
// store refuses it.
template <class Method>
tl::expected<Method, std::string> method_of(MethodParts parts);

}  // namespace desktop
