/*
 * Decides whether stock may leave, checks the direction of stock movements, and turns the enums
 * into words and back. The functions keep no state: check_outgoing judges from the quantities it
 * is given and changes no stock, so the caller must pass current figures and act on the verdict.
 * check_sign looks at one movement alone, its sign first and then its reason.
 */
#include "domain/inventory/stock.hpp"

#include <array>

#include "domain/kernel/clean_text.hpp"

namespace inventory {
namespace {

__extension__ typedef __int128 i128;

// In these three lists a word's position is its enum value, used in both directions, so a new word
// must take the same place as its enumerator.
constexpr std::array<std::string_view, 3> kPolicyWords = {"block", "approve", "allow"};
constexpr std::array<std::string_view, 3> kVerdictWords = {"proceed", "needs_approval", "refused"};
constexpr std::array<std::string_view, 9> kKindWords = {
    "opening", "receipt", "sale", "customer_return", "supplier_return", "transfer_out", "transfer_in", "count", "loss"};

template <class E, std::size_t N>
std::optional<E> from_word(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == word) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view to_word(Policy p) { return kPolicyWords[static_cast<std::size_t>(p)]; }
std::optional<Policy> policy_from_word(std::string_view word) { return from_word<Policy>(kPolicyWords, word); }
std::string_view to_word(Verdict v) { return kVerdictWords[static_cast<std::size_t>(v)]; }
std::optional<Verdict> verdict_from_word(std::string_view word) { return from_word<Verdict>(kVerdictWords, word); }
std::string_view to_word(MovementKind k) { return kKindWords[static_cast<std::size_t>(k)]; }
std::optional<MovementKind> movement_kind_from_word(std::string_view word) {
  return from_word<MovementKind>(kKindWords, word);
}

tl::expected<Outgoing, OutgoingError> check_outgoing(Policy policy, kernel::Qty on_hand, kernel::Qty committed,
                                                     kernel::Qty asked, bool approved) {
  if (asked.milli <= 0) return tl::unexpected(OutgoingError::asked_not_positive);
  if (committed.milli < 0) return tl::unexpected(OutgoingError::committed_negative);
  // The wider type keeps the subtraction from overflowing, as on_hand may be far below zero.
  i128 available = static_cast<i128>(on_hand.milli) - committed.milli;
  // Stock already below zero counts as none, so the shortage never exceeds what is asked: with -5
  // on hand and 3 asked, it is 3, not 8. With 10 on hand, 4 committed and 8 asked, 6 are available
  // and 2 are short.
  if (available < 0) available = 0;
  i128 short_by = asked.milli - available;
  if (short_by < 0) short_by = 0;  // now 0 <= short_by <= asked
  Verdict verdict = Verdict::proceed;
  if (short_by != 0) {
    switch (policy) {
      case Policy::allow: verdict = Verdict::proceed; break;
      // The approval matters only under this policy; it does not lift a block.
      case Policy::approve: verdict = approved ? Verdict::proceed : Verdict::needs_approval; break;
      case Policy::block: verdict = Verdict::refused; break;
    }
  }
  return Outgoing{kernel::Qty{static_cast<std::int64_t>(short_by)}, verdict};
}

tl::expected<void, SignError> check_sign(const Movement& m) {
  if (m.qty.milli == 0) return tl::unexpected(SignError::zero);
  bool sign_ok = true;
  switch (m.kind) {
    case MovementKind::opening:
    case MovementKind::receipt:
    case MovementKind::customer_return:
    case MovementKind::transfer_in:
      sign_ok = m.qty.milli > 0;
      break;
    case MovementKind::sale:
    case MovementKind::supplier_return:
    case MovementKind::transfer_out:
    case MovementKind::loss:
      sign_ok = m.qty.milli < 0;
      break;
    // A count may correct the stock either way, so both signs pass.
    case MovementKind::count:
      break;
  }
  if (!sign_ok) return tl::unexpected(SignError::direction);
  if (!m.reason) {
    if (m.kind == MovementKind::loss) return tl::unexpected(SignError::reason);
    return {};
  }
  const auto clean = kernel::clean_text(*m.reason);
  // A reason that cleaning would alter is refused rather than corrected, so the caller must clean
  // it first. This holds for every kind, even where the reason is optional.
  if (!clean || *clean != *m.reason) return tl::unexpected(SignError::reason);
  return {};
}

}  // namespace inventory
