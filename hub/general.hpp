#pragma once
// The store's general queries: reads that belong to no one store module,
// shared by the posting writers of sales, stock and accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub {

// Every distinct currency of a customer's account (on-account sale payments,
// receipts, account refunds, cheque debits, opening balance), in the
// database's order; empty for an account without entries.
HubResult<std::vector<std::string>> customer_currencies(Connection& conn, std::string_view customer_id);
// The same currencies (in byte order), with the sales on account taken from
// the store's tally instead of a pass over every sale.
HubResult<std::vector<std::string>> customer_currencies(Store& store, std::string_view customer_id);

// MixedCurrency when `held` lists a currency other than `currency`: one
// account is never kept in two currencies.
HubResult<void> check_one_currency(const std::vector<std::string>& held, std::string_view currency);

}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub {

// Customer of any document. No row: error.
HubResult<RowOf<col::OptText>> query_document_customer(Connection& conn, std::string_view document);
// Value of a setting. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_setting(Connection& conn, std::string_view key);
// The purchase a supplier's normalised invoice number is already recorded under. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_purchase_by_number(Connection& conn, std::string_view supplier, std::string_view supplier_number);
// Warehouse of one stock movement of a sale. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_sale_warehouse(Connection& conn, std::string_view sale);
// Product, warehouse, qty_milli, source of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_movement(Connection& conn, std::string_view movement);
// The same for an outbox entry being rebuilt: a missing movement is an error. No row: error.
HubResult<RowOf<col::Text, col::Text, col::Integer, col::Text>> query_rebuild_movement(Connection& conn, std::string_view movement);
// Kind, customer, total_minor, currency of the document a credit note refers to. No row: none.
HubResult<std::optional<RowOf<col::Text, col::OptText, col::Integer, col::Text>>> query_credit_original(Connection& conn, std::string_view document);
// Lane, digest, payload of an outbox entry. No row: error.
HubResult<RowOf<col::Text, col::Integer, col::Text>> query_outbox_entry(Connection& conn, std::string_view outbox_id);
// Year and last number of a series' newest year. No row: none.
HubResult<std::optional<RowOf<col::Int32, col::Integer>>> query_series_latest(Connection& conn, std::string_view kind, std::string_view site);
// Qty_milli, cost_e4, currency, exponent, costed of a product's valuation. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Flag>>> query_valuation(Connection& conn, std::string_view product);
// Whether a warehouse is a retired van. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_van_retired(Connection& conn, std::string_view warehouse);
// The same, read again on the credit-note path. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_van_retired_again(Connection& conn, std::string_view warehouse);
// Whether a van is active; none when the id is no van. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_van_active(Connection& conn, std::string_view warehouse);
// Sales and credit notes without a day. No row: always one row.
HubResult<RowOf<col::Uint32>> query_undated_count(Connection& conn);
// Qty_milli of a product in one warehouse. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view warehouse);
// Cost_e4 and provisional flag of the stock movement of one sale line. No row: none.
HubResult<std::optional<RowOf<col::OptInteger, col::OptFlag>>> query_sale_line_cost(Connection& conn, std::string_view sale, std::uint32_t line);
// Id, kind, number, total_minor, currency, day of the document a command recorded. No row: error.
HubResult<RowOf<col::Text, col::Text, col::Text, col::Integer, col::Text, col::OptInt32>> query_command_document(Connection& conn, std::string_view command);
// Sum of a sale's credit note totals (0 or negative). No row: always one row.
HubResult<RowOf<col::Integer>> query_credited_total(Connection& conn, std::string_view sale);
// What a sale was paid other than on account, less its debited cheques. No row: always one row.
HubResult<RowOf<col::Integer>> query_refundable_paid(Connection& conn, std::string_view sale);
// Cash refunded over a sale's credit notes. No row: always one row.
HubResult<RowOf<col::Integer>> query_cash_refunded(Connection& conn, std::string_view sale);

}  // namespace hub
