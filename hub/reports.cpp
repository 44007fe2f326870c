/*
 * Builds three kinds of report from the store: best sellers, stock valuation and the sales
 * dashboard. For the valuation it walks the catalogue and joins on-hand quantity, average cost and
 * stock minimum in memory, with `value_at_cost` doing the fixed-point arithmetic. For the
 * dashboard, `sales_summary` settles the books' currency first and then hands one `SalesSummary`
 * to four helpers in turn, which each fill their own fields. Every step returns a `HubResult`, and
 * the first error ends the report, so no partly filled result reaches the caller. Sums are kept in
 * 64-bit integers and checked for overflow as they grow.
 */
#include "hub/reports.hpp"

#include <limits>
#include <map>

#include "domain/kernel/money.hpp"
#include "hub/catalogue.hpp"
#include "hub/stock.hpp"
#include "hub/tallies.hpp"

namespace hub::reports {

// Sale movements carry negative quantities, so the sum is negated: a sale of -5000 and a return of
// 2000 give 3000 sold. The join takes the day from the source document, so a movement without one,
// or whose document has no day, drops out. Ordering ties by product keeps the cut made by LIMIT
// stable between runs.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> top_sellers(Connection& conn, std::int32_t first_day,
                                                                                  std::int32_t last_day, std::int64_t limit) {
  return read_list(conn,
                   "SELECT m.product, -SUM(m.qty_milli) AS sold FROM stock_movements m JOIN documents d ON d.id = m.source"
                   " WHERE m.kind IN ('sale', 'customer_return') AND d.day BETWEEN ?1 AND ?2"
                   " GROUP BY m.product HAVING sold > 0 ORDER BY sold DESC, m.product LIMIT ?3",
                   {first_day, last_day, limit},
                   [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     // One malformed product id fails the whole list instead of being skipped.
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

}  // namespace hub::reports

namespace hub::reports {

// `absent` turns a missing row into an empty optional. The exponent is read as a `col::Uint8`
// here, while `stock_valuation` reads the same column wider and checks the range itself.
HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>(conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {product}));
}

// An aggregate without GROUP BY yields one row even for a product with no movements. COALESCE then
// turns the NULL sum into 0, which is why `required` fits here.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1", {product}));
}

}  // namespace hub::reports

namespace hub {

// Multiplies first and rounds once at the end. For 1500 thousandths at a cost_e4 of 123456 the
// product is 185,184,000: quotient 18, remainder 5,184,000, which is at least half the scale, so
// the result is 19. The same quantity negated gives -19.
HubResult<std::int64_t> value_at_cost(std::int64_t qty_milli, std::int64_t cost_e4) {
  __extension__ typedef __int128 i128;
  constexpr i128 kScale = 10'000'000;  // thousandths of a unit times ten-thousandths of a minor unit
  // One operand is widened before the multiplication, so the product of two 64-bit values cannot
  // overflow.
  const i128 product = static_cast<i128>(cost_e4) * qty_milli;
  i128 quotient = product / kScale;
  const i128 remainder = product % kScale;
  // The remainder has the sign of the product, so at most one of these two tests can hold.
  // Division truncates toward zero, and the step moves the quotient away from it.
  if (remainder >= kScale / 2) ++quotient;
  if (remainder <= -kScale / 2) --quotient;
  // The comparison is made in 128 bits, before the narrowing cast below could lose the high part.
  if (quotient < std::numeric_limits<std::int64_t>::min() || quotient > std::numeric_limits<std::int64_t>::max()) {
    return tl::unexpected(HubError(HubErrorKind::Overflow));
  }
  return static_cast<std::int64_t>(quotient);
}

// Products set the rows and their order; the other sources only fill in columns. A product without
// a minimum or a valuation still gets its row, but one unreadable or inconsistent record fails the
// whole report.
HubResult<StockValuation> stock_valuation(Store& store) {
  auto& conn = store.connection();
  auto minimums = catalogue::minimums(conn);
  if (!minimums) return tl::unexpected(minimums.error());
  std::map<std::string, std::int64_t> minimum_of;  // product id text -> min_milli
  for (const auto& [product, min_milli] : *minimums) minimum_of.emplace(product.to_string(), min_milli);
  auto products = catalogue::product_ids(conn);
  if (!products) return tl::unexpected(products.error());

  StockValuation out;
  OnHandReader stock(store);
  // Later costed products are compared with this one, since `total_value` can only add amounts of
  // one currency. Provisional products take no part in the comparison.
  std::optional<kernel::money::Currency> screen;  // the first costed product's currency
  for (auto& product : *products) {
    // The names are moved out of `product`, so from here on just its id may be used. The cost,
    // value and minimum start empty and the flags false.
    StockValuationRow row{product.id, std::move(product.name_fr), std::move(product.name_ar), 0, std::nullopt,
                          std::nullopt, std::nullopt, false, false, false, false};
    const std::string id = product.id.to_string();
    if (auto found = minimum_of.find(id); found != minimum_of.end()) row.minimum = found->second;

    auto on_hand = stock.everywhere(id);
    if (!on_hand) return tl::unexpected(on_hand.error());
    row.on_hand = *on_hand;

    // The exponent is read as a plain integer so that any stored value
    // outside a currency's range is Corrupt, not a read error.
    auto valuation = absent(query_row<col::Integer, col::Integer, col::Text, col::Integer, col::Integer>(
        conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {id}));
    if (!valuation) return tl::unexpected(valuation.error());
    // Either case leaves the cost, value and mismatch flag at their defaults, and the product adds
    // nothing to the total.
    if (!*valuation || std::get<4>(**valuation) != 1) {
      row.provisional = true;
    } else {
      const auto& [qty_milli, cost_e4, code, exponent, costed] = **valuation;
      // The range must be checked before the cast to 8 bits: a stored 258 would otherwise wrap to
      // 2 and pass as a plausible exponent.
      if (exponent < 0 || exponent > 255) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      auto currency = kernel::money::Currency::make(code, static_cast<std::uint8_t>(exponent));
      if (!currency) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      if (!screen) {
        screen = *currency;
        out.currency = code;
      } else if (!(*screen == *currency)) {
        return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
      }
      // A difference is flagged, not corrected. The value below is worked out from the on-hand
      // quantity, not from the valuation's own.
      row.mismatch = qty_milli != row.on_hand;
      // 1000 thousandths are one base unit. This figure is rounded by itself and is not used for
      // the row's value: at a cost_e4 of 1234567 one unit shows 123, while three units are worth
      // 370, not 369.
      auto unit = value_at_cost(1000, cost_e4);
      if (!unit) return tl::unexpected(unit.error());
      row.unit_cost = *unit;
      // Negative stock keeps its unit cost but gets no value, so it cannot lower the total.
      if (row.on_hand >= 0) {
        auto value = value_at_cost(row.on_hand, cost_e4);
        if (!value) return tl::unexpected(value.error());
        row.value = *value;
        if (__builtin_add_overflow(out.total_value, *value, &out.total_value)) {
          return tl::unexpected(HubError(HubErrorKind::Overflow));
        }
      }
    }
    row.negative = row.on_hand < 0;
    // The first test asks whether a minimum exists, not whether it is above zero, so a minimum of
    // 0 marks a product low at 0 on hand. Reaching the minimum exactly already counts as low.
    row.low = row.minimum && row.on_hand <= *row.minimum;
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace hub

namespace hub::reports {

// Runs the query of the `Connection` overload and renames its tuples. Widening the unsigned limit
// to 64 bits keeps it from turning negative, which SQLite would take as no limit.
HubResult<std::vector<TopSeller>> top_sellers(Store& store, kernel::day::Day from_day, kernel::day::Day to_day,
                                              std::uint32_t limit) {
  auto rows = top_sellers(store.connection(), from_day.number, to_day.number, std::int64_t{limit});
  if (!rows) return tl::unexpected(rows.error());
  std::vector<TopSeller> out;
  out.reserve(rows->size());
  for (const auto& [product, sold] : *rows) out.push_back(TopSeller{product, sold});
  return out;
}

}  // namespace hub::reports

namespace hub {

namespace {

// These two constants size both the date ranges and the arrays indexed by them, so each range and
// its array change together.
constexpr int kWeekDays = 7;
constexpr int kMonths = 6;

HubError overflow() { return HubError(HubErrorKind::Overflow); }

// Adds `value` to `sum`; false when the sum leaves 64 bits.
[[nodiscard]] bool add_to(std::int64_t& sum, std::int64_t value) { return !__builtin_add_overflow(sum, value, &sum); }

// Months counted from year 0: year × 12 + month - 1.
std::int64_t month_index(const kernel::day::Ymd& ymd) { return std::int64_t{ymd.year} * 12 + ymd.month - 1; }

// UNION removes duplicates across both tables and LIMIT applies to the combined result. Two rows
// are enough to prove a mix, and no rows means no currency yet.
HubResult<std::optional<std::string>> books_currency(Connection& conn) {
  auto codes = query_list<col::Text>(conn,
                                     "SELECT DISTINCT currency FROM documents WHERE kind IN ('sale', 'credit_note')"
                                     " UNION SELECT DISTINCT currency FROM payments LIMIT 2");
  if (!codes) return tl::unexpected(codes.error());
  if (codes->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  if (codes->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(codes->front()));
}

// The 7 days ending today, and today's counts and sums.
HubResult<void> add_week(Connection& conn, kernel::day::Day today, SalesSummary& out) {
  // Both ends count: for today 100 the range is 94 to 100. The subtraction is done in 64 bits so
  // that the check below sees the true value.
  const std::int64_t first = std::int64_t{today.number} - (kWeekDays - 1);
  if (first < std::numeric_limits<std::int32_t>::min()) return tl::unexpected(overflow());
  auto rows = query_list<col::Text, col::Integer, col::Int32>(
      conn, "SELECT kind, total_minor, day FROM documents WHERE kind IN ('sale', 'credit_note') AND day BETWEEN ?1 AND ?2",
      {first, today.number});
  if (!rows) return tl::unexpected(rows.error());
  std::int64_t slots[kWeekDays] = {};
  for (const auto& [kind, total, day] : *rows) {
    // The BETWEEN clause keeps `day - first` within 0 to 6, which makes the index valid. Changing
    // the range in the query without the array would break this.
    if (!add_to(slots[day - first], total)) return tl::unexpected(overflow());
    // Each row of the week feeds its slot above; today's rows go on to the counts and sums as
    // well.
    if (day != today.number) continue;
    if (kind == "sale") {
      ++out.sales_count;
      if (!add_to(out.sales, total)) return tl::unexpected(overflow());
    } else {
      ++out.credits_count;
      if (!add_to(out.credits, total)) return tl::unexpected(overflow());
    }
    // Credit note totals are zero or negative, so plain addition gives the net.
    if (!add_to(out.net, total)) return tl::unexpected(overflow());
  }
  // Days without documents are pushed too, with a total of 0, so the list has 7 entries.
  for (int i = 0; i < kWeekDays; ++i) {
    out.days.push_back(DayTotal{kernel::day::Day{static_cast<std::int32_t>(first + i)}, slots[i]});
  }
  return {};
}

// Today's calendar month and the five before it.
HubResult<void> add_months(Connection& conn, kernel::day::Day today, SalesSummary& out) {
  // For March 2024 the index is 2024 × 12 + 2 = 24290 and the oldest is 24285. That divides into
  // year 2023, remainder 9, which is October once 1 is added back.
  const std::int64_t oldest = month_index(today.to_ymd()) - (kMonths - 1);
  if (oldest < 12) return tl::unexpected(overflow());  // before year 1
  const auto first = kernel::day::Day::from_ymd(static_cast<std::uint32_t>(oldest / 12),
                                                static_cast<std::uint8_t>(oldest % 12 + 1), 1);
  if (!first) return tl::unexpected(overflow());
  // The range stops at today, so documents dated later in the current month are not counted. It
  // also keeps the slot below within 0 to 5.
  auto rows = query_list<col::Integer, col::Int32>(
      conn, "SELECT total_minor, day FROM documents WHERE kind IN ('sale', 'credit_note') AND day BETWEEN ?1 AND ?2",
      {first->number, today.number});
  if (!rows) return tl::unexpected(rows.error());
  std::int64_t sums[kMonths] = {};
  for (const auto& [total, day] : *rows) {
    const std::int64_t slot = month_index(kernel::day::Day{day}.to_ymd()) - oldest;
    if (!add_to(sums[slot], total)) return tl::unexpected(overflow());
  }
  for (int i = 0; i < kMonths; ++i) {
    const std::int64_t index = oldest + i;
    out.months.push_back(
        MonthTotal{static_cast<std::int32_t>(index / 12), static_cast<std::uint8_t>(index % 12 + 1), sums[i]});
  }
  return {};
}

// Today's sale payments by method; credit note refunds are not takings.
HubResult<void> add_takings(Connection& conn, kernel::day::Day today, SalesSummary& out) {
  auto rows = query_list<col::Text, col::Integer>(conn,
                                                  "SELECT p.method, p.amount_minor FROM payments p"
                                                  " JOIN documents d ON d.id = p.document WHERE d.kind = 'sale' AND d.day = ?1",
                                                  {today.number});
  if (!rows) return tl::unexpected(rows.error());
  for (const auto& [method, amount] : *rows) {
    // Picking the target first lets one overflow check serve the four sums. An unknown method
    // fails the report, since skipping it would understate the takings.
    std::int64_t* sum = nullptr;
    if (method == "cash") {
      sum = &out.cash;
    } else if (method == "cheque") {
      sum = &out.cheques;
    } else if (method == "transfer" || method == "card") {
      sum = &out.transfers;
    } else if (method == "on_account") {
      sum = &out.on_account;
    } else {
      return tl::unexpected(HubError(HubErrorKind::Corrupt));
    }
    if (!add_to(*sum, amount)) return tl::unexpected(overflow());
  }
  return {};
}

// Customer cheques and traites due today..today + window - 1 that have not
// moved from hand (no state row yet also means in hand): those taken with a
// sale, and those a customer gave on account (line 0, under the receipt's id).
HubResult<void> add_cheques_due(Connection& conn, kernel::day::Day today, std::uint16_t window, SalesSummary& out) {
  // Without this return the range would end the day before it starts. A window of 7 from day 100
  // covers days 100 to 106.
  if (window == 0) return {};
  const std::int64_t last = std::int64_t{today.number} + window - 1;
  if (last > std::numeric_limits<std::int32_t>::max()) return tl::unexpected(overflow());
  // Two sources share one column layout. Cheque states are found by a text key, 'sale:' with
  // document id and line or 'receipt:' with the receipt id, so these formats must match the stored
  // keys. ORDER BY 5, 1, 2 refers to column positions: due day, document, line. Reordering the
  // columns changes the sort and the reading below.
  auto rows = read_list(
      conn,
      "SELECT d.number, p.line, p.reference, p.bank, p.due_day, p.amount_minor,"
      " EXISTS (SELECT 1 FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), p.traite"
      " FROM payments p JOIN documents d ON d.id = p.document"
      " LEFT JOIN cheque_states s ON s.cheque = 'sale:' || d.id || ':' || p.line"
      " WHERE p.method = 'cheque' AND p.due_day BETWEEN ?1 AND ?2 AND (s.status IS NULL OR s.status = 'in_hand')"
      " UNION ALL SELECT r.id, 0, r.reference, r.bank, r.due_day, r.amount_minor, 0, r.traite"
      " FROM customer_receipts r LEFT JOIN cheque_states s ON s.cheque = 'receipt:' || r.id"
      " WHERE r.method = 'cheque' AND r.due_day BETWEEN ?1 AND ?2 AND (s.status IS NULL OR s.status = 'in_hand')"
      " ORDER BY 5, 1, 2",
      {today.number, last}, [](const Statement& row) -> HubResult<ChequeDue> {
        auto cells =
            read_columns<col::Text, col::Uint32, col::OptText, col::OptText, col::Int32, col::Integer, col::Flag, col::Flag>(
                row);
        if (!cells) return tl::unexpected(map_sql_error(cells.error()));
        auto& [number, line, reference, bank, due, amount, credited, traite] = *cells;
        if (!reference) return tl::unexpected(HubError(HubErrorKind::Corrupt));  // a cheque always has its number
        return ChequeDue{std::move(number), line, std::move(*reference), std::move(bank), kernel::day::Day{due},
                         amount, credited, traite};
      });
  if (!rows) return tl::unexpected(rows.error());
  out.cheques_due = std::move(*rows);
  return {};
}

}  // namespace

// The currency is settled before any sum, because the helpers add amounts without looking at their
// currency.
HubResult<SalesSummary> sales_summary(Store& store, kernel::day::Day today, std::uint16_t window) {
  auto& conn = store.connection();
  SalesSummary out;
  // The books' currencies come from the store's tally, not a pass over every sale and payment.
  if (auto codes = store.account_tally().books_currencies(conn)) {
    if (codes->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    if (!codes->empty()) out.currency = codes->front();
  } else {
    // Reached when the tally has no answer. The query covers the same question from the tables and
    // reports a mix as the same error.
    auto currency = books_currency(conn);
    if (!currency) return tl::unexpected(currency.error());
    out.currency = std::move(*currency);
  }

  // A NULL day fails the day conditions in the week, month and takings queries. This count tells
  // the reader how many documents those figures leave out.
  auto undated = required(query_row<col::Uint32>(
      conn, "SELECT count(*) FROM documents WHERE kind IN ('sale', 'credit_note') AND day IS NULL"));
  if (!undated) return tl::unexpected(undated.error());
  out.undated = *undated;

  if (auto done = add_week(conn, today, out); !done) return tl::unexpected(done.error());
  if (auto done = add_months(conn, today, out); !done) return tl::unexpected(done.error());
  if (auto done = add_takings(conn, today, out); !done) return tl::unexpected(done.error());
  if (auto done = add_cheques_due(conn, today, window, out); !done) return tl::unexpected(done.error());
  return out;
}

}  // namespace hub
