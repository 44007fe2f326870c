#pragma once
// Customers and suppliers: saving one with its credit terms, the list of one
// kind with each balance and use of credit, a customer's credit, and a
// partner's statement line by line with its running balance.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/account_forms.hpp"
#include "records/accounts_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/partners.hpp"
#include "hub/store.hpp"

namespace desktop {

// One partner with its balance: `used` is the per mille of a limit in use
// (0..1000), `over` a balance above the limit. "currency", "id <id>" or the
// store error's text.
tl::expected<dto::PartnerDto, std::string> credit_terms(hub::Store& books, const HubConfig& config,
                                                        const hub::partners::PartnerRecord& partner);

// A refused save: "id", "name", "identifier", "terms", "kind", or the store
// error's text.
std::string partner_error(const hub::HubError& error);

// Creates or changes a partner; `new_id` names it when the form has no id.
// Owner or manager.
tl::expected<dto::PartnerDto, std::string> save_partner(hub::Store& books, const HubConfig& config,
                                                        const std::optional<Session>& session,
                                                        const dto::PartnerFormDto& form, std::string_view new_id,
                                                        std::int64_t now_ms);

// Every partner of `kind` ("customer" or "supplier") by name. Any session.
tl::expected<std::vector<dto::PartnerDto>, std::string> partners(hub::Store& books, const HubConfig& config,
                                                                 const std::optional<Session>& session,
                                                                 std::string_view kind);

// A customer's terms and balance; "customer" for any other id. Any session.
tl::expected<dto::CreditDto, std::string> customer_credit(hub::Store& books, const HubConfig& config,
                                                          const std::optional<Session>& session,
                                                          std::string_view customer);

// The partner's account line by line; "partner" for an unknown id. Any session.
tl::expected<std::vector<dto::StatementLineDto>, std::string> statement(hub::Store& books, const HubConfig& config,
                                                                        const std::optional<Session>& session,
                                                                        std::string_view partner);

}  // namespace desktop
