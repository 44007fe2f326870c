/*
 * Turns a year and month into an inclusive range of day numbers and reads the VAT figures as SQL
 * aggregates over that range. month_summary begins the transaction first, then takes the currency,
 * the rates and the count-and-sum figures in turn on the same connection. The first read that
 * fails ends it with that error, so a half-filled summary is not returned.
 */
#include "hub/vat.hpp"

#include <tuple>

namespace hub::vat {

namespace {

// Each statement aggregates without GROUP BY, so it gives exactly one row even when no document
// matches, which the required() read below relies on. Over no rows SUM is NULL, hence the optional
// second column.
std::string_view sum_sql(SumRow which) {
  switch (which) {
    // EXISTS counts a sale once however many tax lines it has; a join would count a sale taxed at
    // two rates twice.
    case SumRow::priced_sales:
      return "SELECT count(*), 0 FROM documents d WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
             " AND EXISTS (SELECT 1 FROM sale_taxes t WHERE t.document = d.id)";
    case SumRow::unpriced_sales:
      return "SELECT count(*), SUM(d.total_minor) FROM documents d WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
             " AND NOT EXISTS (SELECT 1 FROM sale_taxes t WHERE t.document = d.id)";
    // The sign is turned here: stored totals of -1200 and -300 give 1500.
    case SumRow::credit_notes:
      return "SELECT count(*), -SUM(total_minor) FROM documents WHERE kind = 'credit_note' AND day BETWEEN ?1 AND ?2";
    case SumRow::purchases:
      return "SELECT count(*), SUM(total_minor) FROM documents WHERE kind = 'purchase' AND day BETWEEN ?1 AND ?2";
  }
  return {};
}

}  // namespace

HubResult<RowOf<col::Uint32, col::OptInteger>> query_sum_row(Connection& conn, SumRow which, std::int32_t first_day,
                                                             std::int32_t last_day) {
  return required(query_row<col::Uint32, col::OptInteger>(conn, sum_sql(which), {first_day, last_day}));
}

}  // namespace hub::vat

namespace hub::vat {

namespace {

// LIMIT 2 is enough to tell one currency from several without listing them all. A month without
// such documents gives none, not an error.
HubResult<std::optional<std::string>> month_currency(Connection& conn, kernel::day::Day first, kernel::day::Day last) {
  auto codes = query_list<col::Text>(conn,
                                     "SELECT DISTINCT currency FROM documents"
                                     " WHERE kind IN ('sale', 'credit_note', 'purchase') AND day BETWEEN ?1 AND ?2 LIMIT 2",
                                     {first.number, last.number});
  if (!codes) return tl::unexpected(codes.error());
  if (codes->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  if (codes->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(codes->front()));
}

// Grouping by code and rate together keeps a code used at two rates in the month as two rows.
// Credit notes are left out, so these sums are not reduced by them.
HubResult<std::vector<VatRateRow>> month_rates(Connection& conn, kernel::day::Day first, kernel::day::Day last) {
  return read_list(conn,
                   "SELECT t.code, t.bps, SUM(t.base_minor), SUM(t.tax_minor)"
                   " FROM sale_taxes t JOIN documents d ON d.id = t.document"
                   " WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
                   " GROUP BY t.code, t.bps ORDER BY t.bps DESC, t.code",
                   {first.number, last.number}, [](const Statement& row) -> HubResult<VatRateRow> {
                     auto cells = read_columns<col::Text, col::Uint32, col::Integer, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [code, bps, base, tax] = *cells;
                     return VatRateRow{std::move(code), bps, base, tax};
                   });
}

}  // namespace

HubResult<std::pair<std::uint32_t, std::int64_t>> count_and_sum(Connection& conn, kernel::day::Day first,
                                                                kernel::day::Day last, SumRow which) {
  auto row = query_sum_row(conn, which, first.number, last.number);
  if (!row) return tl::unexpected(row.error());
  return std::make_pair(std::get<0>(*row), std::get<1>(*row).value_or(0));
}

HubResult<VatSummary> month_summary(Store& store, std::int32_t year, std::uint8_t month) {
  // The bounds come before the casts below: a negative year would wrap to a huge unsigned one.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return tl::unexpected(HubError(HubErrorKind::Overflow));
  const auto first = kernel::day::Day::from_ymd(static_cast<std::uint32_t>(year), month, 1);
  // Taking the first day of the next month and stepping back one day avoids any table of month
  // lengths: for February 2024 it is 1 March less one day, the 29th.
  const auto next = month == 12 ? kernel::day::Day::from_ymd(static_cast<std::uint32_t>(year) + 1, 1, 1)
                                : kernel::day::Day::from_ymd(static_cast<std::uint32_t>(year), static_cast<std::uint8_t>(month + 1), 1);
  if (!first || !next) return tl::unexpected(HubError(HubErrorKind::Overflow));
  const kernel::day::Day last{next->number - 1};

  auto& conn = store.connection();
  auto tx = ReadTransaction::begin(conn);
  if (!tx) return tl::unexpected(tx.error());

  VatSummary out;
  auto currency = month_currency(conn, *first, last);
  if (!currency) return tl::unexpected(currency.error());
  out.currency = std::move(*currency);

  auto rates = month_rates(conn, *first, last);
  if (!rates) return tl::unexpected(rates.error());
  out.rates = std::move(*rates);

  // Pairs each figure with the fields it fills; a null sum marks a figure whose total has no field
  // in the summary.
  const std::tuple<SumRow, std::uint32_t*, std::int64_t*> figures[] = {
      {SumRow::priced_sales, &out.priced_sales, nullptr},
      {SumRow::unpriced_sales, &out.unpriced_sales, &out.unpriced_total},
      {SumRow::credit_notes, &out.credit_notes, &out.credited_total},
      {SumRow::purchases, &out.purchases, &out.purchases_total},
  };
  for (const auto& [which, count, sum] : figures) {
    auto figure = count_and_sum(conn, *first, last, which);
    if (!figure) return tl::unexpected(figure.error());
    *count = figure->first;
    if (sum != nullptr) *sum = figure->second;
  }

  if (auto done = tx->commit(); !done) return tl::unexpected(done.error());
  return out;
}

}  // namespace hub::vat
