#pragma once
// The seller's identity printed on every document (the books' setting
// "company"), its editing by the owner, and the two read-only views of a
// posted sale: its print model (reprint) and the A4 invoice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/company_answers.hpp"
#include "records/hub_config.hpp"
#include "records/sale_answers.hpp"
#include "hub/store.hpp"

namespace desktop {

// The stored identity; without one, the settings' site as name and the other
// fields empty. "company" when the stored text does not read.
tl::expected<CompanyDto, std::string> company(hub::Store& books, const HubConfig& settings);

// The owner's save of the identity, every field cleaned; answers it as
// stored. "login", "not_allowed", "field", "name", "company", or the store
// error's text.
tl::expected<CompanyDto, std::string> save_company(hub::Store& books, const std::optional<Session>& session,
                                                   const CompanyDto& identity);

// White space runs collapsed to one space and trimmed; at most `limit`
// characters and no control, zero-width, direction or BOM character; else
// "field".
tl::expected<std::string, std::string> clean_field(std::string_view text, std::size_t limit);

// The sum of minor-unit amounts, or "overflow".
tl::expected<std::int64_t, std::string> checked_sum(const std::vector<std::int64_t>& amounts);

// The sale's print model; none when no sale with stored prices has that id.
// "login", "not_allowed", "currency", "overflow", or the store error's text.
tl::expected<std::optional<dto::SaleDto>, std::string> sale_reprint(hub::Store& books, const HubConfig& settings,
                                                                     const std::optional<Session>& session,
                                                                     std::string_view document);

// The reprint with the seller, the buyer (none for a walk-in sale) and the
// tax lines; none as the reprint. Adds "currency", "document", the identity's
// texts and the store error's text.
tl::expected<std::optional<dto::InvoiceDto>, std::string> invoice(hub::Store& books, const HubConfig& settings,
                                                                  const std::optional<Session>& session,
                                                                  std::string_view document);

}  // namespace desktop
