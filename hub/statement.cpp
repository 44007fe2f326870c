/*
 * Both overloads run the caller's query through the same five column readers, then pass the rows,
 * or the store error, to one fold that turns debits and credits into a running balance in row
 * order.
 */
#include "hub/statement.hpp"

#include <utility>

#include "hub/query.hpp"

namespace hub {

namespace {

using StatementRows = std::vector<RowOf<col::OptInt32, col::OptText, col::Integer, col::Integer, col::OptText>>;

HubResult<std::vector<StatementLine>> running(HubResult<StatementRows> rows) {
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::vector<StatementLine> lines;
  lines.reserve(rows->size());
  std::int64_t balance = 0;
  for (auto& [day, reference, debit, credit, method] : *rows) {
    // The debit goes in before the credit comes off, so a line fails when that halfway sum
    // overflows, even if its net would fit. A debit of 500, then a credit of 200, give balances
    // 500 and 300.
    if (__builtin_add_overflow(balance, debit, &balance) || __builtin_sub_overflow(balance, credit, &balance)) {
      return tl::unexpected(HubError(HubErrorKind::Overflow));
    }
    lines.push_back(StatementLine{day.value_or(0), std::move(reference).value_or(std::string()), debit, credit,
                                  balance, std::move(method)});
  }
  return lines;
}

}  // namespace

HubResult<std::vector<StatementLine>> read_statement(Connection& conn, std::string_view sql, std::string_view party) {
  return running(query_list<col::OptInt32, col::OptText, col::Integer, col::Integer, col::OptText>(conn, sql, {party}));
}

HubResult<std::vector<StatementLine>> read_statement(Connection& conn, std::string_view sql, std::string_view party,
                                                     std::string_view second) {
  return running(
      query_list<col::OptInt32, col::OptText, col::Integer, col::Integer, col::OptText>(conn, sql, {party, second}));
}

}  // namespace hub
