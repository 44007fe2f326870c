/*
 * Tracks returnable containers lent to customers. Links say how many containers go with one unit
 * of a product at a given level; `book_sale` turns a sale's lines into positive moves through
 * them, and `adjust` and `give_back` add signed moves by hand through `record_move`. A customer's
 * balance is not stored but summed from the moves. `save`, `save_links` and `record_move` open
 * their own transaction, while `replace_links` and `book_sale` open none and leave that to their
 * caller. Each new move is also recorded in the journal.
 */
#include "hub/returnables.hpp"

#include <utility>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/sales.hpp"
#include "hub/values.hpp"

namespace hub::returnables {

namespace {

// Checks the form of the id alone; whether a row with it exists is a separate query.
bool is_id_text(std::string_view text) { return kernel::Id<void>::parse(text).has_value(); }

HubError sql(const SqlFailure& failure) { return map_sql_error(failure); }

}  // namespace

// Returns the cleaned text, which is what callers must store. The checks run on that text too, so
// input that cleans down to nothing is refused. Length is counted in Unicode scalars, not bytes,
// so an Arabic name gets as many letters as a French one.
HubResult<std::string> check_name(std::string_view text) {
  std::string name = clean_text(text);
  if (name.empty() || kernel::unicode::count_scalars(name) > kMaxNameChars || has_hidden_chars(name)) {
    return tl::unexpected(HubError::returnable(ReturnableError::Name));
  }
  return name;
}

// Inactive containers are included, with their flag, so the caller has to filter them if it wants
// just those in use.
HubResult<std::vector<ReturnableRow>> list(Connection& conn) {
  return read_list(conn, "SELECT id, name_fr, name_ar, active FROM returnables ORDER BY name_fr", {},
                   [](const Statement& row) -> HubResult<ReturnableRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Text, col::Flag>(row);
                     if (!cells) return tl::unexpected(sql(cells.error()));
                     auto& [id, name_fr, name_ar, active] = *cells;
                     return ReturnableRow{std::move(id), std::move(name_fr), std::move(name_ar), active};
                   });
}

// Creates the container or updates the one with the same id. Validation comes before the
// transaction, so bad input never takes the write lock.
HubResult<void> save(Store& store, const ReturnableRow& row) {
  if (!is_id_text(row.id)) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  auto name_fr = check_name(row.name_fr);
  if (!name_fr) return tl::unexpected(name_fr.error());
  auto name_ar = check_name(row.name_ar);
  if (!name_ar) return tl::unexpected(name_ar.error());

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  // The upsert changes the existing row in place and keeps its id, so links and moves that name
  // this container still match.
  auto stmt = store.connection().prepare_kept(
      "INSERT INTO returnables (id, name_fr, name_ar, active) VALUES (?1, ?2, ?3, ?4)"
      " ON CONFLICT (id) DO UPDATE SET name_fr = excluded.name_fr, name_ar = excluded.name_ar,"
      " active = excluded.active");
  if (!stmt) return tl::unexpected(sql(stmt.error()));
  // The order follows ?1 to ?4, and the names are the cleaned ones, not those of `row`.
  const Param params[] = {row.id, *name_fr, *name_ar, std::int64_t{row.active ? 1 : 0}};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(sql(bound.error()));
  if (auto done = stmt->run(); !done) return tl::unexpected(sql(done.error()));
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(sql(done.error()));
  return {};
}

// A product without links gives an empty list, not an error, and so does an unknown product.
HubResult<std::vector<ReturnableLink>> links_of(Connection& conn, std::string_view product) {
  return read_list(conn, "SELECT level, returnable, per FROM returnable_links WHERE product = ?1 ORDER BY level, returnable",
                   {product}, [](const Statement& row) -> HubResult<ReturnableLink> {
                     auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(sql(cells.error()));
                     auto& [level, returnable, per] = *cells;
                     return ReturnableLink{std::move(level), std::move(returnable), per};
                   });
}

// Reads the whole link table in one query, for callers that need many products. A product without
// links has no key in the map, so look it up with `find` and treat a miss as an empty list.
HubResult<std::unordered_map<std::string, std::vector<ReturnableLink>>> links_by_product(Connection& conn) {
  struct Row {
    std::string product;
    ReturnableLink link;
  };
  // The ordering by level and returnable carries over into each product's vector, which therefore
  // matches what `links_of` returns.
  auto rows = read_list(conn, "SELECT product, level, returnable, per FROM returnable_links ORDER BY product, level, returnable",
                        {}, [](const Statement& row) -> HubResult<Row> {
                          auto cells = read_columns<col::Text, col::Text, col::Text, col::Integer>(row);
                          if (!cells) return tl::unexpected(sql(cells.error()));
                          auto& [product, level, returnable, per] = *cells;
                          return Row{std::move(product), ReturnableLink{std::move(level), std::move(returnable), per}};
                        });
  if (!rows) return tl::unexpected(rows.error());
  std::unordered_map<std::string, std::vector<ReturnableLink>> links;
  for (auto& row : *rows) links[std::move(row.product)].push_back(std::move(row.link));
  return links;
}

// Deletes the product's links and inserts the given ones, so an empty list clears them. Links are
// checked one at a time after the delete; on an error the caller must roll back, or the old links
// are gone and the new ones incomplete.
HubResult<void> replace_links(Store& store, std::string_view product, const std::vector<ReturnableLink>& links) {
  auto& conn = store.connection();
  {
    auto del = store.connection().prepare_kept("DELETE FROM returnable_links WHERE product = ?1");
    if (!del) return tl::unexpected(sql(del.error()));
    const Param params[] = {product};
    if (auto bound = bind_params(*del, params); !bound) return tl::unexpected(sql(bound.error()));
    if (auto done = del->run(); !done) return tl::unexpected(sql(done.error()));
  }
  for (const auto& link : links) {
    // A link stands for at least one container per unit. The upper bound also limits the factor
    // that `book_sale` multiplies by the number of units.
    if (link.per < 1 || link.per > kMaxQty) return tl::unexpected(HubError::returnable(ReturnableError::Qty));
    // The level must belong to this very product; the same code on another product does not count.
    auto level = query_level_exists(conn, product, link.level);
    if (!level) return tl::unexpected(level.error());
    if (!*level) return tl::unexpected(HubError::returnable(ReturnableError::Level));
    // Existence is enough here, so a link to an inactive container is accepted. `book_sale` passes
    // over it until the container is active.
    auto target = query_link_target_exists(conn, link.returnable);
    if (!target) return tl::unexpected(target.error());
    if (!*target) return tl::unexpected(HubError::returnable(ReturnableError::Unknown));
    // When the list names the same level and container twice, the later entry wins: 12 followed by
    // 24 leaves 24, not 36.
    auto ins = store.connection().prepare_kept(
        "INSERT INTO returnable_links (product, level, returnable, per) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (product, level, returnable) DO UPDATE SET per = ?4");
    if (!ins) return tl::unexpected(sql(ins.error()));
    const Param params[] = {product, link.level, link.returnable, link.per};
    if (auto bound = bind_params(*ins, params); !bound) return tl::unexpected(sql(bound.error()));
    if (auto done = ins->run(); !done) return tl::unexpected(sql(done.error()));
  }
  return {};
}

HubResult<void> save_links(Store& store, std::string_view product, const std::vector<ReturnableLink>& links) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  // Returning here drops the open transaction, which undoes the delete as well, so the product
  // keeps its former links.
  if (auto done = replace_links(store, product, links); !done) return done;
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(sql(done.error()));
  return {};
}

// Corrects a balance in either direction, so the sign of the quantity is kept as given. Zero is
// refused because it would change nothing, and a note is required to explain the correction.
HubResult<void> adjust(Store& store, const ReturnableMove& move, std::string_view by_user, std::int64_t at_ms) {
  if (move.qty == 0 || move.qty < -kMaxQty || move.qty > kMaxQty) {
    return tl::unexpected(HubError::returnable(ReturnableError::Qty));
  }
  return record_move(store, move, move.qty, true, by_user, at_ms);
}

// The caller passes a positive count and it is stored negated: with 10 out, giving back 4 stores
// -4 and leaves 6. The note is optional, unlike in `adjust`.
HubResult<void> give_back(Store& store, const ReturnableMove& move, std::string_view by_user, std::int64_t at_ms) {
  if (move.qty < 1 || move.qty > kMaxQty) return tl::unexpected(HubError::returnable(ReturnableError::Qty));
  return record_move(store, move, -move.qty, false, by_user, at_ms);
}

// Stores `qty`, the signed amount, and does not look at `move.qty`, so callers must check the
// range and set the sign beforehand. The move's id makes the call repeatable: sending the same
// move again succeeds without adding a second row.
HubResult<void> record_move(Store& store, const ReturnableMove& move, std::int64_t qty, bool note_required,
                            std::string_view by_user, std::int64_t at_ms) {
  if (!is_id_text(move.id)) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  // The cleaned note is both stored and compared with an earlier move, so a repeated call is
  // judged on text that went through the same cleaning.
  const std::string note = clean_text(move.note);
  if (kernel::unicode::count_scalars(note) > kMaxNoteChars || has_hidden_chars(note) || (note_required && note.empty())) {
    return tl::unexpected(HubError::returnable(ReturnableError::Note));
  }

  // The write lock is taken before the lookup. No other writer can then insert the same id between
  // the check and the insert.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto& conn = store.connection();

  auto earlier = query_move(conn, move.id);
  if (!earlier) return tl::unexpected(earlier.error());
  if (*earlier) {
    // Day, user and time are left out of the comparison, so a resend with a later timestamp is
    // still a replay. The same id with -5 instead of -4 is a conflict.
    const auto& [customer, returnable, stored_qty, stored_note] = **earlier;
    if (customer == move.customer && returnable == move.returnable && stored_qty == qty && stored_note == note) {
      return {};  // a replay: the guard rolls the empty transaction back
    }
    return tl::unexpected(HubError::conflict());
  }

  // These checks come after the replay test, so repeating a stored move succeeds even if its
  // container or customer no longer passes them.
  auto known = exists(conn, move.returnable);
  if (!known) return tl::unexpected(known.error());
  if (!*known) return tl::unexpected(HubError::returnable(ReturnableError::Unknown));
  auto customer = is_customer(conn, move.customer);
  if (!customer) return tl::unexpected(customer.error());
  if (!*customer) return tl::unexpected(HubError::returnable(ReturnableError::Customer));

  {
    // A NULL source marks a move entered by hand; `book_sale` puts the document id there.
    auto ins = store.connection().prepare_kept(
        "INSERT INTO returnable_moves (id, customer, returnable, qty, source, day, by_user, at_ms, note)"
        " VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8)");
    if (!ins) return tl::unexpected(sql(ins.error()));
    const Param params[] = {move.id, move.customer, move.returnable, qty, move.day, by_user, at_ms, note};
    if (auto bound = bind_params(*ins, params); !bound) return tl::unexpected(sql(bound.error()));
    if (auto done = ins->run(); !done) return tl::unexpected(sql(done.error()));
  }
  // Recorded before the commit, so if this step fails the move is rolled back with it.
  if (auto fact = journal::record_fact(store, "returnable_move", move.id); !fact) return fact;
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(sql(done.error()));
  return {};
}

// An absent customer makes the first condition true and selects everyone. Balances of zero are
// left out, so 10, -4 and -6 produce no row, while negative balances are listed.
HubResult<std::vector<ReturnableBalance>> balances(Connection& conn, std::optional<std::string> customer) {
  return read_list(conn,
                   "SELECT customer, returnable, SUM(qty) FROM returnable_moves WHERE ?1 IS NULL OR customer = ?1"
                   " GROUP BY customer, returnable HAVING SUM(qty) <> 0 ORDER BY customer, returnable",
                   {customer}, [](const Statement& row) -> HubResult<ReturnableBalance> {
                     auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(sql(cells.error()));
                     auto& [who, returnable, qty] = *cells;
                     return ReturnableBalance{std::move(who), std::move(returnable), qty};
                   });
}

// Moves entered by hand have a NULL source and can never match, so the sums cover what was booked
// for the document itself.
HubResult<std::vector<std::tuple<std::string, std::int64_t>>> of_source(Connection& conn, std::string_view document) {
  return query_list<col::Text, col::Integer>(
      conn, "SELECT returnable, SUM(qty) FROM returnable_moves WHERE source = ?1 GROUP BY returnable ORDER BY returnable",
      {document});
}

// Does nothing for a sale without a customer, as there is nobody to hold the balance, or without
// pricing, as there are no lines. It opens no transaction: an error partway leaves the earlier
// lines' moves in place until the caller rolls back.
HubResult<void> book_sale(Store& store, const SaleRecord& sale) {
  if (!sale.customer || !sale.pricing) return {};
  const std::string document = id_text(sale.document);
  const std::string customer = id_text(*sale.customer);

  // Prepared once and reused for each line. The join drops inactive containers, so deactivating
  // one stops new lending while its links stay stored.
  auto links = store.connection().prepare_kept(
      "SELECT l.returnable, l.per FROM returnable_links l JOIN returnables r ON r.id = l.returnable"
      " WHERE l.product = ?1 AND l.level = ?2 AND r.active = 1 ORDER BY l.returnable");
  if (!links) return tl::unexpected(sql(links.error()));

  // The priced lines, then the free ones: a crate is lent whatever the goods cost.
  const auto& priced = sale.pricing->priced;
  const auto& free = sale.pricing->free;
  // One index runs over both lists. With 3 priced lines, index 4 is the second free one. It also
  // goes into the move's id, which keeps the two lists from sharing ids.
  for (std::size_t i = 0; i < priced.size() + free.size(); ++i) {
    const bool paid = i < priced.size();
    const kernel::ids::ProductId& line_product = paid ? priced[i].product : free[i - priced.size()].product;
    const std::string& level = paid ? priced[i].level : free[i - priced.size()].level;
    const kernel::Qty count = paid ? priced[i].count : free[i - priced.size()].count;
    // Counts are in thousandths: 3000 is 3 units and goes on, while 2500 is skipped. Zero and
    // negative counts are skipped too.
    if (count.milli <= 0 || count.milli % 1000 != 0) continue;  // a fractional count of its level
    const std::int64_t units = count.milli / 1000;
    const std::string product = line_product.to_string();

    std::vector<std::pair<std::string, std::int64_t>> found;  // container, per
    // SQLite refuses new bindings on a statement that has been stepped, so it must be reset before
    // the next line's values go in.
    links->reset();
    const Param params[] = {product, level};
    if (auto bound = bind_params(*links, params); !bound) return tl::unexpected(sql(bound.error()));
    // Reads to the end before any insert, so the select is finished by the time the loop below
    // writes.
    for (;;) {
      auto more = links->step();
      if (!more) return tl::unexpected(sql(more.error()));
      if (!*more) break;
      auto cells = read_columns<col::Text, col::Integer>(*links);
      if (!cells) return tl::unexpected(sql(cells.error()));
      found.emplace_back(std::move(std::get<0>(*cells)), std::get<1>(*cells));
    }

    for (const auto& [container, per] : found) {
      std::int64_t qty = 0;
      // Two containers per unit and 3 units make 6. The product is checked because the line's
      // count has no upper bound here.
      if (__builtin_mul_overflow(per, units, &qty)) return tl::unexpected(HubError(HubErrorKind::Overflow));
      // Built from document, line index and container, so the same sale yields the same ids each
      // time. A container is linked at most once per product and level, so ids do not repeat
      // within a line.
      const std::string id = document + ":" + std::to_string(i) + ":" + container;
      {
        auto ins = store.connection().prepare_kept(
            "INSERT INTO returnable_moves (id, customer, returnable, qty, source, day, at_ms)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)");
        if (!ins) return tl::unexpected(sql(ins.error()));
        const Param values[] = {id, customer, container, qty, document, sale.day.number};
        if (auto bound = bind_params(*ins, values); !bound) return tl::unexpected(sql(bound.error()));
        if (auto done = ins->run(); !done) return tl::unexpected(sql(done.error()));
      }
      if (auto fact = journal::record_fact(store, "returnable_move", id); !fact) return fact;
    }
  }
  return {};
}

HubResult<bool> exists(Connection& conn, std::string_view returnable) { return query_exists(conn, returnable); }

// False for an unknown id and also for a partner of another kind.
HubResult<bool> is_customer(Connection& conn, std::string_view partner) {
  return query_customer_exists(conn, partner);
}

}  // namespace hub::returnables

namespace hub::returnables {

// An unknown id gives an empty optional, which `record_move` takes as a new move. The column order
// must match its structured binding.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_move(Connection& conn, std::string_view move) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT customer, returnable, qty, note FROM returnable_moves WHERE id = ?1", {move}));
}

// EXISTS yields one row whatever the table holds, so an unknown container reads as false and not
// as a missing-row error.
HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view returnable) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM returnables WHERE id = ?1)", {returnable}));
}

HubResult<RowOf<col::Flag>> query_customer_exists(Connection& conn, std::string_view partner) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM partners WHERE id = ?1 AND kind = 'customer')", {partner}));
}

HubResult<RowOf<col::Flag>> query_link_target_exists(Connection& conn, std::string_view returnable) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM returnables WHERE id = ?1)", {returnable}));
}

HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_levels WHERE product = ?1 AND code = ?2)", {product, level}));
}

}  // namespace hub::returnables
