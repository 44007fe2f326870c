#pragma once
// Promotions and free goods. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"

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
// The free-goods lines a sale stored, in their order; empty for no such sale.
HubResult<std::vector<FreeRow>> sale_free(Connection& conn, std::string_view document);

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
