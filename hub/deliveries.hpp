#pragma once
// Deliveries and run sheets. This header holds, so far, the module's single-row reads
// and the row reader of its view; each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/query.hpp"

namespace hub::deliveries {

// One row of the delivery view as stored: the module turns `status` into its
// state and `day` into a day; a text outside the five states is its Corrupt.
struct DeliveryView {
  std::string id;
  std::string sale;                     // the sale document's id
  std::string number;                   // the sale document's number
  std::optional<std::string> customer;  // the sale's customer id
  std::int32_t day = 0;                 // planned day, days since 1970-01-01
  std::string driver;
  std::string vehicle;
  std::string address;
  std::string note;
  std::string status;  // "planned", "on_the_way", "delivered", "failed" or "cancelled"
  std::string reason;  // reason of the latest move, '' when none
  std::int64_t total_minor = 0;  // the sale's total, minor units of `currency`
  std::string currency;          // the sale's currency code
  std::int64_t updated_ms = 0;   // time of the latest change, Unix milliseconds
  std::int64_t on_account = 0;   // the sale's on-account payments, minor units
  std::int64_t credited = 0;     // the sale's credit notes as a positive amount, minor units

  bool operator==(const DeliveryView&) const = default;
};

// The view's SELECT; a reader appends one fixed filter or order after it.
inline constexpr std::string_view kViewSql =
    "SELECT v.id, v.sale, d.number, d.customer, v.day, v.driver, v.vehicle, v.address, v.note, v.status,"
    " v.reason, d.total_minor, d.currency, v.updated_ms,"
    " COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id AND p.method = 'on_account'), 0),"
    " COALESCE((SELECT -SUM(c.total_minor) FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), 0)"
    " FROM deliveries v JOIN documents d ON d.id = v.sale";

// Reads the current row of the view (sixteen columns in kViewSql's order);
// converts nothing. A refused column is the read error of its kind.
SqlResult<DeliveryView> view_row(const Statement& row);

// Which key query_view_row looks a delivery up by.
enum class ViewKey { sale, command, id };

}  // namespace hub::deliveries

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::deliveries {

// Customer of a sale; none for no sale (a NULL customer is none too, see sale_customer). No row: none.
HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document);
// The delivery view of one sale, plan command or delivery id. No row: none.
HubResult<std::optional<DeliveryView>> query_view_row(Connection& conn, ViewKey by, std::string_view key);
// Status, day, driver of a delivery. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery);
// Id and digest of the delivery a command made. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command);
// Kind, total_minor and credited amount (positive) of a document, for a plan. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer, col::Integer>>> query_sale_net_total(Connection& conn, std::string_view sale);
// Total_minor of a delivery's sale and its credited amount (positive), for a re-plan. No row: error.
HubResult<RowOf<col::Integer, col::Integer>> query_delivery_net_total(Connection& conn, std::string_view delivery);
// Whether a sale already has a delivery. No row: always one row.
HubResult<RowOf<col::Flag>> query_sale_delivered(Connection& conn, std::string_view sale);

}  // namespace hub::deliveries
