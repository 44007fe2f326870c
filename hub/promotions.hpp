#pragma once
// Promotions and free goods: buy-N-get-M-free rules on one packaging level of
// one product over a range of days. Saving one is a local setting (no journal
// fact, outbox entry or period check). At posting time the sale's free lines
// must be exactly those the rules active on its day earn.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub {
struct SaleRecord;
}

namespace hub::promotions {

struct PromotionTag {};
using PromotionId = kernel::Id<PromotionTag>;

// id, product, level, buy_milli, free_milli, from_day, until_day (none: no
// end), active. Quantities in thousandths of the level's unit, days since 1970-01-01.
using ListRow = std::tuple<PromotionId, kernel::ids::ProductId, std::string, std::int64_t, std::int64_t, std::int32_t,
                           std::optional<std::int32_t>, bool>;
// product, level, buy_milli, free_milli of one active rule.
using RuleRow = std::tuple<kernel::ids::ProductId, std::string, std::int64_t, std::int64_t>;
// product, level, count_milli of one free-goods line of a sale.
using FreeRow = std::tuple<kernel::ids::ProductId, std::string, std::int64_t>;

// Every promotion, latest start first, then greater id text first. An id or
// product text that is no id is Corrupt.
HubResult<std::vector<ListRow>> list(Connection& conn);
// The rules active on `day`, by product then level.
HubResult<std::vector<RuleRow>> rules(Connection& conn, std::int32_t day);
// The same for one product, read by its key.
HubResult<std::vector<RuleRow>> rules_of(Connection& conn, std::string_view product, std::int32_t day);
// The free-goods lines a sale stored, in their order; empty for no such sale.
HubResult<std::vector<FreeRow>> sale_free(Connection& conn, std::string_view document);

// A promotion as the screen lists it and as it is saved.
struct PromotionRow {
  PromotionId id;  // chosen by the caller; saving again under it replaces the promotion
  kernel::ids::ProductId product;
  std::string level;                       // packaging level code of the product, matched exactly
  std::int64_t buy_milli = 0;              // quantity to buy, thousandths of the level's unit
  std::int64_t free_milli = 0;             // given free per buy quantity, thousandths of the level's unit
  std::int32_t from_day = 0;               // first day of validity, days since 1970-01-01
  std::optional<std::int32_t> until_day;   // last day, inclusive; none: no end
  bool active = true;
  bool operator==(const PromotionRow&) const = default;
};

// One rule active on a day.
struct PromotionRule {
  kernel::ids::ProductId product;
  std::string level;
  std::int64_t buy_milli = 0;   // thousandths of the level's unit
  std::int64_t free_milli = 0;  // thousandths of the level's unit, per whole buy quantity
  bool operator==(const PromotionRule&) const = default;
};

// One line of free goods. Equal when product, level (byte for byte) and count are.
struct FreeLine {
  kernel::ids::ProductId product;
  std::string level;
  std::int64_t count_milli = 0;  // thousandths of the level's unit
  bool operator==(const FreeLine&) const = default;
};

// Every promotion, latest start first, then greater id text first.
HubResult<std::vector<PromotionRow>> list(Store& store);

// The rules active on `day` (the counter passes today's business day).
HubResult<std::vector<PromotionRule>> active_on(Store& store, std::int32_t day);

// Creates the promotion or replaces the one with its id, keeping the first
// save's created_ms. In this order: Qty (buy or free not a positive whole
// number of units, or past the books' ceiling), Days (end before start), then inside one immediate
// transaction Product (no such level of the product, exact match) and, for an
// active promotion only, Overlap (another active one of the same product and
// level shares a day). Leaves the books unchanged on every failure.
HubResult<void> save(Store& store, const PromotionRow& promotion, std::int64_t now_ms);

// The free-goods lines a posted sale stored, in their order.
HubResult<std::vector<FreeLine>> sale_free(Store& store, std::string_view document);

// Inside the sale's transaction: the sale's free lines must be exactly those
// earned by the rules active on its day (Promotions(Free) otherwise); the
// rules are read for the sale's priced products alone. Sums beyond 64 bits
// are Overflow. A sale without pricing is not checked. Writes nothing. The
// stock lines are held to the priced and free lines by the sale's catalogue
// check (sale_catalogue.hpp).
HubResult<void> free_goods(Connection& conn, const SaleRecord& sale);

// `count_milli` of a level converted to base thousandths (count x per / 1000,
// truncated toward zero); none when the product has no such level; Overflow
// beyond 64 bits.
HubResult<std::optional<std::int64_t>> level_factor(Connection& conn, std::string_view product,
                                                    std::string_view level, std::int64_t count_milli);

// Whether another active promotion (not `id`) of the product and level covers
// a day of [from_day, until_day]; none as the end is an open end.
HubResult<bool> overlaps(Connection& conn, std::string_view id, std::string_view product, std::string_view level,
                         std::int32_t from_day, std::optional<std::int32_t> until_day);

}  // namespace hub::promotions

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::promotions {

// Per_milli of a packaging level. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_level_factor(Connection& conn, std::string_view product, std::string_view level);
// Whether another active promotion of the product and level covers a day of
// [first_day, last_day]; no last day is an open end. No row: always one row.
HubResult<RowOf<col::Flag>> query_overlap(Connection& conn, std::string_view promotion, std::string_view product,
                                          std::string_view level, std::int32_t first_day,
                                          std::optional<std::int32_t> last_day);

}  // namespace hub::promotions
