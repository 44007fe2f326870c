#pragma once
// The month's VAT figures for the declaration: output tax of the month's sales
// by rate, sales with and without tax lines, credit notes and purchases, all
// read in one read transaction so that they agree with each other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/kernel/day.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub::vat {

// The four (count, total) figures of a day range.
enum class SumRow {
  priced_sales,    // sales with tax lines; the total is always 0 (unused)
  unpriced_sales,  // sales without tax lines, and the sum of their totals
  credit_notes,    // credit notes, and minus the sum of their totals
  purchases,       // purchases, and the sum of their totals
};

// The month's sale taxes of one rate.
struct VatRateRow {
  std::string code;
  std::uint32_t bps = 0;  // basis points
  std::int64_t base_minor = 0;
  std::int64_t tax_minor = 0;

  bool operator==(const VatRateRow&) const = default;
};

// Amounts are minor units of the month's one currency.
struct VatSummary {
  std::optional<std::string> currency;  // of the month's sales, credit notes and purchases; none when none
  std::vector<VatRateRow> rates;        // highest rate first, then by code
  std::uint32_t priced_sales = 0;       // sales with at least one tax line
  std::uint32_t unpriced_sales = 0;     // sales without any tax line
  std::int64_t unpriced_total = 0;      // sum of those sales' totals
  std::uint32_t credit_notes = 0;
  std::int64_t credited_total = 0;  // minus the sum of their totals, >= 0
  std::uint32_t purchases = 0;
  std::int64_t purchases_total = 0;

  bool operator==(const VatSummary&) const = default;
};

// The figures of (year, month). Overflow for a month outside years 1..9999
// (December 9999 included, its end having no day), MixedCurrency when the
// month's documents hold two currencies. Runs in its own deferred read
// transaction: never call it inside another transaction. Writes nothing.
HubResult<VatSummary> month_summary(Store& store, std::int32_t year, std::uint8_t month);

// Count and sum (a NULL sum read as 0) of one figure over first..last.
HubResult<std::pair<std::uint32_t, std::int64_t>> count_and_sum(Connection& conn, kernel::day::Day first,
                                                                kernel::day::Day last, SumRow which);

}  // namespace hub::vat

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::vat {

// Count and total (minor units; none when no document matches) of one figure
// over the days first_day..last_day, both included. No row: always one row.
HubResult<RowOf<col::Uint32, col::OptInteger>> query_sum_row(Connection& conn, SumRow which, std::int32_t first_day,
                                                             std::int32_t last_day);

}  // namespace hub::vat
