/*
 * Decides whether a posting dated on a given day may be written. ensure_open turns the day into a
 * year and month, state_of reads that month's stored word through query_state, and the result is a
 * refusal or the reopened flag. Nothing is written here.
 */
#include "hub/periods.hpp"

#include "domain/kernel/day.hpp"
#include "hub/query.hpp"

namespace hub::periods {

std::optional<YearMonth> year_month(std::int32_t day) {
  const kernel::day::Ymd ymd = kernel::day::Day{day}.to_ymd();
  // Both ends are included: year 9999 passes, year 10000 gives none.
  if (ymd.year < 1 || ymd.year > 9999 || ymd.month < 1 || ymd.month > 12) return std::nullopt;
  return YearMonth{ymd.year, ymd.month};
}

HubResult<std::optional<std::optional<std::string>>> query_state(Connection& conn, std::int32_t year,
                                                                  std::int32_t month) {
  return absent(
      query_row<col::OptText>(conn, "SELECT state FROM periods WHERE year = ?1 AND month = ?2", {year, month}));
}

HubResult<PeriodState> state_of(Connection& conn, std::int32_t year, std::int32_t month) {
  auto state = query_state(conn, year, month);
  if (!state) return tl::unexpected(state.error());
  // The outer optional is the row, the inner one the column; the row must be tested first, before
  // the column is reached.
  if (!*state || !**state) return PeriodState::open;
  const std::string& word = ***state;
  if (word == "open") return PeriodState::open;
  if (word == "locked") return PeriodState::locked;
  if (word == "reopened") return PeriodState::reopened;
  return tl::unexpected(HubError(HubErrorKind::Corrupt));
}

HubResult<bool> ensure_open(Connection& conn, std::int32_t day) {
  const auto ym = year_month(day);
  if (!ym) return tl::unexpected(HubError(HubErrorKind::Overflow));
  auto state = state_of(conn, ym->year, ym->month);
  if (!state) return tl::unexpected(state.error());
  switch (*state) {
    case PeriodState::locked: return tl::unexpected(HubError(HubErrorKind::PeriodLocked));
    case PeriodState::reopened: return true;
    case PeriodState::open: return false;
  }
  // Not reached for the three states, which all return in the switch.
  return false;
}

}  // namespace hub::periods
