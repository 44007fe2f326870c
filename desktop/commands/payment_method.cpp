/*
 * Builds a payment method from its loose parts, with one body for both variant types. The kind
 * picks an alternative by its position in the variant, which works only while both types keep the
 * same order; the assertions below hold them to it.
 */
#include "desktop/commands/payment_method.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "domain/kernel/card.hpp"
#include "hub/account_payment.hpp"
#include "hub/sales.hpp"

namespace desktop {

namespace {

// The two method types hold their alternatives in one order.
static_assert(std::is_same_v<hub::AccountPaymentMethod,
                             std::variant<hub::account_method::Cash, hub::account_method::Cheque,
                                          hub::account_method::Transfer, hub::account_method::Card,
                                          hub::account_method::OnAccount, hub::account_method::Traite>>);
// A reordering on either side stops the build here, instead of storing, say, a card as a transfer.
static_assert(std::is_same_v<hub::SalePaymentMethod, std::variant<payment::Cash, payment::Cheque, payment::Transfer,
                                                                  payment::Card, payment::OnAccount, hub::Traite>>);

template <class Method, std::size_t I>
using MethodAlternative = std::variant_alternative_t<I, Method>;

}  // namespace

// Takes the parts by value so that the texts can be moved into the result.
template <class Method>
tl::expected<Method, std::string> method_of(MethodParts parts) {
  using Kind = MethodParts::Kind;
  switch (parts.kind) {
    case Kind::cash:
      return Method(std::in_place_index<0>);
    case Kind::cheque:
    case Kind::traite:
      // Checked for cheque and traite together, before due is read; the two then differ only in
      // position, 1 and 5.
      if (!parts.due) return tl::unexpected(std::string("due"));
      if (parts.kind == Kind::cheque) {
        return Method(std::in_place_index<1>,
                      MethodAlternative<Method, 1>{std::move(parts.reference), std::move(parts.bank), *parts.due});
      }
      return Method(std::in_place_index<5>,
                    MethodAlternative<Method, 5>{std::move(parts.reference), std::move(parts.bank), *parts.due});
    case Kind::transfer:
      return Method(std::in_place_index<2>, MethodAlternative<Method, 2>{std::move(parts.reference)});
    case Kind::card: {
      auto network = kernel::card::from_id(parts.network);
      if (!network) return tl::unexpected(std::string("method"));
      return Method(std::in_place_index<3>, MethodAlternative<Method, 3>{*network, std::move(parts.reference)});
    }
    case Kind::on_account:
      return Method(std::in_place_index<4>);
  }
  // Reached only by a value outside the enum.
  return tl::unexpected(std::string("method"));
}

// The template's body is in this source file, so callers can link only to the types instantiated
// here; a further Method needs its own line.
template tl::expected<hub::AccountPaymentMethod, std::string> method_of(MethodParts parts);
template tl::expected<hub::SalePaymentMethod, std::string> method_of(MethodParts parts);

}  // namespace desktop
