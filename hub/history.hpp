#pragma once
// Sales history and document views. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::history {

// Currency of a sale. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_sale_currency(Connection& conn, std::string_view document);
// Day of a document (a NULL day fails with the column-type error). No row: none.
HubResult<std::optional<RowOf<col::Int32>>> query_document_day(Connection& conn, std::string_view document);
// Day of a customer's opening balance. No row: none.
HubResult<std::optional<RowOf<col::Int32>>> query_opening_day(Connection& conn, std::string_view customer);
// A customer's credits: receipts plus account refunds, less the debits of
// bounced receipt cheques (may be negative). No row: always one row.
HubResult<RowOf<col::Integer>> query_paid_total(Connection& conn, std::string_view customer);
// Amount_minor of a customer's opening balance, 0 without one. No row: always one row.
HubResult<RowOf<col::Integer>> query_opening_amount(Connection& conn, std::string_view customer);

}  // namespace hub::history
