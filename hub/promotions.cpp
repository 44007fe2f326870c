/*
 * Stores promotions, answers which apply on a day, and checks the free goods a sale carries.
 * Functions taking a Connection run single reads and turn id texts into ids; most of those taking
 * a Store pass these rows on in the types callers use. save makes its checks and its write in one
 * transaction, while free_goods recomputes what the rules earn and compares it with the sale.
 * Quantities are in thousandths of a unit, and both the first and the last day of a promotion
 * count.
 */
#include "hub/promotions.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "hub/sales.hpp"
#include "hub/values.hpp"

namespace hub::promotions {

namespace {
// A read error of a list row is mapped; an id column that is no id is Corrupt.
template <class T>
HubResult<T> mapped(SqlResult<T> cells) {
  if (!cells) return tl::unexpected(map_sql_error(cells.error()));
  return std::move(*cells);
}
}  // namespace

// Latest first day first; the id settles ties, so promotions starting on the same day keep a fixed
// order.
HubResult<std::vector<ListRow>> list(Connection& conn) {
  return read_list(
      conn,
      "SELECT id, product, level, buy_milli, free_milli, from_day, until_day, active FROM promotions"
      " ORDER BY from_day DESC, id DESC",
      {}, [](const Statement& row) -> HubResult<ListRow> {
        // Columns are read by position, so this type list, the SELECT above and the names bound
        // below have to change together.
        auto cells = mapped(read_columns<col::Text, col::Text, col::Text, col::Integer, col::Integer, col::Int32,
                                         col::OptInt32, col::Flag>(row));
        if (!cells) return tl::unexpected(std::move(cells.error()));
        auto& [id, product, level, buy, free, from, until, active] = *cells;
        auto promotion = id_of_text<PromotionTag>(id);
        if (!promotion) return tl::unexpected(std::move(promotion.error()));
        auto product_id = id_of_text<kernel::ids::ProductTag>(product);
        if (!product_id) return tl::unexpected(std::move(product_id.error()));
        return ListRow{*promotion, *product_id, std::move(level), buy, free, from, until, active};
      });
}

namespace {

// Shared by rules and rules_of, so both must select these four columns in this order.
HubResult<RuleRow> rule_row(const Statement& row) {
  auto cells = mapped(read_columns<col::Text, col::Text, col::Integer, col::Integer>(row));
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [product, level, buy, free] = *cells;
  auto product_id = id_of_text<kernel::ids::ProductTag>(product);
  if (!product_id) return tl::unexpected(std::move(product_id.error()));
  return RuleRow{*product_id, std::move(level), buy, free};
}

}  // namespace

// Both ends are inclusive: a promotion from day 10 until day 12 applies on 10, 11 and 12. One with
// no last day applies from its first day on.
HubResult<std::vector<RuleRow>> rules(Connection& conn, std::int32_t day) {
  return read_list(
      conn,
      "SELECT product, level, buy_milli, free_milli FROM promotions"
      " WHERE active = 1 AND from_day <= ?1 AND (until_day IS NULL OR until_day >= ?1) ORDER BY product, level",
      {day}, rule_row);
}

// `product` is compared with the stored text, so it must be the id's to_string form, which is what
// save writes and earned passes.
HubResult<std::vector<RuleRow>> rules_of(Connection& conn, std::string_view product, std::int32_t day) {
  return read_list(conn,
                   "SELECT product, level, buy_milli, free_milli FROM promotions WHERE product = ?1 AND active = 1"
                   " AND from_day <= ?2 AND (until_day IS NULL OR until_day >= ?2) ORDER BY level",
                   {product, day}, rule_row);
}

HubResult<std::vector<FreeRow>> sale_free(Connection& conn, std::string_view document) {
  return read_list(conn, "SELECT product, level, count_milli FROM sale_free WHERE document = ?1 ORDER BY n", {document},
                   [](const Statement& row) -> HubResult<FreeRow> {
                     auto cells = mapped(read_columns<col::Text, col::Text, col::Integer>(row));
                     if (!cells) return tl::unexpected(std::move(cells.error()));
                     auto& [product, level, count] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     return FreeRow{*product_id, std::move(level), count};
                   });
}

}  // namespace hub::promotions

namespace hub::promotions {

// An empty optional inside a good result means the product has no such level; level_factor hands
// that on as an answer, not an error.
HubResult<std::optional<RowOf<col::Integer>>> query_level_factor(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Integer>(conn, "SELECT per_milli FROM product_levels WHERE product = ?1 AND code = ?2", {product, level}));
}

// Two ranges meet when each begins no later than the other ends. Days 10 to 20 clash with a stored
// 20 to 30, since day 20 is in both, but not with 21 to 30. Leaving out the promotion's own id
// lets it be saved again without clashing with its stored row.
HubResult<RowOf<col::Flag>> query_overlap(Connection& conn, std::string_view promotion, std::string_view product,
                                          std::string_view level, std::int32_t first_day,
                                          std::optional<std::int32_t> last_day) {
  // 2147483647, the greatest day, stands for an open end on either side.
  const std::optional<std::int64_t> last = last_day ? std::optional<std::int64_t>(*last_day) : std::nullopt;
  return required(query_row<col::Flag>(
      conn,
      "SELECT EXISTS (SELECT 1 FROM promotions WHERE active = 1 AND id <> ?1 AND product = ?2 AND level = ?3"
      " AND from_day <= coalesce(?5, 2147483647) AND coalesce(until_day, 2147483647) >= ?4)",
      {promotion, product, level, first_day, last}));
}

}  // namespace hub::promotions

namespace hub::promotions {

namespace {

// Wide enough for the product of any two 64-bit numbers, so level_factor can multiply first and
// check the range afterwards.
__extension__ typedef __int128 i128;

HubError promotions_error(PromotionsError e) { return HubError::promotions(e); }
HubError overflow() { return HubError(HubErrorKind::Overflow); }

// 2000 passes; 1500, 0 and negative amounts do not.
bool whole_units(std::int64_t milli) { return milli > 0 && milli % 1000 == 0; }

// One total order over (product, level, count), to compare lists as multisets.
bool free_before(const FreeLine& a, const FreeLine& b) {
  return std::tie(a.product, a.level, a.count_milli) < std::tie(b.product, b.level, b.count_milli);
}

// The free lines the rules active on the sale's day earn: at most one per
// rule. Only the rules of the products the sale prices can earn any.
HubResult<std::vector<FreeLine>> earned(Connection& conn, const SaleRecord& sale) {
  std::vector<kernel::ids::ProductId> products;
  for (const auto& line : sale.pricing->priced) {
    // Each product is kept once. A product priced on two lines would otherwise have its rules read
    // twice and earn its free goods twice.
    if (std::find(products.begin(), products.end(), line.product) == products.end()) products.push_back(line.product);
  }
  std::vector<FreeLine> out;
  for (const auto& priced_product : products) {
    auto found = rules_of(conn, priced_product.to_string(), sale.day.number);
    if (!found) return tl::unexpected(std::move(found.error()));
    for (const auto& [product, level, buy, free] : *found) {
      // Lines of the same product and level are added up before dividing. Buying 6000 to get 1000
      // free, lines of 4000 and 8000 make 12000, two batches and 2000 free, where line by line
      // they would earn only one batch. Levels are not converted into each other, so other levels
      // add nothing.
      std::int64_t sum = 0;
      for (const auto& line : sale.pricing->priced) {
        if (line.product != product || line.level != level) continue;
        if (__builtin_add_overflow(sum, line.count.milli, &sum)) return tl::unexpected(overflow());
      }
      // Rounds down, so a part batch earns nothing. The divisor relies on save, which refuses a
      // buy_milli of zero or less.
      const std::int64_t batches = sum / buy;
      // No batch gives no line at all, not a line of zero: free_goods compares whole lists, and an
      // extra line would make them differ.
      if (batches <= 0) continue;
      std::int64_t count = 0;
      if (__builtin_mul_overflow(batches, free, &count)) return tl::unexpected(overflow());
      out.push_back(FreeLine{product, level, count});
    }
  }
  return out;
}

}  // namespace

HubResult<std::vector<PromotionRow>> list(Store& store) {
  auto rows = list(store.connection());
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::vector<PromotionRow> out;
  out.reserve(rows->size());
  for (auto& [id, product, level, buy, free, from, until, active] : *rows) {
    out.push_back(PromotionRow{id, product, std::move(level), buy, free, from, until, active});
  }
  return out;
}

HubResult<std::vector<PromotionRule>> active_on(Store& store, std::int32_t day) {
  auto found = rules(store.connection(), day);
  if (!found) return tl::unexpected(std::move(found.error()));
  std::vector<PromotionRule> out;
  out.reserve(found->size());
  for (auto& [product, level, buy, free] : *found) out.push_back(PromotionRule{product, std::move(level), buy, free});
  return out;
}

// Checks that need no stored data come first, before the transaction is opened. Every later
// failure returns ahead of the commit, so a promotion is written only after all checks pass.
HubResult<void> save(Store& store, const PromotionRow& promotion, std::int64_t now_ms) {
  if (!whole_units(promotion.buy_milli) || !whole_units(promotion.free_milli) ||
      !kernel::within_ceiling(kernel::Qty{promotion.buy_milli}) ||
      !kernel::within_ceiling(kernel::Qty{promotion.free_milli})) {
    return tl::unexpected(promotions_error(PromotionsError::Qty));
  }
  // A last day equal to the first is accepted and makes a promotion of one day.
  if (promotion.until_day && *promotion.until_day < promotion.from_day) {
    return tl::unexpected(promotions_error(PromotionsError::Days));
  }
  const std::string id = promotion.id.to_string();
  const std::string product = promotion.product.to_string();
  Connection& conn = store.connection();

  // The write lock is taken before the checks, not at the insert, so no other writer can add an
  // overlapping promotion between the overlap check and the write.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  // Only whether the level exists matters here. A count of 1000 is one unit, which gives back the
  // stored factor unchanged, so this call cannot overflow.
  auto level = level_factor(conn, product, promotion.level, 1000);
  if (!level) return tl::unexpected(std::move(level.error()));
  if (!*level) return tl::unexpected(promotions_error(PromotionsError::Product));

  // An inactive promotion may share its days with others. Saving it again as active brings it
  // through this check.
  if (promotion.active) {
    auto other = overlaps(conn, id, product, promotion.level, promotion.from_day, promotion.until_day);
    if (!other) return tl::unexpected(std::move(other.error()));
    if (*other) return tl::unexpected(promotions_error(PromotionsError::Overlap));
  }

  {
    // A known id has its row updated, but created_ms is left out of the update, so `now_ms` counts
    // only for a new promotion. The block ends the statement's life before the commit.
    auto upsert = conn.prepare(
        "INSERT INTO promotions (id, product, level, buy_milli, free_milli, from_day, until_day, active, created_ms)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
        " ON CONFLICT (id) DO UPDATE SET product = excluded.product, level = excluded.level,"
        " buy_milli = excluded.buy_milli, free_milli = excluded.free_milli, from_day = excluded.from_day,"
        " until_day = excluded.until_day, active = excluded.active");
    if (!upsert) return tl::unexpected(map_sql_error(upsert.error()));
    const std::optional<std::int64_t> until =
        promotion.until_day ? std::optional<std::int64_t>(*promotion.until_day) : std::nullopt;
    // In the order of ?1 to ?9; a column added to the statement needs its value at the same place
    // here.
    const Param params[] = {id,
                            product,
                            promotion.level,
                            promotion.buy_milli,
                            promotion.free_milli,
                            promotion.from_day,
                            until,
                            promotion.active ? 1 : 0,
                            now_ms};
    if (auto bound = bind_params(*upsert, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = upsert->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::vector<FreeLine>> sale_free(Store& store, std::string_view document) {
  auto rows = sale_free(store.connection(), document);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::vector<FreeLine> out;
  out.reserve(rows->size());
  for (auto& [product, level, count] : *rows) out.push_back(FreeLine{product, std::move(level), count});
  return out;
}

// A sale without pricing passes unchecked. Otherwise the free lines must be exactly those earned:
// a missing, extra or different line is refused, including free goods carried where no rule
// applies.
HubResult<void> free_goods(Connection& conn, const SaleRecord& sale) {
  if (!sale.pricing) return {};
  const SalePricing& pricing = *sale.pricing;

  auto expected = earned(conn, sale);
  if (!expected) return tl::unexpected(std::move(expected.error()));
  std::vector<FreeLine> carried;
  carried.reserve(pricing.free.size());
  for (const auto& line : pricing.free) carried.push_back(FreeLine{line.product, line.level, line.count.milli});
  // Sorting both lists makes the order of lines irrelevant, but not how they are split: two
  // carried lines of 1000 do not equal one earned line of 2000.
  std::sort(expected->begin(), expected->end(), free_before);
  std::sort(carried.begin(), carried.end(), free_before);
  if (carried != *expected) return tl::unexpected(promotions_error(PromotionsError::Free));
  return {};
}

// Converts a count at a level into base units: 2000 of a level with per_milli 12000 is 24000. A
// level the product lacks gives an empty optional.
HubResult<std::optional<std::int64_t>> level_factor(Connection& conn, std::string_view product,
                                                    std::string_view level, std::int64_t count_milli) {
  auto per = query_level_factor(conn, product, level);
  if (!per) return tl::unexpected(std::move(per.error()));
  if (!*per) return std::optional<std::int64_t>();
  // Multiplied before dividing, so only the final result is rounded, toward zero: a count of 1 at
  // per_milli 1500 gives 1.
  const i128 base = static_cast<i128>(count_milli) * static_cast<i128>(**per) / 1000;
  if (base > std::numeric_limits<std::int64_t>::max() || base < std::numeric_limits<std::int64_t>::min()) {
    return tl::unexpected(overflow());
  }
  return std::optional<std::int64_t>(static_cast<std::int64_t>(base));
}

// `id` is only excluded from the search, so a promotion can be checked whether or not it is
// already stored.
HubResult<bool> overlaps(Connection& conn, std::string_view id, std::string_view product, std::string_view level,
                         std::int32_t from_day, std::optional<std::int32_t> until_day) {
  return query_overlap(conn, id, product, level, from_day, until_day);
}

}  // namespace hub::promotions
