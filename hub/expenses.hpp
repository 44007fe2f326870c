#pragma once
// Expenses: money spent outside purchases, in a fixed list of categories.
// A cash expense comes out of the drawer's open session and lowers its
// expected cash. Each expense is journalled ("expense") and queued for the
// relay on lane "expenses"; its id is its replay key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "hub/account_payment.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub::expenses {

struct ExpenseTag {};
using ExpenseId = kernel::Id<ExpenseTag>;

// The categories, compared exactly (case-sensitive, untrimmed).
inline constexpr std::array<std::string_view, 10> kCategories = {
    "rent", "salaries", "fuel", "transport", "utilities", "maintenance", "supplies", "fees", "taxes", "other"};

// Longest label after cleaning, in scalar values.
inline constexpr std::size_t kLabelMaxScalars = 120;

// One expense to record; owned by the caller.
struct ExpenseRecord {
  ExpenseId id;  // the command id: also the replay key
  kernel::day::Day day;
  std::int64_t at_ms = 0;  // time of recording, Unix ms
  std::string category;
  std::string label;  // as typed; cleaned by the writer
  kernel::money::Money amount;
  AccountPaymentMethod method;
  std::string by_user;  // staff id text; empty when none
};

// The stored form of an expense's method.
struct ExpenseColumns {
  std::string method;                    // "cash", "cheque", "transfer" or "card"
  std::optional<std::string> reference;  // as received, untrimmed
  std::optional<std::string> bank;       // a cheque's bank, or a card's network text
  std::optional<std::int32_t> due_day;   // a cheque's due day
  bool operator==(const ExpenseColumns&) const = default;
};

struct ExpenseRow {
  std::string id;
  std::int32_t day = 0;
  std::string category;
  std::string label;
  std::int64_t amount_minor = 0;
  std::string currency;  // code
  std::string method;
  std::optional<std::string> reference;
  std::optional<std::string> session;  // set for an expense paid from the drawer
  std::string by_user;
  bool operator==(const ExpenseRow&) const = default;
};

// The expenses of first_day..last_day (both included), by day, time, id.
HubResult<std::vector<ExpenseRow>> list(Connection& conn, std::int32_t first_day, std::int32_t last_day);

// The stored columns of a method: cash as is; cheque with a reference and a
// bank, transfer and card with a reference, none of them blank; on account and
// traite never. Anything else is Expense(Method).
HubResult<ExpenseColumns> parse_method(const AccountPaymentMethod& method);

// 64-bit FNV-1a of "expense|" + id|day|category|label|amount minor|currency|
// method|reference|bank|due (absent ones empty), read as signed. by_user,
// at_ms and the drawer are not part of it. Expense(Method) as parse_method.
HubResult<std::int64_t> digest(const ExpenseRecord& record, std::string_view clean_label);

// The digest stored for an expense id text; none when absent.
HubResult<std::optional<std::int64_t>> stored_digest(Connection& conn, std::string_view id);

// Records an expense in one immediate transaction; answers true for a replay
// (same id, same digest: nothing written) and false for a new expense.
// `drawer` is given for a cash expense (the counter's drawer) and for no
// other: the drawer's open session must exist (NoCashSession), be in the
// amount's currency (SessionCurrency) and, for cash, hold at least the
// amount (CashAmount); its id is stored with the expense. Refusals before any
// write: Expense(Category|Label|Amount|Method); Conflict for the id with
// another digest; PeriodLocked; CashAmount for a blank drawer name.
HubResult<bool> record(Store& store, const ExpenseRecord& record, std::optional<std::string_view> drawer);

}  // namespace hub::expenses

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::expenses {

// Stored digest of an expense. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense);

}  // namespace hub::expenses
