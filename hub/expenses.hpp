#pragma once
// Expenses. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "hub/query.hpp"

namespace hub::expenses {

// id, day, category, label, amount_minor, currency, method, reference, session, by_user.
using ListRow = std::tuple<std::string, std::int32_t, std::string, std::string, std::int64_t, std::string, std::string,
                           std::optional<std::string>, std::optional<std::string>, std::string>;

// The expenses of first_day..last_day (both included), by day, time, id.
HubResult<std::vector<ListRow>> list(Connection& conn, std::int32_t first_day, std::int32_t last_day);

}  // namespace hub::expenses

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::expenses {

// Stored digest of an expense. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense);

}  // namespace hub::expenses
