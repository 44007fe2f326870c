/*
 * Records a running cost and lists the costs of one month, both for an owner or manager. Recording
 * reads the payment part of the form, then the command id, and hands the store one record, naming
 * the counter drawer only for cash. Listing turns a month text into its first and last day, asks
 * the store for the rows of that range and writes each row's day and amount as text. The session
 * check must stay first, because recording then takes the user from the session without testing it
 * again.
 */
#include "desktop/commands/expenses.hpp"

#include <variant>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/payments.hpp"
#include "hub/expenses.hpp"

namespace desktop {
namespace {

// Digits only, at most `most` of them; none otherwise.
std::optional<std::int64_t> whole_number(std::string_view text, std::size_t most) {
  // The length limit also keeps the sum below from overflowing: the callers here allow at most 9
  // digits, far inside 64 bits.
  if (text.empty() || text.size() > most) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The month must be 1 to 12, as it indexes the table, and the year one that Day accepts, as the
// result is dereferenced unchecked. month_days tests both first. February gives 29 for 2024 and 28
// for 2023.
kernel::day::Day last_day_of(std::int64_t year, std::uint8_t month) {
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint8_t last = kDays[month - 1];
  if (month == 2 && kernel::day::is_leap_year(year)) last = 29;
  auto day = kernel::day::Day::from_ymd(static_cast<std::uint32_t>(year), month, last);
  return *day;
}

}  // namespace

std::string expense_error(const hub::HubError& error) {
  switch (error.kind()) {
    case hub::HubErrorKind::Conflict: return "conflict";
    case hub::HubErrorKind::NoCashSession: return "no_cash_session";
    case hub::HubErrorKind::CashAmount: return "cash_amount";
    case hub::HubErrorKind::PeriodLocked: return "period";
    case hub::HubErrorKind::Expense:
      switch (static_cast<hub::ExpenseError>(error.code())) {
        case hub::ExpenseError::Category: return "category";
        case hub::ExpenseError::Label: return "label";
        case hub::ExpenseError::Amount: return "amount";
        case hub::ExpenseError::Method: return "details";
      }
      // Reached when the code is none of the four reasons above.
      return "failed";
    default: return other_failure(error);
  }
}

tl::expected<bool, std::string> record_expense(hub::Store& books, const HubConfig& config,
                                               const std::optional<Session>& session, const dto::ExpenseFormDto& form,
                                               std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto read = payment_of(config, form.amount, form.method, form.reference, form.bank, form.due);
  if (!read) return tl::unexpected(read.error());
  auto id = hub::expenses::ExpenseId::parse(form.command);
  if (!id) return tl::unexpected(std::string("command"));

  const hub::expenses::ExpenseRecord record{*id,           local_day(now_secs), secs_to_ms(now_secs),
                                            form.category, form.label,          read->amount,
                                            read->method,  session->user};
  // Stays empty for every method but cash, so the store is given a drawer only when money leaves
  // it.
  std::optional<std::string_view> drawer;
  if (std::holds_alternative<hub::account_method::Cash>(record.method)) drawer = config.drawer;
  auto recorded = hub::expenses::record(books, record, drawer);
  if (!recorded) return tl::unexpected(expense_error(recorded.error()));
  return *recorded;
}

// "2024-02" gives 1 and 29 February 2024, and "+2024-2" gives the same. "2024-02-01" gives none:
// the split is at the first dash, and "02-01" is longer than two characters. A leading dash leaves
// the year empty, which is not a number.
std::optional<std::pair<kernel::day::Day, kernel::day::Day>> month_days(std::string_view month) {
  const auto dash = month.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view year_text = month.substr(0, dash);
  if (!year_text.empty() && (year_text.front() == '+' || year_text.front() == '-')) {
    // A minus sign can never lead: the first "-" ends the year.
    year_text.remove_prefix(1);
  }
  const auto year = whole_number(year_text, 9);
  const auto number = whole_number(month.substr(dash + 1), 2);
  if (!year || !number || *number < 1 || *number > 12) return std::nullopt;
  const auto m = static_cast<std::uint8_t>(*number);
  // Up to nine digits were read, so the range is tested before the year is narrowed to 32 bits.
  if (*year < 1 || *year > 9999) return std::nullopt;
  auto first = kernel::day::Day::from_ymd(static_cast<std::uint32_t>(*year), m, 1);
  if (!first) return std::nullopt;
  return std::pair{*first, last_day_of(*year, m)};
}

tl::expected<std::vector<dto::ExpenseDto>, std::string> expenses(hub::Store& books, const HubConfig& config,
                                                                 const std::optional<Session>& session,
                                                                 std::string_view month) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  const auto days = month_days(month);
  if (!days) return tl::unexpected(std::string("month"));
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  auto rows = hub::expenses::list(books.connection(), days->first.number, days->second.number);
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::ExpenseDto> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    // The last field says only whether the expense belongs to a cash session, not which one.
    out.push_back(dto::ExpenseDto{row.id, day_text(kernel::day::Day{row.day}), row.category, row.label,
                                  amount_text(row.amount_minor, *currency), row.method, row.reference,
                                  row.session.has_value()});
  }
  return out;
}

}  // namespace desktop
