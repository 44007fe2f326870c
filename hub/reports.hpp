#pragma once
// Dashboard figures and stock valuation reports. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tuple>
#include <vector>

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

namespace hub {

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
