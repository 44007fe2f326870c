/*
 * Splits a receipt's quantity into lots and works out, on each read, what those lots still hold.
 * Writing goes through record, which checks the list, replaces the movement's rows and journals
 * the result in one transaction. Reading a balance takes two inputs, the product's totals from
 * stock_totals and its lots summed by code and expiry, and balance_of turns them into remaining
 * quantities. product_balance does this for one product; expiring does it for every product that
 * has lots and keeps the dated ones near or past their day. No remaining quantity is written back,
 * so a later sale or transfer needs no update here.
 */
#include "hub/lots.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"

namespace hub::lots {

// Codes are unique within a movement, because record refuses a repeated one, so ordering by lot
// alone fixes the order completely.
HubResult<std::vector<std::tuple<std::string, std::optional<std::int32_t>, std::int64_t>>> of_movement(Connection& conn, std::string_view movement) {
  return query_list<col::Text, col::OptInt32, col::Integer>(
      conn, "SELECT lot, expiry, qty_milli FROM lots WHERE movement = ?1 ORDER BY lot", {movement});
}

}  // namespace hub::lots

namespace hub::lots {

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT kind, qty_milli FROM stock_movements WHERE id = ?1", {movement}));
}

// The CASE has no ELSE, so other rows give NULL, which SUM skips. COALESCE is needed because SUM
// over no rows is NULL, while both columns are read as plain integers; a product without movements
// gives (0, 0).
HubResult<RowOf<col::Integer, col::Integer>> query_stock_totals(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer, col::Integer>(
      conn,
      "SELECT COALESCE(SUM(CASE WHEN qty_milli > 0 THEN qty_milli END), 0), COALESCE(SUM(qty_milli), 0)"
      " FROM stock_movements WHERE product = ?1",
      {product}));
}

HubResult<RowOf<col::Integer, col::Integer>> query_transfer_totals(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer, col::Integer>(conn, kTransferTotalsSql, {product}));
}

}  // namespace hub::lots

namespace hub::lots {
namespace {

// Wide enough to add and subtract 64-bit quantities without overflow. `__extension__` keeps GCC
// and Clang from warning about the non-standard type in pedantic builds.
__extension__ typedef __int128 i128;

HubError refused(LotsError e) { return HubError::lots(e); }

// Expects text already cleaned. Validity is tested first, so scalars are counted only in
// well-formed UTF-8; the limit is in scalar values, not bytes, so 32 two-byte letters still fit.
bool code_fits(const std::string& cleaned) {
  if (!kernel::unicode::is_valid_utf8(cleaned)) return false;
  const std::size_t n = kernel::unicode::count_scalars(cleaned);
  return n >= 1 && n <= kCodeMaxScalars && !has_control_chars(cleaned);
}

HubResult<std::vector<LotLine>> lines_of(Connection& conn, std::string_view movement) {
  auto rows = of_movement(conn, movement);
  if (!rows) return tl::unexpected(rows.error());
  std::vector<LotLine> lines;
  lines.reserve(rows->size());
  for (auto& [lot, expiry, qty] : *rows) lines.push_back({std::move(lot), expiry, qty});
  return lines;
}

// The order in which stock leaves the rows: dated lots by expiry then code,
// undated lots by code, the part without a lot last.
bool leaves_first(const LotBalance& a, const LotBalance& b) {
  auto rank = [](const LotBalance& r) { return !r.lot ? 2 : !r.expiry ? 1 : 0; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  if (a.expiry != b.expiry) return a.expiry < b.expiry;
  return a.lot.value_or("") < b.lot.value_or("");
}

}  // namespace

HubResult<void> record(Store& store, const IdBytes& movement, const std::vector<LotInput>& lots,
                       std::string_view by_user, std::int64_t at_ms) {
  if (lots.size() > kMaxLots) return tl::unexpected(refused(LotsError::Code));
  std::vector<std::string> codes;
  std::set<std::string> seen;
  std::int64_t total = 0;
  // All checks that need no database run before the transaction opens, so a bad list is refused
  // without taking the write lock. Uniqueness is tested on the cleaned code: two entries typed
  // differently but cleaned to the same text are refused.
  for (const auto& lot : lots) {
    std::string code = clean_text(lot.code);
    if (!code_fits(code) || !seen.insert(code).second) return tl::unexpected(refused(LotsError::Code));
    if (lot.qty_milli < 1) return tl::unexpected(refused(LotsError::Quantity));
    if (__builtin_add_overflow(total, lot.qty_milli, &total)) return tl::unexpected(HubError(HubErrorKind::Overflow));
    codes.push_back(std::move(code));
  }

  const std::string id = id_text(movement);
  Connection& conn = store.connection();
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  // Read inside the immediate transaction, so the kind and quantity checked here cannot be changed
  // by another writer before the commit.
  auto received = query_movement_kind(conn, id);
  if (!received) return tl::unexpected(received.error());
  if (!*received) return tl::unexpected(refused(LotsError::Movement));
  const auto& [kind, qty] = **received;
  if (kind != "receipt" || qty <= 0) return tl::unexpected(refused(LotsError::Movement));
  // Less than the receipt is allowed: with 100 received and lots of 60 and 30, the remaining 10 is
  // reported by balance_of as the part without a lot.
  if (total > qty) return tl::unexpected(refused(LotsError::Quantity));

  {
    // Old rows go first so that the new list replaces them instead of adding to them; for an empty
    // list this is the whole change.
    auto removed = conn.prepare("DELETE FROM lots WHERE movement = ?1");
    if (!removed) return tl::unexpected(map_sql_error(removed.error()));
    const Param params[] = {id};
    if (auto bound = bind_params(*removed, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = removed->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }
  for (std::size_t i = 0; i < lots.size(); ++i) {
    auto insert = conn.prepare(
        "INSERT INTO lots (movement, lot, expiry, qty_milli, by_user, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return tl::unexpected(map_sql_error(insert.error()));
    const std::optional<std::int64_t> expiry =
        lots[i].expiry ? std::optional<std::int64_t>(*lots[i].expiry) : std::nullopt;
    // `codes` runs parallel to `lots`, since each accepted entry pushed exactly one code. The
    // cleaned code is stored, not the typed one.
    const Param params[] = {id, codes[i], expiry, lots[i].qty_milli, by_user, at_ms};
    if (auto bound = bind_params(*insert, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = insert->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }

  // Must follow the inserts, because the payload is read back from the rows, and precede the
  // commit, so that rows and journal line are kept or lost together.
  if (auto fact = journal::record_fact(store, "lots", id); !fact) return tl::unexpected(fact.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::vector<LotLine>> of_movement(Store& store, const IdBytes& movement) {
  return lines_of(store.connection(), id_text(movement));
}

HubResult<std::vector<LotReceipt>> receipts_of_product(Store& store, const IdBytes& product, std::int32_t limit) {
  Connection& conn = store.connection();
  auto receipts = read_list(
      conn,
      "SELECT m.id, m.qty_milli, d.number, d.day FROM stock_movements m LEFT JOIN documents d ON d.id = m.source"
      " WHERE m.product = ?1 AND m.kind = 'receipt' AND m.qty_milli > 0 ORDER BY m.rowid DESC LIMIT ?2",
      {id_text(product), std::max(limit, 0)}, [](const Statement& row) -> HubResult<LotReceipt> {
        auto cells = read_columns<col::Text, col::Integer, col::OptText, col::OptInt32>(row);
        if (!cells) return tl::unexpected(map_sql_error(cells.error()));
        auto& [movement, qty, number, day] = *cells;
        auto id = id_of_text(movement);
        if (!id) return tl::unexpected(id.error());
        return LotReceipt{id->bytes(), qty, std::move(number), day, {}};
      });
  if (!receipts) return tl::unexpected(receipts.error());
  for (auto& receipt : *receipts) {
    auto lots = lines_of(conn, id_text(receipt.movement));
    if (!lots) return tl::unexpected(lots.error());
    receipt.lots = std::move(*lots);
  }
  return receipts;
}

namespace {

// What the lots of a product account for: what it received (its movements
// above 0, summed) and what it holds, over every warehouse and leaving both
// sides of every transfer out. A move between warehouses changes no lot: the
// goods stay in the lot they came in, wherever they are. The whole sums come
// from the running sums when they answer, else SQLite sums the product's
// movements; the transfers' own part is read by their index.
HubResult<std::pair<i128, i128>> stock_totals(OnHandReader& stock, Connection& conn, const std::string& product) {
  std::pair<i128, i128> totals;
  if (auto tallied = stock.tallied_totals(product)) {
    totals = *tallied;
  } else {
    auto summed = query_stock_totals(conn, product);
    if (!summed) return tl::unexpected(summed.error());
    totals = {std::get<0>(*summed), std::get<1>(*summed)};
  }
  auto moved = query_transfer_totals(conn, product);
  if (!moved) return tl::unexpected(moved.error());
  // Example: receipt +100, sale -10, transfer -40 and +40. The whole sums are (140, 90) and the
  // transfers' are (40, 0), leaving (100, 90), so 10 was consumed. Without the subtraction, 40
  // would appear as received without a lot and 50 as consumed.
  totals.first -= std::get<0>(*moved);
  totals.second -= std::get<1>(*moved);
  return totals;
}

// What each lot still holds, from what the product received and holds and
// its lots' quantities summed by code and expiry (in that order): first
// expired first out, the part received without a lot last; empty when the
// on-hand is below zero.
std::vector<LotBalance> balance_of(i128 received, i128 on_hand, std::vector<LotBalance> rows) {
  i128 in_lots = 0;
  for (const auto& row : rows) in_lots += row.qty_milli;
  if (const i128 without = received - in_lots; without > 0) {
    rows.push_back({std::nullopt, std::nullopt, static_cast<std::int64_t>(without)});
  }

  i128 consumed = received - on_hand;
  if (consumed <= 0) return rows;
  // Only indices are sorted, so the rows are charged by expiry but returned in the order they came
  // in, with the part without a lot at the end.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return leaves_first(rows[a], rows[b]); });
  for (std::size_t i : order) {
    if (consumed == 0) break;
    const i128 charge = std::min<i128>(rows[i].qty_milli, consumed);
    rows[i].qty_milli -= static_cast<std::int64_t>(charge);
    consumed -= charge;
  }
  // Consumption left over after every row is used up means more went out than came in, so no split
  // among lots would be meaningful.
  if (consumed > 0) return std::vector<LotBalance>();
  std::erase_if(rows, [](const LotBalance& r) { return r.qty_milli == 0; });
  return rows;
}

// The product's lots summed by code and expiry, ordered so, as SQLite sums them.
HubResult<std::vector<LotBalance>> grouped_lots(Connection& conn, const std::string& product) {
  auto grouped = query_list<col::Text, col::OptInt32, col::Integer>(
      conn,
      "SELECT l.lot, l.expiry, SUM(l.qty_milli) FROM lots l JOIN stock_movements m ON m.id = l.movement"
      " WHERE m.product = ?1 GROUP BY l.lot, l.expiry ORDER BY l.lot, l.expiry",
      {product});
  if (!grouped) return tl::unexpected(grouped.error());
  std::vector<LotBalance> rows;
  for (auto& [lot, expiry, qty] : *grouped) rows.push_back({std::move(lot), expiry, qty});
  return rows;
}

}  // namespace

HubResult<std::vector<LotBalance>> product_balance(Store& store, const IdBytes& product) {
  Connection& conn = store.connection();
  const std::string id = id_text(product);
  OnHandReader stock(store);
  auto totals = stock_totals(stock, conn, id);
  if (!totals) return tl::unexpected(totals.error());
  auto grouped = grouped_lots(conn, id);
  if (!grouped) return tl::unexpected(grouped.error());
  return balance_of(totals->first, totals->second, std::move(*grouped));
}

HubResult<std::vector<ExpiringLot>> expiring(Store& store, std::int32_t today, std::int32_t days) {
  Connection& conn = store.connection();
  // Every lot with its product in one pass over the lots, each movement
  // found by its id: what the books sold is never walked. By product text,
  // then code and expiry, as the product's own read groups them.
  auto lots = query_list<col::Text, col::Text, col::OptInt32, col::Integer>(
      conn,
      "SELECT m.product, l.lot, l.expiry, l.qty_milli FROM lots l CROSS JOIN stock_movements m ON m.id = l.movement");
  if (!lots) return tl::unexpected(lots.error());
  using Key = std::pair<std::string, std::optional<std::int32_t>>;
  // Byte order of the strings, with no expiry before any day, matches SQLite's default ordering
  // with NULL first. The groups therefore reach balance_of in the same order as from grouped_lots.
  std::map<std::string, std::map<Key, i128>> by_product;
  for (auto& [product, lot, expiry, qty] : *lots) by_product[std::move(product)][Key{std::move(lot), expiry}] += qty;

  OnHandReader stock(store);
  std::vector<ExpiringLot> found;
  for (auto& [product_text, groups] : by_product) {
    auto id = id_of_text(product_text);
    if (!id) return tl::unexpected(id.error());
    std::vector<LotBalance> rows;
    bool fits = true;
    for (auto& [key, qty] : groups) {
      fits = fits && qty <= std::numeric_limits<std::int64_t>::max();
      // The cast may cut a sum that does not fit, but such rows are replaced below before anything
      // uses them.
      rows.push_back({key.first, key.second, static_cast<std::int64_t>(qty)});
    }
    // A sum past 64 bits is SQLite's to word.
    if (!fits) {
      // SQLite's SUM fails on integer overflow, so asking it again yields its own error instead of
      // a wrapped quantity.
      auto grouped = grouped_lots(conn, product_text);
      if (!grouped) return tl::unexpected(grouped.error());
      rows = std::move(*grouped);
    }
    auto totals = stock_totals(stock, conn, product_text);
    if (!totals) return tl::unexpected(totals.error());
    for (auto& row : balance_of(totals->first, totals->second, std::move(rows))) {
      if (!row.lot || !row.expiry) continue;
      // Subtracted in 64 bits, since two 32-bit days can differ by more than 32 bits hold. With
      // today 100 and days 30, expiry 130 is kept as soon, 131 is skipped, and 99 is kept as out
      // of date however old it gets. A negative `days` leaves only the out-of-date lots.
      const std::int64_t ahead = static_cast<std::int64_t>(*row.expiry) - today;
      if (ahead >= 0 && ahead > days) continue;
      found.push_back({std::move(*row.lot), *row.expiry, id->bytes(), row.qty_milli, ahead >= 0});
    }
  }
  // Being stable, the sort leaves lots of equal expiry and code in order of their product's text,
  // so the result is the same on each call.
  std::stable_sort(found.begin(), found.end(), [](const ExpiringLot& a, const ExpiringLot& b) {
    if (a.expiry != b.expiry) return a.expiry < b.expiry;
    return a.lot < b.lot;
  });
  return found;
}

}  // namespace hub::lots
