/*
 * Checks three parts of stock handling: whether an outgoing quantity may leave under a policy,
 * whether a movement has the sign and reason its kind requires, and whether the enum words convert
 * back and forth. The first two run over tables and compare the returned value or error with the
 * row.
 */
#include "domain/inventory/stock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace inventory;
using kernel::Qty;

TEST(CheckOutgoing, Table) {
  struct Row {
    const char* name;
    Policy policy;
    std::int64_t on_hand, committed, asked;
    bool approved;
    std::int64_t short_qty;
    Verdict verdict;
  };
  // What is available is on_hand minus committed, and the shortage is the rest of what was asked:
  // 8000 - (10000 - 4000) = 2000. Availability below zero counts as zero, so stock of -3000 with
  // 2000 asked is short 2000, not 5000. The last row would overflow 64 bits if the subtraction
  // were done plainly. Approval changes the verdict under approve but not under block, and the
  // shortage is reported even when the verdict is proceed.
  const Row rows[] = {
      {"enough", Policy::block, 10000, 4000, 5000, false, 0, Verdict::proceed},
      {"exactly enough", Policy::block, 10000, 4000, 6000, false, 0, Verdict::proceed},
      {"short under block", Policy::block, 10000, 4000, 8000, false, 2000, Verdict::refused},
      {"block ignores approval", Policy::block, 10000, 4000, 8000, true, 2000, Verdict::refused},
      {"short under approve", Policy::approve, 10000, 4000, 8000, false, 2000, Verdict::needs_approval},
      {"approved", Policy::approve, 10000, 4000, 8000, true, 2000, Verdict::proceed},
      {"short under allow", Policy::allow, 10000, 4000, 8000, false, 2000, Verdict::proceed},
      {"negative stock", Policy::allow, -3000, 0, 2000, false, 2000, Verdict::proceed},
      {"committed beyond stock", Policy::block, 1000, 5000, 1000, false, 1000, Verdict::refused},
      {"extreme values", Policy::block, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), false, std::numeric_limits<std::int64_t>::max(), Verdict::refused},
  };
  for (const auto& r : rows) {
    const auto got = check_outgoing(r.policy, Qty{r.on_hand}, Qty{r.committed}, Qty{r.asked}, r.approved);
    ASSERT_TRUE(got) << r.name;
    EXPECT_EQ(got->short_qty.milli, r.short_qty) << r.name;
    EXPECT_EQ(got->verdict, r.verdict) << r.name;
  }
  // Bad input is an error even under allow. With both faults present, the asked quantity is
  // reported before the negative commitment.
  EXPECT_EQ(check_outgoing(Policy::allow, Qty{1}, Qty{0}, Qty{0}, false).error(), OutgoingError::asked_not_positive);
  EXPECT_EQ(check_outgoing(Policy::allow, Qty{1}, Qty{-1}, Qty{-1}, false).error(), OutgoingError::asked_not_positive);
  EXPECT_EQ(check_outgoing(Policy::allow, Qty{1}, Qty{-1}, Qty{1}, false).error(), OutgoingError::committed_negative);
}

TEST(CheckSign, Table) {
  struct Row {
    MovementKind kind;
    std::int64_t qty;
    std::optional<std::string> reason;
    std::optional<SignError> error;
  };
  // A count may go either way; a sale or a loss must be negative and a receipt positive. A loss
  // needs a reason, a sale or a count does not, but a reason that is given must have 1 to 120
  // characters and no trailing space: it is refused, not trimmed.
  const Row rows[] = {
      {MovementKind::count, -5000, std::nullopt, std::nullopt},
      {MovementKind::count, 5000, std::nullopt, std::nullopt},
      {MovementKind::loss, -5000, std::nullopt, SignError::reason},
      {MovementKind::loss, -5000, "casse", std::nullopt},
      {MovementKind::loss, 5000, std::nullopt, SignError::direction},  // direction before reason
      {MovementKind::sale, 5000, std::nullopt, SignError::direction},
      {MovementKind::sale, -5000, std::nullopt, std::nullopt},
      {MovementKind::sale, 0, std::nullopt, SignError::zero},
      {MovementKind::opening, 1, std::nullopt, std::nullopt},
      {MovementKind::receipt, -1, std::nullopt, SignError::direction},
      {MovementKind::customer_return, 1, std::nullopt, std::nullopt},
      {MovementKind::transfer_in, -1, std::nullopt, SignError::direction},
      {MovementKind::supplier_return, 1, std::nullopt, SignError::direction},
      {MovementKind::transfer_out, -1, std::nullopt, std::nullopt},
      {MovementKind::receipt, 1, "livraison ", SignError::reason},
      {MovementKind::receipt, 1, " ", SignError::reason},
      {MovementKind::receipt, 1, "", SignError::reason},
      {MovementKind::receipt, 1, std::string(121, 'x'), SignError::reason},
      {MovementKind::receipt, 1, std::string(120, 'x'), std::nullopt},
      {MovementKind::count, 1, "inner  spaces kept", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto got = check_sign(Movement{r.kind, Qty{r.qty}, r.reason});
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error()), r.error)
        << to_word(r.kind) << " " << r.qty << " '" << r.reason.value_or("<none>") << "'";
  }
}

TEST(StockWords, RoundTrip) {
  // Relies on the nine kinds having the values 0 to 8; a new kind needs a higher bound to be
  // covered.
  for (int k = 0; k <= 8; ++k) {
    const auto kind = static_cast<MovementKind>(k);
    EXPECT_EQ(movement_kind_from_word(to_word(kind)), kind);
  }
  EXPECT_EQ(to_word(MovementKind::customer_return), "customer_return");
  EXPECT_EQ(policy_from_word("approve"), Policy::approve);
  EXPECT_EQ(verdict_from_word("needs_approval"), Verdict::needs_approval);
  EXPECT_FALSE(policy_from_word("Block"));
}
