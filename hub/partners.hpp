#pragma once
// Customers and suppliers. This header holds, so far, the module's single-row reads
// and the row reader of the partner query; each returns the stored forms, which
// the module converts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/query.hpp"

namespace hub::partners {

// One `partners` row as stored. The partners module makes the partner record
// of it (kind and terms checked, currency built from currency and exponent).
struct PartnerRow {
  std::string id;
  std::string kind;  // "customer" or "supplier"
  std::string name;
  std::string phone;
  std::string address;
  std::string nif;  // fiscal identification number
  std::string nis;  // statistical identification number
  std::string rc;   // trade register number
  std::string ai;   // tax article number
  std::string terms;                      // "cash_only", "unlimited" or "limit"
  std::optional<std::int64_t> limit_minor;  // credit limit, minor units; set for "limit" terms
  std::optional<std::string> currency;      // the limit's currency code
  std::optional<std::int64_t> exponent;     // the limit currency's exponent
  bool active = true;

  bool operator==(const PartnerRow&) const = default;
};

// The partner query's SELECT; a reader appends one fixed filter after it.
inline constexpr std::string_view kRowSql =
    "SELECT id, kind, name, phone, address, nif, nis, rc, ai, terms, limit_minor, currency, exponent, active"
    " FROM partners";

// Reads one row of the partner query (fourteen columns in kRowSql's order);
// converts nothing. A refused column is the read error of its kind.
SqlResult<PartnerRow> row_mapper(const Statement& row);

}  // namespace hub::partners

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::partners {

// Kind of a partner. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_kind(Connection& conn, std::string_view partner);
// The stored row of a partner. No row: none.
HubResult<std::optional<PartnerRow>> query_row(Connection& conn, std::string_view partner);
// Whether a partner exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view partner);

}  // namespace hub::partners
