#include "hub/history.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hub/tallies.hpp"
#include "hub/values.hpp"

namespace hub::history {

namespace {

template <class T>
tl::unexpected<HubError> mapped(const SqlResult<T>& read) {
  return tl::unexpected(map_sql_error(read.error()));
}

HubResult<kernel::ids::ProductId> product_of(std::string_view text) {
  return id_of_text<kernel::ids::ProductTag>(text);
}

// A sale's charge on the account: its on-account payments plus the net of its
// cheques that went back on the account (keys 'sale:' + id + ':' + line, read
// as a key range so the primary key serves it). Only sales with a charge, in the
// order they were dated and then recorded.
constexpr std::string_view kChargesSql =
    "SELECT id, charged FROM ("
    " SELECT d.id AS id, d.day AS day, d.rowid AS n,"
    " COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id AND p.method = 'on_account'), 0)"
    " + COALESCE((SELECT SUM(c.amount_minor) FROM cheque_debits c"
    " WHERE c.cheque >= 'sale:' || d.id || ':' AND c.cheque < 'sale:' || d.id || ';'), 0) AS charged"
    " FROM documents d WHERE d.kind = 'sale' AND d.customer = ?1"
    ") WHERE charged > 0 ORDER BY day, n";

// The same over the customer's sale documents known by rowid (?2, a JSON array).
constexpr std::string_view kKnownChargesSql =
    "SELECT id, charged FROM ("
    " SELECT d.id AS id, d.day AS day, d.rowid AS n,"
    " COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id AND p.method = 'on_account'), 0)"
    " + COALESCE((SELECT SUM(c.amount_minor) FROM cheque_debits c"
    " WHERE c.cheque >= 'sale:' || d.id || ':' AND c.cheque < 'sale:' || d.id || ';'), 0) AS charged"
    " FROM documents d WHERE d.rowid IN (SELECT value FROM json_each(?2)) AND d.kind = 'sale' AND d.customer = ?1"
    ") WHERE charged > 0 ORDER BY day, n";

// The customer's sales with what went on the account by payment (not by
// cheques back), in the order they were dated and then recorded: dated ?2 or
// later; of day ?2 recorded from rowid ?3 on; dated after ?2.
constexpr std::string_view kOnAccountFromSql =
    "SELECT d.id, COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id"
    " AND p.method = 'on_account'), 0) FROM documents d WHERE d.day >= ?2 AND d.kind = 'sale' AND d.customer = ?1"
    " ORDER BY d.day, d.rowid";
constexpr std::string_view kOnAccountOfDaySinceSql =
    "SELECT d.id, COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id"
    " AND p.method = 'on_account'), 0) FROM documents d WHERE d.customer = ?1 AND d.day = ?2 AND d.rowid >= ?3"
    " AND d.kind = 'sale' ORDER BY d.rowid";
constexpr std::string_view kOnAccountAfterDaySql =
    "SELECT d.id, COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id"
    " AND p.method = 'on_account'), 0) FROM documents d WHERE d.customer = ?1 AND d.day > ?2 AND d.kind = 'sale'"
    " ORDER BY d.day, d.rowid";

constexpr std::string_view kOpeningPrefix = "opening:";

// What the customer's credits leave for the sales once the opening balance
// took its share: the opening's line, if any, and the credits left (negative
// pays nothing). Overflow when an opening credit cannot be added.
HubResult<std::int64_t> credits_after_opening(std::string_view customer, std::int64_t credits, std::int64_t opening,
                                              std::vector<PositionLine>& lines) {
  if (opening > 0) {
    const std::int64_t paid = credits < 0 ? 0 : std::min(credits, opening);
    lines.push_back({std::string(kOpeningPrefix) + std::string(customer), opening, paid});
    return credits - paid;
  }
  std::int64_t left = 0;
  if (__builtin_sub_overflow(credits, opening, &left)) {
    // An opening credit adds to what the customer has paid.
    return tl::unexpected(HubError(HubErrorKind::Overflow));
  }
  return left;
}

using Charges = std::vector<std::tuple<std::string, std::int64_t>>;

// The customer's credits, the charges `read_charges` answers, and the opening
// balance, read in that order; the opening's line, if any, goes into `lines`
// and the credits it leaves into `left`. `receipt_debits`, when given, is
// what query_paid_total's debits of receipt cheques sum to, known already.
template <class ReadCharges>
HubResult<Charges> read_position(Connection& conn, std::string_view customer, ReadCharges&& read_charges,
                                 std::vector<PositionLine>& lines, std::int64_t& left,
                                 std::optional<std::int64_t> receipt_debits = std::nullopt) {
  auto credits = receipt_debits ? query_paid_total_less(conn, customer, *receipt_debits)
                                : query_paid_total(conn, customer);
  if (!credits) return tl::unexpected(credits.error());
  HubResult<Charges> charges = read_charges();
  if (!charges) return tl::unexpected(charges.error());
  auto opening = query_opening_amount(conn, customer);
  if (!opening) return tl::unexpected(opening.error());
  auto after = credits_after_opening(customer, *credits, *opening, lines);
  if (!after) return tl::unexpected(after.error());
  left = *after;
  return charges;
}

// Each charge in order takes what is left of the credits, oldest first.
void allocate(Charges& charges, std::int64_t left,
              std::vector<PositionLine>& lines) {
  for (auto& [id, charged] : charges) {
    const std::int64_t paid = left < 0 ? 0 : std::min(left, charged);
    left -= paid;
    lines.push_back({std::move(id), charged, paid});
  }
}

}  // namespace

HubResult<std::vector<DocumentRow>> documents(Store& store, kernel::day::Day from_day, kernel::day::Day to_day,
                                              std::uint32_t limit) {
  auto& conn = store.connection();
  auto rows = read_list(
      conn,
      "SELECT d.id, d.number, d.day, d.customer, d.total_minor, d.currency,"
      " -COALESCE((SELECT SUM(c.total_minor) FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), 0)"
      " FROM documents d WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
      " ORDER BY d.day DESC, d.rowid DESC LIMIT ?3",
      {from_day.number, to_day.number, std::int64_t{limit}}, [](const Statement& row) -> HubResult<DocumentRow> {
        auto cells = read_columns<col::Text, col::Text, col::Int32, col::OptText, col::Integer, col::Text, col::Integer>(row);
        if (!cells) return mapped(cells);
        auto& [id, number, day, customer, total, currency, credited] = *cells;
        return DocumentRow{std::move(id), std::move(number), kernel::day::Day{day}, std::move(customer), total,
                           std::move(currency), credited, {}};
      });
  if (!rows) return tl::unexpected(rows.error());
  for (auto& row : *rows) {
    auto methods = query_list<col::Text>(conn, "SELECT method FROM payments WHERE document = ?1 ORDER BY line", {row.id});
    if (!methods) return tl::unexpected(methods.error());
    row.methods = std::move(*methods);
  }
  return rows;
}

HubResult<std::vector<SoldLine>> sale_lines(Store& store, std::string_view document) {
  return read_list(store.connection(),
                   "SELECT line, product, qty_milli FROM stock_movements WHERE source = ?1 AND kind = 'sale' ORDER BY line",
                   {document}, [](const Statement& row) -> HubResult<SoldLine> {
                     auto cells = read_columns<col::Uint32, col::Text, col::Integer>(row);
                     if (!cells) return mapped(cells);
                     const auto& [line, product_text, stored] = *cells;
                     auto product = product_of(product_text);
                     if (!product) return tl::unexpected(product.error());
                     if (stored == std::numeric_limits<std::int64_t>::min()) {
                       return tl::unexpected(HubError(HubErrorKind::Corrupt));
                     }
                     return SoldLine{line, *product, -stored};
                   });
}

HubResult<std::optional<SaleDetail>> sale_detail(Store& store, std::string_view document) {
  auto& conn = store.connection();
  auto currency = query_sale_currency(conn, document);
  if (!currency) return tl::unexpected(currency.error());
  if (!*currency) return std::optional<SaleDetail>();

  auto lines = read_list(
      conn, "SELECT product, level, count_milli, unit_minor, net_minor, vat FROM sale_prices WHERE document = ?1 ORDER BY n",
      {document}, [](const Statement& row) -> HubResult<DetailLine> {
        auto cells = read_columns<col::Text, col::Text, col::Integer, col::Integer, col::Integer, col::Text>(row);
        if (!cells) return mapped(cells);
        auto& [product_text, level, count, unit, net, vat] = *cells;
        auto product = product_of(product_text);
        if (!product) return tl::unexpected(product.error());
        return DetailLine{*product, std::move(level), count, unit, net, std::move(vat)};
      });
  if (!lines) return tl::unexpected(lines.error());
  if (lines->empty()) return std::optional<SaleDetail>();

  auto taxes = read_list(conn, "SELECT code, bps, base_minor, tax_minor FROM sale_taxes WHERE document = ?1 ORDER BY rowid",
                         {document}, [](const Statement& row) -> HubResult<DetailTax> {
                           auto cells = read_columns<col::Text, col::Uint32, col::Integer, col::Integer>(row);
                           if (!cells) return mapped(cells);
                           auto& [code, bps, base, tax] = *cells;
                           return DetailTax{std::move(code), bps, base, tax};
                         });
  if (!taxes) return tl::unexpected(taxes.error());

  auto payments = read_list(conn, "SELECT method, amount_minor, reference FROM payments WHERE document = ?1 ORDER BY line",
                            {document}, [](const Statement& row) -> HubResult<DetailPayment> {
                              auto cells = read_columns<col::Text, col::Integer, col::OptText>(row);
                              if (!cells) return mapped(cells);
                              auto& [method, amount, reference] = *cells;
                              return DetailPayment{std::move(method), amount, std::move(reference)};
                            });
  if (!payments) return tl::unexpected(payments.error());

  return SaleDetail{std::move(**currency), std::move(*lines), std::move(*taxes), std::move(*payments)};
}

HubResult<std::vector<PositionLine>> customer_position(Store& store, std::string_view customer) {
  auto& conn = store.connection();
  std::vector<PositionLine> lines;
  std::int64_t left = 0;
  auto charges = read_position(
      conn, customer,
      [&] {
        auto sales = store.account_tally().of(conn, customer);
        return sales ? query_list<col::Text, col::Integer>(conn, kKnownChargesSql, {customer, rowid_list(sales->sales)})
                     : query_list<col::Text, col::Integer>(conn, kChargesSql, {customer});
      },
      lines, left);
  if (!charges) return tl::unexpected(charges.error());
  allocate(*charges, left, lines);
  return lines;
}

namespace {

// customer_position's lines for the customer's sales that `read_recent`
// answers (id and what went on the account by payment): the ones from some
// point of the position's order (day, then recorded) on, in that order. A
// sale's charge is that plus the net of the cheques on it that came back, as
// the running sums hold it; sales without a charge have no line. The charges
// before that point are needed only as one sum: the customer's payments on
// account and cheque debits on its sales (running sums), less the recent
// ones. That sum is the sum of those charges when no sale's charge is below
// zero, which holds when no payment on account and no sale's net debit is;
// otherwise, or when the running sums cannot answer, the whole position is
// read.
template <class ReadRecent>
HubResult<std::vector<PositionLine>> position_after(Store& store, std::string_view customer, ReadRecent&& read_recent) {
  auto& conn = store.connection();
  auto sums = store.account_tally().sums_of(conn, customer);
  if (!sums || !sums->plain || sums->magnitude != sums->debit) return customer_position(store, customer);
  const auto debits = store.account_tally().cheque_debits(conn, customer);
  if (!debits || debits->negative) return customer_position(store, customer);

  std::vector<PositionLine> lines;
  std::int64_t left = 0;
  bool beyond = false;  // a charge past 64 bits, which the whole position words as SQLite does
  const auto read_charges = [&]() -> HubResult<Charges> {
    auto recent = read_recent();
    if (!recent) return tl::unexpected(recent.error());
    Charges charges;
    for (auto& [id, on_account] : *recent) {
      const Wide charged = static_cast<Wide>(on_account) + debits->net_of(id);
      if (charged > std::numeric_limits<std::int64_t>::max()) beyond = true;
      if (charged > 0) charges.emplace_back(std::move(id), static_cast<std::int64_t>(charged));
    }
    return charges;
  };
  auto charges = read_position(conn, customer, read_charges, lines, left, debits->receipts);
  if (!charges) return tl::unexpected(charges.error());
  if (beyond) return customer_position(store, customer);
  Wide recent = 0;
  for (const auto& [id, charged] : *charges) recent += charged;
  const Wide earlier = sums->debit + static_cast<Wide>(debits->sales) - recent;
  // What the earlier charges took, oldest first, leaves this much (never
  // below 0 once it started at 0 or more).
  const Wide rest = left < 0 ? left : std::max<Wide>(0, left - earlier);
  lines.clear();
  allocate(*charges, static_cast<std::int64_t>(rest), lines);
  return lines;
}

using OnAccount = std::vector<std::tuple<std::string, std::int64_t>>;

}  // namespace

HubResult<std::vector<PositionLine>> customer_position_from(Store& store, std::string_view customer,
                                                            kernel::day::Day from_day) {
  auto& conn = store.connection();
  return position_after(store, customer, [&] {
    return query_list<col::Text, col::Integer>(conn, kOnAccountFromSql, {customer, from_day.number});
  });
}

HubResult<std::vector<PositionLine>> customer_position_since(Store& store, std::string_view customer,
                                                             std::string_view document) {
  auto& conn = store.connection();
  auto at = absent(query_row<col::OptInt32, col::Integer>(
      conn, "SELECT day, rowid FROM documents WHERE id = ?1 AND kind = 'sale' AND customer = ?2",
      {document, customer}));
  if (!at) return tl::unexpected(at.error());
  if (!*at || !std::get<0>(**at)) return customer_position(store, customer);
  const std::int64_t day = *std::get<0>(**at);
  const std::int64_t rowid = std::get<1>(**at);
  return position_after(store, customer, [&]() -> HubResult<OnAccount> {
    // The rest of the document's day from it on, then the days after: each
    // part a range of the (customer, day) index, so a busy day's earlier
    // sales are never visited.
    auto sales = query_list<col::Text, col::Integer>(conn, kOnAccountOfDaySinceSql, {customer, day, rowid});
    if (!sales) return sales;
    auto later = query_list<col::Text, col::Integer>(conn, kOnAccountAfterDaySql, {customer, day});
    if (!later) return later;
    sales->insert(sales->end(), std::make_move_iterator(later->begin()), std::make_move_iterator(later->end()));
    return sales;
  });
}

namespace {

// The first line still owed; null when none is.
const PositionLine* first_open(const std::vector<PositionLine>& lines) {
  const auto open = std::find_if(lines.begin(), lines.end(),
                                 [](const PositionLine& line) { return line.charged - line.paid > 0; });
  return open == lines.end() ? nullptr : &*open;
}

}  // namespace

namespace {

// document_day from the running sums: the charges by day, each day's taking
// what the credits left by the opening balance still cover; none when the
// sums cannot answer and the position must be read.
std::optional<HubResult<std::optional<kernel::day::Day>>> day_from_sums(Store& store, std::string_view customer) {
  using Answer = HubResult<std::optional<kernel::day::Day>>;
  auto& conn = store.connection();
  auto days = store.account_tally().charges_by_day(conn, customer);
  if (!days) return std::nullopt;
  const auto debits = store.account_tally().cheque_debits(conn, customer);
  if (!debits) return std::nullopt;
  std::vector<PositionLine> lines;
  std::int64_t left = 0;
  auto read = read_position(conn, customer, [] { return HubResult<Charges>(Charges{}); }, lines, left, debits->receipts);
  if (!read) return Answer(tl::unexpected(read.error()));
  if (!lines.empty() && lines.front().charged - lines.front().paid > 0) {
    auto day = query_opening_day(conn, customer);
    if (!day) return Answer(tl::unexpected(day.error()));
    if (!*day) return Answer(std::optional<kernel::day::Day>());
    return Answer(std::optional<kernel::day::Day>(kernel::day::Day{**day}));
  }
  // The charges take the credits oldest first: the first day whose charges
  // run past them holds the oldest charge owed.
  const Wide covered = left < 0 ? 0 : left;
  Wide charged = 0;
  for (const auto& [day, amount] : *days) {
    if (amount <= 0) continue;
    charged += amount;
    if (charged > covered) return Answer(std::optional<kernel::day::Day>(kernel::day::Day{day}));
  }
  return Answer(std::optional<kernel::day::Day>());
}

}  // namespace

HubResult<std::optional<kernel::day::Day>> document_day(Store& store, std::string_view customer) {
  if (auto quick = day_from_sums(store, customer)) return std::move(*quick);
  auto& conn = store.connection();
  // The credits pay the oldest charges first: a window of the latest days
  // whose charges are all paid leaves nothing owed before it, and one whose
  // first charge left open is not its first, or got a part of the credits,
  // holds the oldest charge owed. Windows of a month, then four times as
  // long each, until one tells or the next would reach the first sale: what
  // is read follows what is owed, not the account's whole history.
  const auto day_at = [&](const char* sql) {
    return absent(query_row<col::Int32>(conn, sql, {customer}));
  };
  auto latest = day_at("SELECT day FROM documents WHERE customer = ?1 AND day IS NOT NULL AND kind = 'sale'"
                       " ORDER BY day DESC LIMIT 1");
  if (!latest) return tl::unexpected(latest.error());
  auto earliest = day_at("SELECT day FROM documents WHERE customer = ?1 AND day IS NOT NULL AND kind = 'sale'"
                         " ORDER BY day LIMIT 1");
  if (!earliest) return tl::unexpected(earliest.error());
  for (std::int64_t span = 31; *latest && *earliest; span *= 4) {
    const std::int64_t from = std::int64_t{**latest} - span + 1;
    if (from <= **earliest) break;
    auto lines = customer_position_from(store, customer, kernel::day::Day{static_cast<std::int32_t>(from)});
    if (!lines) return tl::unexpected(lines.error());
    const PositionLine* open = first_open(*lines);
    if (!open && !lines->empty()) return std::optional<kernel::day::Day>();
    if (!open || (open == &lines->front() && open->paid == 0)) continue;
    // The oldest owed of a window is a sale: its lines are sales.
    if (std::string_view(open->id).substr(0, kOpeningPrefix.size()) == kOpeningPrefix) break;
    auto day = query_document_day(conn, open->id);
    if (!day) return tl::unexpected(day.error());
    if (!*day) return std::optional<kernel::day::Day>();
    return std::optional<kernel::day::Day>(kernel::day::Day{**day});
  }

  auto position = customer_position(store, customer);
  if (!position) return tl::unexpected(position.error());
  const PositionLine* open = first_open(*position);
  if (!open) return std::optional<kernel::day::Day>();

  const bool is_opening = std::string_view(open->id).substr(0, kOpeningPrefix.size()) == kOpeningPrefix;
  auto day = is_opening ? query_opening_day(conn, customer) : query_document_day(conn, open->id);
  if (!day) return tl::unexpected(day.error());
  if (!*day) return std::optional<kernel::day::Day>();
  return std::optional<kernel::day::Day>(kernel::day::Day{**day});
}

}  // namespace hub::history

namespace hub {

HubResult<std::optional<std::string>> customer_of_document(Store& store, const IdBytes& document) {
  return required(query_row<col::OptText>(store.connection(), "SELECT customer FROM documents WHERE id = ?1",
                                          {id_text(document)}));
}

}  // namespace hub

namespace hub::history {

HubResult<std::optional<RowOf<col::Text>>> query_sale_currency(Connection& conn, std::string_view document) {
  return absent(query_row<col::Text>(conn, "SELECT currency FROM documents WHERE id = ?1 AND kind = 'sale'", {document}));
}

HubResult<std::optional<RowOf<col::Int32>>> query_document_day(Connection& conn, std::string_view document) {
  return absent(query_row<col::Int32>(conn, "SELECT day FROM documents WHERE id = ?1", {document}));
}

HubResult<std::optional<RowOf<col::Int32>>> query_opening_day(Connection& conn, std::string_view customer) {
  return absent(query_row<col::Int32>(conn, "SELECT day FROM opening_balances WHERE customer = ?1", {customer}));
}

HubResult<RowOf<col::Integer>> query_paid_total(Connection& conn, std::string_view customer) {
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM customer_receipts WHERE customer = ?1), 0)"
      " + COALESCE((SELECT SUM(amount_minor) FROM refunds WHERE customer = ?1 AND method = 'account'), 0)"
      " - COALESCE((SELECT SUM(amount_minor) FROM cheque_debits WHERE customer = ?1 AND cheque LIKE 'receipt:%'), 0)",
      {customer}));
}

HubResult<RowOf<col::Integer>> query_paid_total_less(Connection& conn, std::string_view customer,
                                                     std::int64_t receipt_debits) {
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM customer_receipts WHERE customer = ?1), 0)"
      " + COALESCE((SELECT SUM(amount_minor) FROM refunds WHERE customer = ?1 AND method = 'account'), 0) - ?2",
      {customer, receipt_debits}));
}

HubResult<RowOf<col::Integer>> query_opening_amount(Connection& conn, std::string_view customer) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE((SELECT amount_minor FROM opening_balances WHERE customer = ?1), 0)", {customer}));
}

HubResult<RowOf<col::Integer>> query_cheques_back(Connection& conn, std::string_view sale) {
  // Keys 'sale:' + id + ':' + line: a key range (';' follows ':').
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE(SUM(amount_minor), 0) FROM cheque_debits"
      " WHERE cheque >= 'sale:' || ?1 || ':' AND cheque < 'sale:' || ?1 || ';'",
      {sale}));
}

}  // namespace hub::history
