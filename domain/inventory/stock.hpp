#pragma once
// Stock rules on base-unit quantities: the verdict on an outgoing quantity
// when stock is short, and the sign rules of stock movements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "domain/kernel/qty.hpp"

namespace inventory {

// What to do when stock is short. Words "block", "approve", "allow".
enum class Policy : std::uint8_t { block = 0, approve = 1, allow = 2 };
// Words "proceed", "needs_approval", "refused".
enum class Verdict : std::uint8_t { proceed = 0, needs_approval = 1, refused = 2 };

std::string_view to_word(Policy p);
std::optional<Policy> policy_from_word(std::string_view word);
std::string_view to_word(Verdict v);
std::optional<Verdict> verdict_from_word(std::string_view word);

struct Outgoing {
  kernel::Qty short_qty;  // part of the asked quantity not available, 0..asked (base units)
  Verdict verdict;
};

enum class OutgoingError : std::uint8_t {
  asked_not_positive = 0,
  committed_negative = 1,
};

// All quantities in base units; `committed` is what earlier lines of the same
// sale already take. The shortage is reported whatever the verdict.
tl::expected<Outgoing, OutgoingError> check_outgoing(Policy policy, kernel::Qty on_hand, kernel::Qty committed,
                                                     kernel::Qty asked, bool approved);

// The `kind` words of stock movements, in code order.
enum class MovementKind : std::uint8_t {
  opening = 0,
  receipt = 1,
  sale = 2,
  customer_return = 3,
  supplier_return = 4,
  transfer_out = 5,
  transfer_in = 6,
  count = 7,
  loss = 8,
};

std::string_view to_word(MovementKind k);
std::optional<MovementKind> movement_kind_from_word(std::string_view word);

struct Movement {
  MovementKind kind;
  kernel::Qty qty;                    // base units; signed by direction
  std::optional<std::string> reason;  // required for a loss; must be clean text
};

enum class SignError : std::uint8_t {
  zero = 0,       // zero quantity
  direction = 1,  // sign not allowed for the kind
  reason = 2,     // reason missing for a loss, or not clean
};

tl::expected<void, SignError> check_sign(const Movement& movement);

}  // namespace inventory
