/*
 * Reads a van's stock, books physical counts of it, and keeps notes of orders taken on a van until
 * their sale is posted. A count compares each counted quantity with the book, writes the
 * difference as a movement, and values and journals it in the same transaction. Order notes are
 * JSON texts in the settings table, keyed by the order's command. When the sale of such an order
 * is posted after a count has already booked its goods missing, settling gives that quantity back
 * under the same count and marks the note.
 */
#include "hub/vans.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/clean_text.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/derived_ids.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/stock.hpp"
#include "hub/transfers.hpp"
#include "hub/values.hpp"

namespace hub::vans {

// The balance is the sum of all movements, so nothing is stored per van. Products that sum to zero
// are dropped, but negative balances stay in the list.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> stock(Connection& conn, std::string_view van) {
  return read_list(conn,
                   "SELECT product, SUM(qty_milli) FROM stock_movements WHERE warehouse = ?1"
                   " GROUP BY product HAVING SUM(qty_milli) <> 0 ORDER BY product",
                   {van}, [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

}  // namespace hub::vans

namespace hub::vans {

HubResult<std::optional<RowOf<col::Text, col::Uint8>>> query_valuation_currency(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Uint8>(conn, "SELECT currency, exponent FROM valuation WHERE product = ?1", {product}));
}

// Gives three answers: no value for an unknown warehouse, false for a depot or an inactive van,
// true for an active van.
HubResult<std::optional<RowOf<col::Flag>>> query_count_check(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT kind = 'van' AND active = 1 FROM warehouses WHERE id = ?1", {warehouse}));
}

HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM products WHERE id = ?1)", {product}));
}

// No value here is an ordinary answer: a counted line that matched the book has no movement.
HubResult<std::optional<RowOf<col::Integer>>> query_movement_qty(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Integer>(conn, "SELECT qty_milli FROM stock_movements WHERE id = ?1", {movement}));
}

HubResult<std::optional<RowOf<col::Integer>>> query_count_digest(Connection& conn, std::string_view count) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM van_counts WHERE id = ?1", {count}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view van) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2", {product, van}));
}

}  // namespace hub::vans

namespace hub::vans {
namespace {

HubError refused(WarehousesError e) { return HubError::warehouses(e); }

// Takes a cleaned note. Validity is tested first because clean_text leaves malformed bytes in
// place and the control character test ignores them.
bool note_fits(const std::string& cleaned) {
  return kernel::unicode::is_valid_utf8(cleaned) &&
         kernel::unicode::count_scalars(cleaned) <= warehouses::kNoteMaxScalars && !has_control_chars(cleaned);
}

// Puts a count movement through the valuation: missing goods leave at the
// average, found goods enter at it when the product was ever costed; a product
// without a valuation row is left without one.
HubResult<void> value_count_movement(Store& store, const MovementRecord& movement) {
  const std::string product = id_text(movement.product);
  auto stored = query_valuation_currency(store.connection(), product);
  if (!stored) return tl::unexpected(stored.error());
  // Without a row there is no currency to value in, so only the quantity is passed on.
  if (!*stored) return add_valuation_qty(store, movement.product, movement.qty_milli);
  const auto& [code, exponent] = **stored;
  auto currency = kernel::money::Currency::make(code, exponent);
  if (!currency) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  // A negative quantity is goods leaving, so no cost is handed in; the outgoing side needs no look
  // at the valuation here.
  if (movement.qty_milli < 0) return update_valuation_cost(store, movement, *currency, std::nullopt);
  auto valuation = read_valuation(store, movement.product, *currency);
  if (!valuation) return tl::unexpected(valuation.error());
  // A row may exist although no cost was ever recorded. Its cost figure would then mean nothing,
  // so the goods enter by quantity alone.
  if (!valuation->costed) return add_valuation_qty(store, movement.product, movement.qty_milli);
  return update_valuation_cost(store, movement, *currency, kernel::money::Money{valuation->cost_e4, *currency});
}

}  // namespace

// Takes the note already cleaned, so two sends that differ only in spacing give the same text. The
// author, the time and the expected quantities are not part of it; the order of the lines is.
std::string count_text(const VanCountRecord& count, std::string_view cleaned_note) {
  std::string lines;
  for (const auto& line : count.lines) {
    if (!lines.empty()) lines += ',';
    lines += id_text(line.product);
    lines += ':';
    lines += std::to_string(line.counted);
  }
  std::string text = "van-count|" + id_text(count.id) + "|" + id_text(count.van) + "|" + std::to_string(count.day) +
                     "|" + lines + "|";
  text += cleaned_note;
  return text;
}

std::int64_t count_digest(const VanCountRecord& count) { return fnv1a64(count_text(count, clean_text(count.note))); }

// The id depends on the line's position, not its product. A replay can therefore find each
// movement again, provided the lines come in the same order, which the digest guarantees.
IdBytes count_movement_id(const IdBytes& count, std::size_t index) {
  return sha256_derived_id("van-count\n" + id_text(count) + "\n" + std::to_string(index));
}

HubResult<bool> product_exists(Connection& conn, std::string_view product) {
  return query_product_exists(conn, product);
}

HubResult<std::int64_t> on_hand_in(Connection& conn, std::string_view product, std::string_view van) {
  return query_on_hand(conn, product, van);
}

// Gives the first product, in id order, that the van's book holds and the lines omit, or no value
// when the list is complete. A product with a negative balance must be listed too, while one at
// zero may be left out.
HubResult<std::optional<IdBytes>> uncounted_product(Connection& conn, std::string_view van,
                                                    const std::vector<VanCountLine>& lines) {
  auto held = stock(conn, van);
  if (!held) return tl::unexpected(held.error());
  std::set<std::string> listed;
  for (const auto& line : lines) listed.insert(id_text(line.product));
  for (const auto& [product, qty] : *held) {
    if (!listed.count(product.to_string())) return std::optional<IdBytes>(product.bytes());
  }
  return std::optional<IdBytes>();
}

// Expects count.expected to run parallel to count.lines, holding the book quantity the counter was
// shown for each. A new count answers with the book and counted quantities per line; a replay
// rebuilds the same rows from the stored movements and writes nothing.
HubResult<VanCountOutcome> count(Store& store, const VanCountRecord& count) {
  const std::string note = clean_text(count.note);
  const std::int64_t digest = fnv1a64(count_text(count, note));
  const std::string id = id_text(count.id);
  const std::string van = id_text(count.van);
  Connection& conn = store.connection();

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  auto recorded = query_count_digest(conn, id);
  if (!recorded) return tl::unexpected(recorded.error());
  // Answered before any check, so a resend still gets its result after the van was deactivated,
  // the stock moved on or the period was locked.
  if (*recorded) {
    if (**recorded != digest) return tl::unexpected(HubError::conflict());
    VanCountOutcome outcome{true, {}};
    for (std::size_t i = 0; i < count.lines.size(); ++i) {
      const auto& line = count.lines[i];
      auto moved = query_movement_qty(conn, id_text(count_movement_id(count.id, i)));
      if (!moved) return tl::unexpected(moved.error());
      std::int64_t expected = 0;
      // Undoes the original subtraction: counted 3000 with a movement of -2000 gives an expected
      // 5000. A line without a movement had no difference, so expected equals counted. Goods given
      // back later to an order use other ids and do not disturb this.
      if (__builtin_sub_overflow(line.counted, moved->value_or(0), &expected)) {
        return tl::unexpected(HubError(HubErrorKind::Overflow));
      }
      outcome.rows.push_back({line.product, expected, line.counted});
    }
    return outcome;
  }

  auto is_van = query_count_check(conn, van);
  if (!is_van) return tl::unexpected(is_van.error());
  // A missing warehouse, a depot and an inactive van all get the same refusal.
  if (!*is_van || !**is_van) return tl::unexpected(refused(WarehousesError::Unknown));

  if (!note_fits(note)) return tl::unexpected(refused(WarehousesError::Note));

  // The size comparison protects the loop below, which reads expected by the index of the line.
  if (count.lines.empty() || count.lines.size() > kCountMaxLines || count.expected.size() != count.lines.size()) {
    return tl::unexpected(refused(WarehousesError::Lines));
  }
  std::set<IdBytes> seen;
  for (const auto& line : count.lines) {
    // Zero is a valid count, meaning that none was found, unlike in a transfer. A repeated product
    // is refused because its second line would be compared with a book the first had already
    // corrected.
    if (line.counted < 0 || !kernel::within_ceiling(kernel::Qty{line.counted}) || !seen.insert(line.product).second) {
      return tl::unexpected(refused(WarehousesError::Lines));
    }
  }
  // A product still on the van's book but absent from the form would keep its old balance without
  // anyone having counted it, so the whole count is refused.
  auto left_out = uncounted_product(conn, van, count.lines);
  if (!left_out) return tl::unexpected(left_out.error());
  if (*left_out) return tl::unexpected(refused(WarehousesError::Lines));

  auto correction = periods::ensure_open(conn, count.day);
  if (!correction) return tl::unexpected(correction.error());

  // This is the kernel's clean_text, not the one in hub used for the note above; the two have
  // different rules.
  const auto reason = kernel::clean_text(kCountReason);
  VanCountOutcome outcome{false, {}};
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t i = 0; i < count.lines.size(); ++i) {
    const auto& line = count.lines[i];
    const std::string product = id_text(line.product);
    auto known = product_exists(conn, product);
    if (!known) return tl::unexpected(known.error());
    if (!*known) return tl::unexpected(refused(WarehousesError::Product));
    auto book = on_hand_in(conn, product, van);
    if (!book) return tl::unexpected(book.error());
    // The book must still equal what the counter was shown. If a sale or transfer was booked in
    // the meantime, the difference would mix that movement with real losses, so the count is
    // refused and has to start from fresh figures.
    if (*book != count.expected[i]) return tl::unexpected(refused(WarehousesError::Changed));

    std::int64_t difference = 0;
    if (__builtin_sub_overflow(line.counted, *book, &difference)) {
      return tl::unexpected(HubError(HubErrorKind::Overflow));
    }
    // Book 5000 and counted 3000 give -2000, counted 5500 gives 500. Equal quantities write no
    // movement, yet the line still goes into the payload and the outcome. Skipped lines leave gaps
    // in the movement numbers, since each keeps its index.
    if (difference != 0) {
      if (i > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
      const MovementRecord movement{count_movement_id(count.id, i), line.product, count.van, MovementKind::count,
                                    difference, count.id, static_cast<std::uint32_t>(i), reason};
      if (auto inserted = insert_movement(store, movement); !inserted) return tl::unexpected(inserted.error());
      if (auto valued = value_count_movement(store, movement); !valued) return tl::unexpected(valued.error());
      if (auto fact = journal::record_fact(store, "movement", id_text(movement.id)); !fact) {
        return tl::unexpected(fact.error());
      }
    }
    lines.push_back({{"counted", qty_text(kernel::Qty{line.counted})},
                     {"difference", qty_text(kernel::Qty{difference})},
                     {"expected", qty_text(kernel::Qty{*book})},
                     {"product", product}});
    outcome.rows.push_back({line.product, *book, line.counted});
  }

  {
    auto insert = conn.prepare(
        "INSERT INTO van_counts (id, van, day, by_user, at_ms, note, digest) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return tl::unexpected(map_sql_error(insert.error()));
    // Note and digest come from the same cleaned text, so the stored digest agrees with the stored
    // note.
    const Param params[] = {id, van, count.day, count.by_user, count.at_ms, note, digest};
    if (auto bound = bind_params(*insert, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = insert->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }

  nlohmann::json payload = {{"kind", "van_count"}, {"count", id},   {"van", van},   {"date", day_text(count.day)},
                            {"lines", lines},      {"note", note}, {"by", count.by_user}};
  // The member appears only when it is true; ordinary counts carry no correction member at all.
  if (*correction) payload["correction"] = true;
  const std::string text = json_text(payload);
  // Uses "stock:" with the van's id, the same form a transfer uses for its source warehouse.
  if (auto queued = enqueue_outbox(store, "count:" + id, "stock:" + van, fnv1a64(text), text); !queued) {
    return tl::unexpected(queued.error());
  }

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return outcome;
}

}  // namespace hub::vans

namespace hub::vans {
namespace {

constexpr std::string_view kOrderKey = "van_order:";
constexpr std::int64_t kOrderKeptMs = 60LL * 86'400'000;  // notes of orders older than this go
constexpr std::uint32_t kTakenBackLines = 200;  // taken-back movements number after a count's own lines

// Must stay in step with order_of, which reads the same member names. The settled member is
// written only once the order has been settled, and each taken-back entry is a pair read by
// position: product, then quantity.
nlohmann::json order_json(const VanOrder& o) {
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& l : o.lines) lines.push_back({{"count", l.count}, {"level", l.level}, {"product", l.product}});
  nlohmann::json out = {{"command", o.command}, {"customer", o.customer}, {"lines", lines},
                        {"order", o.order},     {"taken_ms", o.taken_ms}, {"van", id_text(o.van)}};
  if (o.settled) {
    nlohmann::json back = nlohmann::json::array();
    for (const auto& [product, qty] : o.settled->taken_back) back.push_back(nlohmann::json::array({product, qty}));
    out["settled"] = {{"count", o.settled->count}, {"sale", o.settled->sale}, {"taken_back", back}};
  }
  return out;
}

// A note as kept; Corrupt when it does not read.
HubResult<VanOrder> order_of(std::string_view text) {
  const auto bad = [] { return tl::unexpected(HubError(HubErrorKind::Corrupt)); };
  // With exceptions switched off, unreadable text yields a discarded value, which is not an object
  // and so fails the next test. Missing members and wrong types throw instead and are caught at
  // the end.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return bad();
  try {
    VanOrder o;
    o.order = j.at("order").get<std::string>();
    o.command = j.at("command").get<std::string>();
    const auto van = kernel::read_uuid_digits(j.at("van").get<std::string>(), true, false);
    if (!van) return bad();
    o.van = *van;
    o.customer = j.at("customer").get<std::string>();
    o.taken_ms = j.at("taken_ms").get<std::int64_t>();
    for (const auto& l : j.at("lines")) {
      o.lines.push_back({l.at("product").get<std::string>(), l.at("level").get<std::string>(),
                         l.at("count").get<std::string>()});
    }
    if (j.contains("settled")) {
      const auto& st = j.at("settled");
      VanOrderSettled settled{st.at("sale").get<std::string>(), st.at("count").get<std::string>(), {}};
      for (const auto& b : st.at("taken_back")) {
        settled.taken_back.emplace_back(b.at(0).get<std::string>(), b.at(1).get<std::int64_t>());
      }
      o.settled = std::move(settled);
    }
    return o;
  } catch (const nlohmann::json::exception&) {
    return bad();
  }
}

// Inserts or replaces, so one command has at most one note. It opens no transaction itself.
HubResult<void> save_order(Connection& conn, const VanOrder& o) {
  return run_cached(conn, "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = ?2",
                    {std::string(kOrderKey) + o.command, json_text(order_json(o))});
}

// A receipt for the command means that its sale has been posted.
HubResult<bool> sold(Connection& conn, std::string_view command) {
  return required(
      query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM command_receipts WHERE command = ?1)", {command}));
}

// Every note, in key order, through `keep` (order -> take it).
template <class Keep>
HubResult<std::vector<VanOrder>> orders_where(Connection& conn, Keep&& keep) {
  // The semicolon directly follows the colon in ASCII, so this half-open range holds exactly the
  // keys that start with "van_order:", and other settings stay out.
  auto rows = read_list(conn, "SELECT value FROM settings WHERE key >= ?1 AND key < ?2 ORDER BY key",
                        {kOrderKey, std::string("van_order;")},
                        [](const Statement& row) -> HubResult<std::string> {
                          auto cells = read_columns<col::Text>(row);
                          if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                          return std::move(*cells);
                        });
  if (!rows) return tl::unexpected(rows.error());
  std::vector<VanOrder> out;
  for (const std::string& text : *rows) {
    auto o = order_of(text);
    if (!o) return tl::unexpected(o.error());
    auto take = keep(*o);
    if (!take) return tl::unexpected(take.error());
    if (*take) out.push_back(std::move(*o));
  }
  // Oldest order first. The sort is stable, so orders taken at the same instant stay in key order.
  std::stable_sort(out.begin(), out.end(), [](const VanOrder& a, const VanOrder& b) { return a.taken_ms < b.taken_ms; });
  return out;
}

}  // namespace

// Cleans out old notes before saving the new one, in one transaction. Age is measured from the new
// order's taken_ms, not from the clock: 60 days are 5184000000 ms, and a note exactly that old is
// still kept.
HubResult<void> keep_van_order(Store& store, const VanOrder& order) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  auto old = orders_where(conn, [&](const VanOrder& o) -> HubResult<bool> {
    return o.taken_ms < order.taken_ms - kOrderKeptMs;
  });
  if (!old) return tl::unexpected(old.error());
  for (const VanOrder& o : *old) {
    if (auto gone = run_cached(conn, "DELETE FROM settings WHERE key = ?1", {std::string(kOrderKey) + o.command});
        !gone) {
      return tl::unexpected(gone.error());
    }
  }
  // Claimed again: it was taken no later than the first claim said.
  VanOrder kept = order;
  auto earlier = van_order(conn, order.command);
  if (!earlier) return tl::unexpected(earlier.error());
  // settle_van_order_sale looks for the first count at or after taken_ms. A later time from a
  // second claim could move the order past the count that found its goods gone, so the smaller
  // value wins.
  if (*earlier) kept.taken_ms = std::min(kept.taken_ms, (*earlier)->taken_ms);
  if (auto saved = save_order(conn, kept); !saved) return tl::unexpected(saved.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// Once the sale is posted the note stays, since it may carry the settlement that
// settled_at_last_count reports. Test and deletion share a transaction, so no sale can be posted
// between them. Dropping an unknown command succeeds and changes nothing.
HubResult<void> drop_van_order(Store& store, std::string_view command) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  auto posted = sold(conn, command);
  if (!posted) return tl::unexpected(posted.error());
  if (!*posted) {
    if (auto gone = run_cached(conn, "DELETE FROM settings WHERE key = ?1", {std::string(kOrderKey) + std::string(command)});
        !gone) {
      return tl::unexpected(gone.error());
    }
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::optional<VanOrder>> van_order(Connection& conn, std::string_view command) {
  auto row = absent(query_row<col::Text>(conn, "SELECT value FROM settings WHERE key = ?1",
                                         {std::string(kOrderKey) + std::string(command)}));
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<VanOrder>();
  auto o = order_of(**row);
  if (!o) return tl::unexpected(o.error());
  return std::optional<VanOrder>(std::move(*o));
}

// Expects the van as lower-case id text, as id_text writes it. The van is compared first, which
// saves the receipt query for orders of other vans.
HubResult<std::vector<VanOrder>> open_van_orders(Connection& conn, std::string_view van) {
  return orders_where(conn, [&](const VanOrder& o) -> HubResult<bool> {
    if (id_text(o.van) != van) return false;
    auto posted = sold(conn, o.command);
    if (!posted) return tl::unexpected(posted.error());
    return !*posted;
  });
}

// A van that was never counted gives an empty list. Counts at the same instant are ordered by id,
// so the choice of the last one is stable.
HubResult<std::vector<VanOrder>> settled_at_last_count(Connection& conn, std::string_view van) {
  auto last = absent(query_row<col::Text>(
      conn, "SELECT id FROM van_counts WHERE van = ?1 ORDER BY at_ms DESC, id DESC LIMIT 1", {van}));
  if (!last) return tl::unexpected(last.error());
  if (!*last) return std::vector<VanOrder>();
  const std::string count = **last;
  return orders_where(conn, [&](const VanOrder& o) -> HubResult<bool> {
    return id_text(o.van) == van && o.settled && o.settled->count == count;
  });
}

// Opens no transaction of its own, so its movements, valuations, journal facts and note hold
// together only inside one the caller has begun. It returns success without writing when the sale
// has no note, left from another warehouse, or no count has followed the order.
HubResult<void> settle_van_order_sale(Store& store, const SaleRecord& sale, std::string_view number) {
  Connection& conn = store.connection();
  const std::string command = id_text(sale.command);
  auto kept = van_order(conn, command);
  if (!kept) return tl::unexpected(kept.error());
  if (!*kept || (*kept)->van != sale.warehouse) return {};
  VanOrder& order = **kept;
  const std::string van = id_text(sale.warehouse);

  // The first count after the order was taken is the one that found its goods gone.
  auto counted = absent(query_row<col::Text>(
      conn, "SELECT id FROM van_counts WHERE van = ?1 AND at_ms >= ?2 ORDER BY at_ms, id LIMIT 1",
      {std::string_view(van), order.taken_ms}));
  if (!counted) return tl::unexpected(counted.error());
  if (!*counted) return {};
  const std::string count = **counted;
  auto count_id = kernel::read_uuid_digits(count, true, false);
  if (!count_id) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  auto numbered = required(query_row<col::Integer>(
      conn, "SELECT COUNT(*) FROM stock_movements WHERE source = ?1 AND line >= ?2",
      {std::string_view(count), static_cast<std::int64_t>(kTakenBackLines)}));
  if (!numbered) return tl::unexpected(numbered.error());
  std::int64_t next_line = kTakenBackLines + *numbered;

  const auto reason = kernel::clean_text("Commande camion " + std::string(number));
  VanOrderSettled settled{std::string(number), count, {}};
  for (std::size_t i = 0; i < sale.lines.size(); ++i) {
    const SaleLineRecord& line = sale.lines[i];
    const std::string product = id_text(line.product);
    // What the count still books missing of the product, earlier orders' take-backs included.
    auto booked = required(query_row<col::Integer>(
        conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE source = ?1 AND product = ?2 AND warehouse = ?3",
        {std::string_view(count), std::string_view(product), std::string_view(van)}));
    if (!booked) return tl::unexpected(booked.error());
    // Gives back no more than was sold and no more than is still missing. With -2000 booked, a
    // line of 1500 gets 1500 back; the sum is then -500, so a further line or order of 1000 gets
    // only 500. A count that found a surplus gives nothing back.
    const std::int64_t back = std::min(line.qty_milli, std::max<std::int64_t>(0, -*booked));
    if (back <= 0) continue;
    if (next_line > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
    // The id comes from the order's command and the index of the sale line, while source is the
    // count. That source is what makes the sum above include this movement on the next pass.
    const MovementRecord movement{sha256_derived_id("van-order\n" + command + "\n" + std::to_string(i)),
                                  line.product,
                                  sale.warehouse,
                                  MovementKind::count,
                                  back,
                                  *count_id,
                                  static_cast<std::uint32_t>(next_line++),
                                  reason};
    if (auto inserted = insert_movement(store, movement); !inserted) return tl::unexpected(inserted.error());
    // The quantity is positive, so it takes the path for found goods and enters at the average
    // cost where there is one.
    if (auto valued = value_count_movement(store, movement); !valued) return tl::unexpected(valued.error());
    if (auto fact = journal::record_fact(store, "movement", id_text(movement.id)); !fact) {
      return tl::unexpected(fact.error());
    }
    settled.taken_back.emplace_back(product, back);
  }
  // When the count had none of the sold goods missing, the note is left as it was, without a
  // settled part.
  if (settled.taken_back.empty()) return {};
  order.settled = std::move(settled);
  return save_order(conn, order);
}

}  // namespace hub::vans
