/*
 * Writes signed stock movements, keeps each product's average cost in step with them, and answers
 * on-hand sums. Inserts pass through insert_row, which checks quantity and sign before any SQL;
 * the costed path works out the new valuation first, then writes the movement and the valuation
 * row. On-hand questions go to OnHandReader, which answers from the store's tally, from the tally
 * plus the rows past it, or from SQLite's own SUM when the first two cannot give an exact answer.
 * The reader uses the store's tally itself, so building one may bring that tally up to date.
 */
#include "hub/stock.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/ceiling.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/query.hpp"
#include "hub/tallies.hpp"
#include "hub/values.hpp"

namespace hub {
namespace {

HubError movement_error(inventory::SignError e) {
  switch (e) {
    case inventory::SignError::zero: return HubError::movement(MovementError::Zero);
    case inventory::SignError::direction: return HubError::movement(MovementError::Direction);
    case inventory::SignError::reason: break;
  }
  return HubError::movement(MovementError::Reason);
}

}  // namespace

namespace {

// A movement's cost as update_valuation_cost writes it.
struct MovementCost {
  // The cost of one unit, not of the whole quantity: the unit cost for incoming stock, the current
  // average for outgoing.
  std::int64_t cost_e4 = 0;
  bool provisional = false;
};

// The ceiling is tested before the sign rule, so a quantity that breaks both is reported as
// Quantity. Without `cost` the INSERT leaves out both cost columns, and the table's defaults
// apply.
HubResult<void> insert_row(Store& store, const MovementRecord& m, const std::optional<MovementCost>& cost) {
  if (!kernel::within_ceiling(kernel::Qty{m.qty_milli})) return tl::unexpected(HubError(HubErrorKind::Quantity));
  if (auto signed_ok = inventory::check_sign({m.kind, kernel::Qty{m.qty_milli}, m.reason}); !signed_ok) {
    return tl::unexpected(movement_error(signed_ok.error()));
  }
  // Written on the stack: a sale binds four ids for each of its lines.
  char texts[4][kIdTextSize];
  // Each id has its own row of `texts`, because the views are all bound in one statement; sharing
  // a buffer would overwrite an earlier id.
  const std::string_view id = write_id_text(m.id, texts[0]);
  const std::string_view product = write_id_text(m.product, texts[1]);
  const std::string_view warehouse = write_id_text(m.warehouse, texts[2]);
  const std::string_view source = write_id_text(m.source, texts[3]);
  const std::string_view kind = inventory::to_word(m.kind);
  if (!cost) {
    return run_cached(store,
                      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, reason)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      {id, product, warehouse, kind, m.qty_milli, source, m.line, m.reason});
  }
  return run_cached(store,
                    "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, reason,"
                    " cost_e4, provisional) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                    {id, product, warehouse, kind, m.qty_milli, source, m.line, m.reason, cost->cost_e4,
                     cost->provisional ? 1 : 0});
}

}  // namespace

HubResult<void> insert_movement(Store& store, const MovementRecord& m) { return insert_row(store, m, std::nullopt); }

namespace {

// SQLite stops a SUM whose integer total leaves 64 bits with this message.
HubError sum_error(const SqlFailure& failure) {
  if (failure.message.find("integer overflow") != std::string::npos) return HubError(HubErrorKind::Overflow);
  return map_sql_error(failure);
}

HubResult<std::int64_t> summed(Store& store, std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = store.connection().prepare_kept(sql);
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  auto row = step_to_row(*stmt, Params(params.begin(), params.size()));
  // A failed step and a failed read end up in the same result, so the overflow SQLite raises while
  // stepping also reaches sum_error. A row is expected even for a product that never moved: SUM
  // without GROUP BY gives one, and the COALESCE in the query makes it 0.
  SqlResult<std::int64_t> sum = row ? col::Integer::read(*stmt, 0) : tl::unexpected(std::move(row.error()));
  if (!sum) return tl::unexpected(sum_error(sum.error()));
  return *sum;
}

// The 64-bit bounds that the tally's sums are held against before they are narrowed to an answer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

// Builds a reader for a single question, so a loop over products would choose the way anew each
// time; such a caller should keep one OnHandReader.
HubResult<std::int64_t> on_hand(Store& store, const IdBytes& product, const IdBytes& warehouse) {
  return OnHandReader(store).in(id_text(product), id_text(warehouse));
}

namespace {

// A tally this far behind is left for a reader of more products than a sale.
constexpr std::size_t kFarBehind = 4096;  // rows
// Counted by calls of way(), so asking twice about one product counts twice.
constexpr std::size_t kFewProducts = 32;

// Whether the partial sums of `cell` stay within 64 bits.
bool fits(const MovementSum& cell) { return cell.high <= kMax && cell.low >= kMin; }

// Adds one movement's quantity to `cell`, as the tally sums it.
void add_qty(MovementSum& cell, std::int64_t qty) {
  // The extremes follow each partial sum, not just the end, because SQLite's SUM fails as soon as
  // a running total overflows. From zeros, the quantities 5, -8 and 2 give sum -1, received 7,
  // high 5 and low -3.
  cell.sum += qty;
  if (qty > 0) cell.received += qty;
  cell.high = std::max(cell.high, cell.sum);
  cell.low = std::min(cell.low, cell.sum);
}

}  // namespace

OnHandReader::OnHandReader(Store& store) : store_(store) {
  OnHandTally& tally = store.on_hand_tally();
  Connection& conn = store.connection();
  // The tally is not refreshed on this path. If it still holds, its sums serve as the head and the
  // newer rows are read for each product asked.
  if (!tally.answers(conn)) {
    way_ = tally.holds(conn) ? Way::head : Way::sqlite;
    return;
  }
  // Far behind, the reader starts without a refresh and leaves that decision to way(). Otherwise
  // it catches up now, and a refresh that fails leaves the work to SQLite.
  deferred_ = tally.behind(conn, kFarBehind);
  if (deferred_) {
    way_ = tally.holds(conn) ? Way::head : Way::sqlite;
  } else {
    way_ = tally.refresh(conn) ? Way::tally : Way::sqlite;
  }
}

OnHandReader::Way OnHandReader::way() {
  // Calls 1 to 32 keep the starting way; the 33rd clears deferred_ and tries the refresh, so it is
  // tried at most once. From then on asked_ no longer counts and way_ stays as it is.
  if (deferred_ && ++asked_ > kFewProducts) {
    deferred_ = false;
    way_ = store_.on_hand_tally().refresh(store_.connection()) ? Way::tally : Way::sqlite;
  }
  return way_;
}

std::optional<OnHandTally::Cells> OnHandReader::head_and_rest(std::string_view product) {
  const OnHandTally& tally = store_.on_hand_tally();
  OnHandTally::Cells cells;
  // A copy, so adding the newer rows leaves the store's tally unchanged. A product the tally does
  // not know starts with no cells.
  if (const auto* head = tally.cells(product)) cells = *head;
  // In (warehouse, rowid) order: the product's index.
  auto rest = store_.connection().prepare_kept(
      "SELECT warehouse, qty_milli FROM stock_movements WHERE product = ?1 AND rowid > ?2 ORDER BY warehouse, rowid");
  // Rows up to summed_to() are already in the head, so the strict comparison keeps them from being
  // counted twice. Any failure here answers none rather than an error, and the caller falls back
  // to SQLite.
  if (!rest || !rest->bind(1, product) || !rest->bind(2, tally.summed_to())) return std::nullopt;
  for (;;) {
    auto more = rest->step();
    if (!more) return std::nullopt;
    if (!*more) break;
    // SUM has its own rules for values that are not integers, so such a row ends the attempt
    // instead of being converted here.
    if (rest->column_type(0) != ColumnType::Text || rest->column_type(1) != ColumnType::Integer) return std::nullopt;
    const std::string_view warehouse = rest->column_text(0);
    // The cells are sorted by warehouse, and inserting at the position found keeps them so: with
    // cells A and C, a row for B goes in before C. Both this search and the walk in total_of
    // depend on that order.
    auto at = std::lower_bound(cells.begin(), cells.end(), warehouse,
                               [](const auto& cell, std::string_view key) { return cell.first < key; });
    if (at == cells.end() || at->first != warehouse) at = cells.insert(at, {std::string(warehouse), MovementSum{}});
    add_qty(at->second, rest->column_int64(1));
  }
  return cells;
}

HubResult<std::int64_t> OnHandReader::in(std::string_view product, std::string_view warehouse) {
  const Way how = way();
  if (how != Way::sqlite) {
    // Stands in for a cell the tally lacks: the final zero when the tally is up to the books, or
    // the starting point for the newer rows when it is only a head.
    const MovementSum none;
    const MovementSum* found = &none;
    if (const auto* cells = store_.on_hand_tally().cells(product)) {
      auto at = std::lower_bound(cells->begin(), cells->end(), warehouse,
                                 [](const auto& c, std::string_view key) { return c.first < key; });
      if (at != cells->end() && at->first == warehouse) found = &at->second;
    }
    MovementSum cell = *found;
    bool exact = cell.integers;
    if (exact && how == Way::head) {
      // The cell's movements past the tally, in rowid order through the index.
      auto rest = store_.connection().prepare_kept(
          "SELECT qty_milli FROM stock_movements WHERE product = ?1 AND warehouse = ?2 AND rowid > ?3");
      exact = rest && rest->bind(1, product) && rest->bind(2, warehouse) &&
              rest->bind(3, store_.on_hand_tally().summed_to());
      while (exact) {
        auto more = rest->step();
        if (!more || !*more) {
          // step() gives false at the end of the rows and no value on failure, so has_value()
          // keeps a finished sum exact and rejects one cut short.
          exact = more.has_value();
          break;
        }
        if (rest->column_type(0) != ColumnType::Integer) {
          exact = false;
          break;
        }
        add_qty(cell, rest->column_int64(0));
      }
    }
    // A sum that overflows is left to SQLite, which words the failure.
    if (exact && fits(cell)) return static_cast<std::int64_t>(cell.sum);
  }
  // Sums the whole history again rather than continuing from the tally, so nothing from an
  // abandoned attempt enters the answer.
  return summed(store_,
                "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2",
                {product, warehouse});
}

namespace {

// The on-hand over every warehouse, in the order SQLite walks them, each
// one's partial sums on top of the ones before; none when it is left to
// SQLite.
std::optional<std::int64_t> total_of(const OnHandTally::Cells& cells) {
  Wide total = 0;
  for (const auto& [warehouse, cell] : cells) {
    // A cell's extremes are relative to its own start, so the total so far is added to get the
    // partial sums SQLite would pass through. With 10 from the first warehouse and a second cell
    // of high 4, low -12 and sum -3, the walk spans -2 to 14 and ends at 7.
    if (!cell.integers || total + cell.high > kMax || total + cell.low < kMin) return std::nullopt;
    total += cell.sum;
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace

HubResult<std::int64_t> OnHandReader::everywhere(std::string_view product) {
  const Way how = way();
  if (how == Way::tally) {
    const auto* cells = store_.on_hand_tally().cells(product);
    // With the tally up to the books, no cells means no movements, hence 0. A head proves no such
    // thing, so that branch goes through head_and_rest even for an unknown product.
    if (cells == nullptr) return 0;
    if (const auto total = total_of(*cells)) return *total;
  } else if (how == Way::head) {
    const auto cells = head_and_rest(product);
    if (cells) {
      if (const auto total = total_of(*cells)) return *total;
    }
  }
  auto row = required(query_row<col::Integer>(
      store_.connection(), "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1", {product}));
  if (!row) return tl::unexpected(std::move(row.error()));
  return *row;
}

std::optional<std::pair<std::int64_t, std::int64_t>> OnHandReader::tallied_totals(std::string_view product) {
  const Way how = way();
  if (how == Way::sqlite) return std::nullopt;
  // Owns the cells built for a head, so that `cells` can point either here or into the tally; it
  // has to live until both sums are done.
  std::optional<OnHandTally::Cells> merged;
  const OnHandTally::Cells* cells = nullptr;
  if (how == Way::tally) {
    cells = store_.on_hand_tally().cells(product);
  } else {
    merged = head_and_rest(product);
    if (!merged) return std::nullopt;
    cells = &*merged;
  }
  if (cells == nullptr) return std::pair<std::int64_t, std::int64_t>{0, 0};
  // Only quantities above 0 add to what was received: that sum never falls
  // back, so it fits when its end does. The on-hand as everywhere() sums it.
  Wide received = 0;
  for (const auto& [warehouse, cell] : *cells) received += cell.received;
  const auto total = total_of(*cells);
  if (!total || received > kMax) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(received), *total};
}

HubResult<void> record_stock_movement(Store& store, const IdBytes& movement, const IdBytes& product,
                                      const IdBytes& warehouse, std::int64_t qty_milli, const IdBytes& source,
                                      const std::optional<kernel::money::Money>& unit_cost) {
  // Opened before the look-up, so that no other writer can add the same id between the check and
  // the insert. Each early return below leaves the rollback to the guard.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  const std::string id = id_text(movement);
  const std::string product_text = id_text(product);
  const std::string warehouse_text = id_text(warehouse);
  const std::string source_text = id_text(source);

  auto existing = query_movement(store.connection(), id);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) {
    const auto& [p, w, q, s] = **existing;
    // The unit cost is not compared, so repeating a movement with another cost is also success and
    // leaves the recorded cost as it was.
    if (p != product_text || w != warehouse_text || q != qty_milli || s != source_text) {
      return tl::unexpected(HubError::conflict());
    }
    return {};  // already recorded; the guard rolls the empty transaction back
  }

  const MovementRecord record{movement, product, warehouse, MovementKind::receipt, qty_milli, source, 0, {}};
  // Each branch moves the valuation's quantity once. Calling add_valuation_qty after the costed
  // insert as well would count the stock twice.
  if (unit_cost) {
    if (auto valued = insert_costed_movement(store, record, unit_cost->currency, unit_cost); !valued) return valued;
  } else {
    if (auto inserted = insert_movement(store, record); !inserted) return inserted;
    if (auto raised = add_valuation_qty(store, product, qty_milli); !raised) return raised;
  }

  nlohmann::json payload = nlohmann::json::object();
  payload["kind"] = "receipt";
  payload["movement"] = id;
  payload["product"] = product_text;
  payload["qty"] = qty_text(kernel::Qty{qty_milli});
  payload["source"] = source_text;
  payload["warehouse"] = warehouse_text;
  // The text is built once and used for both the hash and the queued entry, so the two match.
  // Anything added to the payload must come before this line.
  const std::string text = json_text(payload);

  // Facts and the outbox entry are written before the commit, so if one of them fails, the
  // movement and its valuation are rolled back too.
  if (auto fact = journal::record_fact(store, "movement", id); !fact) return fact;
  if (auto fact = journal::record_fact(store, "document", source_text); !fact) return fact;
  if (auto queued = enqueue_outbox(store, "movement:" + id, "stock:" + warehouse_text, fnv1a64(text), text);
      !queued) {
    return queued;
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<ValuationRow> read_valuation(Store& store, const IdBytes& product, const kernel::money::Currency& currency) {
  auto row = query_valuation(store.connection(), id_text(product));
  if (!row) return tl::unexpected(row.error());
  if (!*row) return ValuationRow{0, 0, currency, false};
  const auto& [qty_milli, cost_e4, code, exponent, costed] = **row;
  // cost_e4 is a bare integer that means nothing without its currency and exponent; averaging
  // across two of them would mix unlike amounts.
  if (code != currency.code() || exponent != currency.exponent()) {
    return tl::unexpected(HubError(HubErrorKind::Total));
  }
  return ValuationRow{qty_milli, cost_e4, currency, costed};
}

HubResult<void> add_valuation_qty(Store& store, const IdBytes& product, std::int64_t qty_milli) {
  const std::string product_text = id_text(product);
  return run_cached(store, "UPDATE valuation SET qty_milli = qty_milli + ?2 WHERE product = ?1",
                    {product_text, qty_milli});
}

namespace {

// The product's valuation once `movement` is in, and the movement's cost;
// reads only.
HubResult<std::pair<ValuationRow, MovementCost>> value_movement(Store& store, const MovementRecord& movement,
                                                                const kernel::money::Currency& currency,
                                                                const std::optional<kernel::money::Money>& unit_cost) {
  auto read = read_valuation(store, movement.product, currency);
  if (!read) return tl::unexpected(read.error());
  ValuationRow valuation = *read;

  std::int64_t movement_cost = 0;
  bool provisional = false;
  // Zero takes the incoming branch here, though the sign check in insert_row refuses it before
  // anything is written.
  if (movement.qty_milli >= 0) {
    if (!unit_cost) return tl::unexpected(HubError(HubErrorKind::Total));
    // Averages the receipt into the local copy of the valuation; nothing is stored until
    // write_valuation. The movement itself keeps its own unit cost, not the new average.
    if (auto received = inventory::receive_cost(valuation, movement.qty_milli, *unit_cost); !received) {
      const auto kind =
          received.error() == inventory::CostError::overflow ? HubErrorKind::Overflow : HubErrorKind::Total;
      return tl::unexpected(HubError(kind));
    }
    movement_cost = unit_cost->minor;
  } else {
    // The smallest 64-bit value has no positive counterpart, so negating it below would overflow.
    if (movement.qty_milli == std::numeric_limits<std::int64_t>::min()) {
      return tl::unexpected(HubError(HubErrorKind::Overflow));
    }
    const std::int64_t out = -movement.qty_milli;
    std::int64_t left = 0;
    if (__builtin_sub_overflow(valuation.qty_milli, out, &left)) return tl::unexpected(HubError(HubErrorKind::Overflow));
    // Judged on the quantity before it is lowered, so this must precede the assignment of `left`.
    // Holding 5000 at a known cost, taking 5000 leaves 0 and is final, while taking 8000 leaves
    // -3000 and is provisional.
    provisional = !valuation.costed || valuation.qty_milli < out;
    valuation.qty_milli = left;
    movement_cost = valuation.cost_e4;
  }
  return std::make_pair(valuation, MovementCost{movement_cost, provisional});
}

HubResult<void> write_valuation(Store& store, const IdBytes& product, const ValuationRow& valuation,
                                const kernel::money::Currency& currency) {
  const std::string product_text = id_text(product);
  const std::string code(currency.code());
  // A conflict leaves the stored currency and exponent alone. They already match, because
  // value_movement read the row through read_valuation, which refuses any other.
  return run_cached(store,
                    "INSERT INTO valuation (product, qty_milli, cost_e4, currency, exponent, costed)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (product) DO UPDATE SET"
                    " qty_milli = excluded.qty_milli, cost_e4 = excluded.cost_e4, costed = excluded.costed",
                    {product_text, valuation.qty_milli, valuation.cost_e4, code, currency.exponent(),
                     valuation.costed ? 1 : 0});
}

}  // namespace

HubResult<void> update_valuation_cost(Store& store, const MovementRecord& movement,
                                      const kernel::money::Currency& currency,
                                      const std::optional<kernel::money::Money>& unit_cost) {
  auto valued = value_movement(store, movement, currency, unit_cost);
  if (!valued) return tl::unexpected(valued.error());
  const auto& [valuation, cost] = *valued;
  if (auto written = write_valuation(store, movement.product, valuation, currency); !written) return written;
  const std::string id = id_text(movement.id);
  // Finds the movement by its id, so the row must have been inserted earlier in the same
  // transaction.
  return run_cached(store, "UPDATE stock_movements SET cost_e4 = ?2, provisional = ?3 WHERE id = ?1",
                    {id, cost.cost_e4, cost.provisional ? 1 : 0});
}

HubResult<void> insert_costed_movement(Store& store, const MovementRecord& movement,
                                       const kernel::money::Currency& currency,
                                       const std::optional<kernel::money::Money>& unit_cost) {
  // The valuation is read first so the row goes in with its cost, but the
  // insert's refusals still come before the valuation's.
  auto valued = value_movement(store, movement, currency, unit_cost);
  const std::optional<MovementCost> cost = valued ? std::optional<MovementCost>(valued->second) : std::nullopt;
  // Runs even when the valuation failed, then without a cost, so that a bad quantity, a bad sign
  // or a duplicate id is reported first.
  if (auto inserted = insert_row(store, movement, cost); !inserted) return inserted;
  // By now the row is in without its cost, so the caller must roll back its transaction on this
  // error.
  if (!valued) return tl::unexpected(valued.error());
  return write_valuation(store, movement.product, valued->first, currency);
}

}  // namespace hub
