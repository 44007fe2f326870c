#pragma once
// The line of a partner's statement, shared by the customer and the supplier
// accounts, and the running balance both compute the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

struct StatementLine {
  std::int32_t day = 0;               // day of the entry; 0 for an entry without day
  std::string reference;              // document number, receipt or payment id, cheque number; '' for the opening balance
  std::int64_t debit = 0;             // minor units added to what is owed, 0 or more
  std::int64_t credit = 0;            // minor units taken off, 0 or more
  std::int64_t balance = 0;           // running balance after this line
  std::optional<std::string> method;  // kind of the entry; none for a sale on account or a purchase
  bool operator==(const StatementLine&) const = default;
};

// Runs a statement query whose first five columns are day (integer or NULL),
// reference (text or NULL), debit, credit (integers) and method (text or
// NULL), already in statement order, with `party` as its one parameter, and
// adds the running balance from 0. Overflow when it leaves the 64-bit range.
HubResult<std::vector<StatementLine>> read_statement(Connection& conn, std::string_view sql, std::string_view party);
// The same with a second parameter ?2.
HubResult<std::vector<StatementLine>> read_statement(Connection& conn, std::string_view sql, std::string_view party,
                                                     std::string_view second);

// The balance of the last line, 0 for no line.
inline std::int64_t closing_of(const std::vector<StatementLine>& lines) {
  return lines.empty() ? 0 : lines.back().balance;
}

}  // namespace hub
