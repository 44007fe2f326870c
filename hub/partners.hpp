#pragma once
// Customers and suppliers: the partner record with its credit terms, its
// reads, the one-partner save and the import of many partners with their
// opening balances. Partners are local settings: no journal fact, no outbox
// entry, no command receipt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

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

struct PartnerTag {};
using PartnerId = kernel::Id<PartnerTag>;

enum class PartnerKind : std::uint8_t { customer, supplier };

// "customer" or "supplier", as stored.
std::string_view kind_text(PartnerKind kind);

// Credit terms, in their stored order: cash_only 0, limit 1, unlimited 2.
struct CashOnly {
  bool operator==(const CashOnly&) const = default;
};
struct Limit {
  kernel::money::Money amount;  // most the customer may owe, in the limit's currency
  bool operator==(const Limit&) const = default;
};
struct Unlimited {
  bool operator==(const Unlimited&) const = default;
};
using CreditTerms = std::variant<CashOnly, Limit, Unlimited>;

// "cash_only", "limit" or "unlimited".
std::string_view terms_text(const CreditTerms& terms);

// A partner as saved and as read back. A save replaces every field except the
// kind, which never changes.
struct PartnerRecord {
  CreditTerms terms;
  std::string id;  // 36-character version-7 id text
  std::string name;
  std::string phone;
  std::string address;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
  PartnerKind kind = PartnerKind::customer;
  bool active = true;

  bool operator==(const PartnerRecord&) const = default;
};

// A stored row as a record: Corrupt for an unknown kind or terms text, or
// limit columns that are missing or name no currency.
HubResult<PartnerRecord> from_row(const PartnerRow& row);

// The partner whose id is exactly `id`; none when there is none.
HubResult<std::optional<PartnerRecord>> by_id(Store& store, std::string_view id);

// Every partner of the kind, active or not, by name (ASCII case ignored) then
// id. One unreadable row fails the whole list.
HubResult<std::vector<PartnerRecord>> list(Store& store, PartnerKind kind);

// Checks the record (id, name, terms, identifiers, kind; the first failing
// check decides) and creates or replaces the partner, with its texts cleaned
// by hub::clean_text. Runs inside the caller's transaction; `now_ms` becomes
// created_ms of a new partner only.
HubResult<void> write_partner(Store& store, const PartnerRecord& record, std::int64_t now_ms);

// write_partner in an immediate transaction of its own.
HubResult<void> set_terms(Store& store, const PartnerRecord& record, std::int64_t now_ms);

// The fields of a partner a list may leave out, each true when the list
// gives it.
struct GivenFields {
  bool phone = true;
  bool address = true;
  bool nif = true;
  bool nis = true;
  bool rc = true;
  bool ai = true;
  bool terms = true;

  bool operator==(const GivenFields&) const = default;
};

struct PartnerImportRow {
  PartnerImportRow(PartnerRecord r, std::optional<kernel::money::Money> o, GivenFields g = {})
      : record(std::move(r)), opening(o), given(g) {}

  PartnerRecord record;  // its `active` is not read (see import)
  std::optional<kernel::money::Money> opening;  // opening balance to set, when the file gives one
  GivenFields given;
};

struct PartnerImportResult {
  std::uint64_t created = 0;    // rows whose id was not yet saved when the row was
  std::uint64_t updated = 0;    // rows that changed a saved partner or its opening balance
  std::uint64_t unchanged = 0;  // rows that found them as they bring them (nothing written)
  bool operator==(const PartnerImportResult&) const = default;
};

struct PartnerImportFailure {
  std::size_t row = 0;  // zero-based position of the failing row; 0 for a failed begin or commit
  HubError error;
  bool operator==(const PartnerImportFailure&) const = default;
};

// Saves every row, and the opening balance a row carries (dated `day`, set by
// `by_user`), in one immediate transaction: all rows or none. A partner the
// books hold keeps its stored value of every field its row does not give,
// and its active flag: a list never retires nor brings back a partner. A new
// partner is active, with empty texts and cash-only terms for the fields its
// row does not give. A row that finds its partner (texts cleaned) and its
// opening balance as it brings them writes nothing and counts as unchanged. Call it qualified (partners::import), never unqualified
// at the start of a line.
tl::expected<PartnerImportResult, PartnerImportFailure> import(Store& store, const std::vector<PartnerImportRow>& rows,
                                                               kernel::day::Day day, std::string_view by_user,
                                                               std::int64_t now_ms);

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
