/*
 * Handles a payment method by visiting its variant, with one compile-time branch per alternative
 * or pair of alternatives: whether it may be posted, what text it adds to a digest, and which
 * columns it fills. The functions share no state and do not call each other, so a digest text or
 * columns also come out for an incomplete method. An alternative added to the variant falls into
 * the final else of each visitor, so those three branches need a look first.
 */
#include "hub/account_payment.hpp"

#include <string_view>
#include <type_traits>

#include "domain/kernel/ceiling.hpp"
#include "hub/values.hpp"

namespace hub {

namespace {

// Cleaning serves this test only: reference and bank go into the digest and the columns as given.
bool blank(std::string_view text) { return clean_text(text).empty(); }

// The length in front keeps free text from shifting a field boundary. Reference "a:b" with bank
// "c" gives 3:a:b:1:c, and reference "a" with bank "b:c" gives 1:a:3:b:c; without lengths both
// would read a:b:c.
std::string sized(std::string_view text) { return std::to_string(text.size()) + ":" + std::string(text); }

}  // namespace

bool payment_complete(const AccountPaymentMethod& method, const kernel::money::Money& amount, kernel::day::Day day) {
  if (amount.minor <= 0 || !kernel::within_ceiling(amount)) return false;
  return std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, account_method::Cash>) {
          return true;
        } else if constexpr (std::is_same_v<M, account_method::Transfer> || std::is_same_v<M, account_method::Card>) {
          return !blank(m.reference);
        } else if constexpr (std::is_same_v<M, account_method::Cheque> || std::is_same_v<M, account_method::Traite>) {
          // A due day equal to the posting day passes; the day before it fails.
          return !blank(m.reference) && !blank(m.bank) && m.due >= day;
        } else {
          return false;
        }
      },
      method);
}

std::string method_digest_text(const AccountPaymentMethod& method) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, account_method::Cash>) {
          return "cash";
        } else if constexpr (std::is_same_v<M, account_method::OnAccount>) {
          return "on_account";
        } else if constexpr (std::is_same_v<M, account_method::Transfer>) {
          return "transfer:" + sized(m.reference);
        } else if constexpr (std::is_same_v<M, account_method::Card>) {
          return "card:" + std::string(kernel::card::to_id(m.network)) + ":" + sized(m.reference);
        } else {
          const char* word = std::is_same_v<M, account_method::Traite> ? "traite:" : "cheque:";
          return word + sized(m.reference) + ":" + sized(m.bank) + ":" + std::to_string(m.due.number);
        }
      },
      method);
}

std::optional<MethodColumns> method_columns(const AccountPaymentMethod& method) {
  return std::visit(
      [](const auto& m) -> std::optional<MethodColumns> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, account_method::Cash>) {
          return MethodColumns{"cash", std::nullopt, std::nullopt, std::nullopt, false};
        } else if constexpr (std::is_same_v<M, account_method::OnAccount>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, account_method::Transfer>) {
          return MethodColumns{"transfer", m.reference, std::nullopt, std::nullopt, false};
        } else if constexpr (std::is_same_v<M, account_method::Card>) {
          return MethodColumns{"card", m.reference, std::string(kernel::card::to_id(m.network)), std::nullopt, false};
        } else {
          // Both kinds share one method word here, so the flag alone tells their rows apart,
          // whereas the digest text gives them different words.
          return MethodColumns{"cheque", m.reference, m.bank, m.due.number, std::is_same_v<M, account_method::Traite>};
        }
      },
      method);
}

}  // namespace hub
