#pragma once
// Money received from a customer on its account and money paid to a
// supplier: the reading of a form's amount and method (shared with
// expenses; the amount also with the field's collections), the store's
// refusals as codes, and the two posting bodies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/account_forms.hpp"
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "domain/kernel/money.hpp"
#include "hub/account_payment.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

struct PaymentRead {
  kernel::money::Money amount;  // above zero, in the settings' currency
  hub::AccountPaymentMethod method;
};

// A form's amount of money on an account: trimmed, in the settings'
// currency, above zero and within the books' ceiling. Refusals in order:
// "currency", "amount".
tl::expected<kernel::money::Money, std::string> account_amount_of(const HubConfig& config, std::string_view amount);

// The form's texts as an amount and a method. `method` is matched exactly:
// "cash", "cheque", "traite", "transfer", or a card network's id. Refusals
// in order: "currency", "amount", "method", "due". Blank references and
// banks pass; the store refuses them.
tl::expected<PaymentRead, std::string> payment_of(const HubConfig& config, std::string_view amount,
                                                  std::string_view method, std::string_view reference,
                                                  std::string_view bank, std::string_view due);

// "conflict", "details", "currency", "no_cash_session", "cash_amount",
// "period", or "failed" for anything else.
std::string payment_error(const hub::HubError& error);

// Any session; the receipt's number is its id derived from the command.
tl::expected<dto::PostedDto, std::string> receive_payment(hub::Store& books, const HubConfig& config,
                                                          const std::optional<Session>& session,
                                                          const dto::AccountPaymentDto& form, std::int64_t now_secs);

// Owner or manager; a cash payment may not exceed the drawer's expected cash.
tl::expected<dto::PostedDto, std::string> pay_supplier(hub::Store& books, const HubConfig& config,
                                                       const std::optional<Session>& session,
                                                       const dto::AccountPaymentDto& form, std::int64_t now_secs);

}  // namespace desktop
