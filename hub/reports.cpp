#include "hub/reports.hpp"

#include <limits>
#include <map>

#include "domain/kernel/money.hpp"
#include "hub/catalogue.hpp"

namespace hub::reports {

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> top_sellers(Connection& conn, std::int32_t first_day,
                                                                                  std::int32_t last_day, std::int64_t limit) {
  return read_list(conn,
                   "SELECT m.product, -SUM(m.qty_milli) AS sold FROM stock_movements m JOIN documents d ON d.id = m.source"
                   " WHERE m.kind IN ('sale', 'customer_return') AND d.day BETWEEN ?1 AND ?2"
                   " GROUP BY m.product HAVING sold > 0 ORDER BY sold DESC, m.product LIMIT ?3",
                   {first_day, last_day, limit},
                   [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

}  // namespace hub::reports

namespace hub::reports {

HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>(conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {product}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1", {product}));
}

}  // namespace hub::reports

namespace hub {

HubResult<std::int64_t> value_at_cost(std::int64_t qty_milli, std::int64_t cost_e4) {
  __extension__ typedef __int128 i128;
  constexpr i128 kScale = 10'000'000;  // thousandths of a unit times ten-thousandths of a minor unit
  const i128 product = static_cast<i128>(cost_e4) * qty_milli;
  i128 quotient = product / kScale;
  const i128 remainder = product % kScale;
  if (remainder >= kScale / 2) ++quotient;
  if (remainder <= -kScale / 2) --quotient;
  if (quotient < std::numeric_limits<std::int64_t>::min() || quotient > std::numeric_limits<std::int64_t>::max()) {
    return tl::unexpected(HubError(HubErrorKind::Overflow));
  }
  return static_cast<std::int64_t>(quotient);
}

HubResult<StockValuation> stock_valuation(Store& store) {
  auto& conn = store.connection();
  auto minimums = catalogue::minimums(conn);
  if (!minimums) return tl::unexpected(minimums.error());
  std::map<std::string, std::int64_t> minimum_of;  // product id text -> min_milli
  for (const auto& [product, min_milli] : *minimums) minimum_of.emplace(product.to_string(), min_milli);
  auto products = catalogue::product_ids(conn);
  if (!products) return tl::unexpected(products.error());

  StockValuation out;
  std::optional<kernel::money::Currency> screen;  // the first costed product's currency
  for (auto& product : *products) {
    StockValuationRow row{product.id, std::move(product.name_fr), std::move(product.name_ar), 0, std::nullopt,
                          std::nullopt, std::nullopt, false, false, false, false};
    const std::string id = product.id.to_string();
    if (auto found = minimum_of.find(id); found != minimum_of.end()) row.minimum = found->second;

    auto on_hand = reports::query_on_hand(conn, id);
    if (!on_hand) return tl::unexpected(on_hand.error());
    row.on_hand = *on_hand;

    // The exponent is read as a plain integer so that any stored value
    // outside a currency's range is Corrupt, not a read error.
    auto valuation = absent(query_row<col::Integer, col::Integer, col::Text, col::Integer, col::Integer>(
        conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {id}));
    if (!valuation) return tl::unexpected(valuation.error());
    if (!*valuation || std::get<4>(**valuation) != 1) {
      row.provisional = true;
    } else {
      const auto& [qty_milli, cost_e4, code, exponent, costed] = **valuation;
      if (exponent < 0 || exponent > 255) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      auto currency = kernel::money::Currency::make(code, static_cast<std::uint8_t>(exponent));
      if (!currency) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      if (!screen) {
        screen = *currency;
        out.currency = code;
      } else if (!(*screen == *currency)) {
        return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
      }
      row.mismatch = qty_milli != row.on_hand;
      auto unit = value_at_cost(1000, cost_e4);
      if (!unit) return tl::unexpected(unit.error());
      row.unit_cost = *unit;
      if (row.on_hand >= 0) {
        auto value = value_at_cost(row.on_hand, cost_e4);
        if (!value) return tl::unexpected(value.error());
        row.value = *value;
        if (__builtin_add_overflow(out.total_value, *value, &out.total_value)) {
          return tl::unexpected(HubError(HubErrorKind::Overflow));
        }
      }
    }
    row.negative = row.on_hand < 0;
    row.low = row.minimum && row.on_hand <= *row.minimum;
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace hub
