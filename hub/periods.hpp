#pragma once
// Month periods: the guard every posting writer runs inside its transaction
// before it writes, refusing locked months and flagging reopened ones.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::periods {

enum class PeriodState : std::uint8_t { open = 0, locked = 1, reopened = 2 };

struct YearMonth {
  std::int32_t year = 0;
  std::uint8_t month = 0;  // 1 to 12
  bool operator==(const YearMonth&) const = default;
};

// The calendar month of a day number; none outside years 1 to 9999.
std::optional<YearMonth> year_month(std::int32_t day);

// The stored state text of a month, by the absent rule (no row: none).
HubResult<std::optional<std::optional<std::string>>> query_state(Connection& conn, std::int32_t year,
                                                                  std::int32_t month);

// No row, or a NULL state, is open; a text outside the three is Corrupt.
HubResult<PeriodState> state_of(Connection& conn, std::int32_t year, std::int32_t month);

// Before a write dated `day`: PeriodLocked for a locked month, Overflow for a
// day outside years 1 to 9999; else whether the month was reopened (the
// writer's rows then carry correction = 1).
HubResult<bool> ensure_open(Connection& conn, std::int32_t day);

}  // namespace hub::periods
