#pragma once
// The month's VAT figures. This header holds, so far, the module's single-row
// read; it returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

namespace hub::vat {

// The four (count, total) figures of a day range.
enum class SumRow {
  priced_sales,    // sales with tax lines; the total is always 0 (unused)
  unpriced_sales,  // sales without tax lines, and the sum of their totals
  credit_notes,    // credit notes, and minus the sum of their totals
  purchases,       // purchases, and the sum of their totals
};

}  // namespace hub::vat

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::vat {

// Count and total (minor units; none when no document matches) of one figure
// over the days first_day..last_day, both included. No row: always one row.
HubResult<RowOf<col::Uint32, col::OptInteger>> query_sum_row(Connection& conn, SumRow which, std::int32_t first_day,
                                                             std::int32_t last_day);

}  // namespace hub::vat
