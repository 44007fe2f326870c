#pragma once
// Dashboard figures, best sellers and stock valuation reports. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tuple>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub::reports {

// The products sold most over first_day..last_day, net of returns (sold
// qty_milli above 0), most sold first, ties by product text; at most `limit`.
// A product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> top_sellers(Connection& conn, std::int32_t first_day,
                                                                                  std::int32_t last_day, std::int64_t limit);

}  // namespace hub::reports

namespace hub::reports {

// One product of the best-sellers list.
struct TopSeller {
  kernel::ids::ProductId product;
  std::int64_t sold = 0;  // thousandths of the product's base unit, net of returns

  bool operator==(const TopSeller&) const = default;
};

// The same list for the best-sellers screen: the products sold most over the
// days from_day..to_day (returns counted on their credit note's day).
HubResult<std::vector<TopSeller>> top_sellers(Store& store, kernel::day::Day from_day, kernel::day::Day to_day,
                                              std::uint32_t limit);

}  // namespace hub::reports

namespace hub {

// A customer cheque (or traite) of a sale, still in hand, falling due soon.
struct ChequeDue {
  std::string document;  // the sale's number, or the id of the receipt on account that took it
  std::uint32_t line = 0;  // payment line
  std::string number;      // the cheque's number
  std::optional<std::string> bank;
  kernel::day::Day due_day;
  std::int64_t amount_minor = 0;
  bool credited = false;  // the sale has at least one credit note
  bool traite = false;

  bool operator==(const ChequeDue&) const = default;
};

struct DayTotal {
  kernel::day::Day day;
  std::int64_t total = 0;  // minor units, sales plus credit notes

  bool operator==(const DayTotal&) const = default;
};

struct MonthTotal {
  std::int32_t year = 0;
  std::uint8_t month = 0;  // 1 to 12
  std::int64_t total = 0;  // minor units, sales plus credit notes

  bool operator==(const MonthTotal&) const = default;
};

// The dashboard's figures. Amounts are minor units of the one currency.
struct SalesSummary {
  std::optional<std::string> currency;  // of every sale, credit note and payment; none when there is none
  std::uint32_t undated = 0;            // sales and credit notes without a day, left out of every figure
  std::vector<DayTotal> days;           // the 7 days ending today, oldest first
  std::vector<MonthTotal> months;       // the 6 calendar months ending with today's, oldest first
  std::uint32_t sales_count = 0;        // today's sales
  std::int64_t sales = 0;
  std::uint32_t credits_count = 0;  // today's credit notes
  std::int64_t credits = 0;         // 0 or negative
  std::int64_t net = 0;             // sales + credits
  std::int64_t cash = 0;            // today's sale payments by method
  std::int64_t cheques = 0;         // traites included
  std::int64_t transfers = 0;       // card payments included
  std::int64_t on_account = 0;
  std::vector<ChequeDue> cheques_due;  // by due day, document, line

  bool operator==(const SalesSummary&) const = default;
};

// Today's, the week's and the half-year's sales, today's takings and the
// customers' cheques and traites in hand, taken with a sale or on account,
// falling due over `window` days from today (none with a
// window of 0). MixedCurrency when the books hold sales, credit notes or
// payments in two currencies; Overflow for a sum beyond 64 bits or a day
// outside the calendar; Corrupt for an unknown payment method. Writes nothing.
HubResult<SalesSummary> sales_summary(Store& store, kernel::day::Day today, std::uint16_t window);

// One product of the stock screen.
struct StockValuationRow {
  kernel::ids::ProductId product;
  std::string name_fr;
  std::string name_ar;
  std::int64_t on_hand = 0;               // thousandths of the base unit, every warehouse and van together
  std::optional<std::int64_t> unit_cost;  // minor units per base unit at the average cost; none when provisional
  std::optional<std::int64_t> value;      // minor units of on_hand; none when provisional or on_hand < 0
  std::optional<std::int64_t> minimum;    // the stock minimum, thousandths; none without one
  bool negative = false;                  // on_hand < 0
  bool provisional = false;               // no valuation row, or not costed
  bool mismatch = false;                  // costed, and the valuation's quantity differs from on_hand
  bool low = false;                       // a minimum and on_hand <= minimum

  bool operator==(const StockValuationRow&) const = default;
};

struct StockValuation {
  std::vector<StockValuationRow> rows;  // catalogue order
  std::int64_t total_value = 0;         // minor units, the sum of the rows' values
  std::optional<std::string> currency;  // code of the first costed product; none when none is costed
};

// Every product with its on-hand, cost, value, minimum and warning flags,
// and the stock's total value. A stored currency that is not one is Corrupt;
// costed products in two currencies MixedCurrency; a cost, value or total
// beyond 64 bits Overflow. Writes nothing.
HubResult<StockValuation> stock_valuation(Store& store);

// cost_e4 × qty_milli / 10,000,000 minor units, in 128 bits, rounded half
// away from zero; beyond 64 bits Overflow.
HubResult<std::int64_t> value_at_cost(std::int64_t qty_milli, std::int64_t cost_e4);

}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::reports {

// A product's valuation, costed read as an integer. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product);
// Qty_milli of a product over every warehouse and van. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product);

}  // namespace hub::reports
