/*
 * Plans the delivery of a sale and moves it through five statuses, writing each change to the
 * deliveries row and to delivery_events in one immediate transaction. Planning and moving both
 * clean their texts first, decide under the write lock, and read the delivery back once the
 * transaction has ended. The readers share one view query and refuse a stored status outside the
 * five. A sale has at most one delivery, and one whose value is wholly credited can be neither
 * planned nor planned again.
 */
#include "hub/deliveries.hpp"

#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/outbox.hpp"
#include "hub/values.hpp"

namespace hub::deliveries {

// Columns are taken by position, so the kinds listed here, the names bound below and the fields of
// DeliveryView must all follow the order of kViewSql. Two swapped text columns would still compile
// and read without an error.
SqlResult<DeliveryView> view_row(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::OptText, col::Int32, col::Text, col::Text, col::Text,
                            col::Text, col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Integer,
                            col::Integer>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  // Bound without const so that the texts can be moved out of the row instead of copied.
  auto& [id, sale, number, customer, day, driver, vehicle, address, note, status, reason, total_minor, currency,
         updated_ms, on_account, credited] = *cells;
  return DeliveryView{std::move(id),      std::move(sale),    std::move(number), std::move(customer),
                      day,                std::move(driver),  std::move(vehicle), std::move(address),
                      std::move(note),    std::move(status),  std::move(reason),  total_minor,
                      std::move(currency), updated_ms,        on_account,         credited};
}

}  // namespace hub::deliveries

namespace hub::deliveries {

namespace {
// The credited amount of document d, as a positive sum.
constexpr std::string_view kCredited =
    "COALESCE((SELECT -SUM(c.total_minor) FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), 0)";
}  // namespace

// Two kinds of empty answer: no row means there is no such sale, while a row with an empty value
// is a sale without a customer. An invoice's id finds no row.
HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document) {
  return absent(query_row<col::OptText>(conn, "SELECT customer FROM documents WHERE id = ?1 AND kind = 'sale'", {document}));
}

HubResult<std::optional<DeliveryView>> query_view_row(Connection& conn, ViewKey by, std::string_view key) {
  std::string sql(kViewSql);
  // Each key adds one fixed condition and the value is always bound, so no caller's text becomes
  // part of the SQL.
  switch (by) {
    case ViewKey::sale: sql += " WHERE v.sale = ?1"; break;
    case ViewKey::command: sql += " WHERE v.command = ?1"; break;
    case ViewKey::id: sql += " WHERE v.id = ?1"; break;
  }
  return absent(query_row_with(conn, sql, {key}, view_row));
}

// Reads just what a move is decided from: the stored status, the day and the driver.
HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery) {
  return absent(query_row<col::Text, col::Int32, col::Text>(conn, "SELECT status, day, driver FROM deliveries WHERE id = ?1", {delivery}));
}

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT id, digest FROM deliveries WHERE command = ?1", {command}));
}

HubResult<std::optional<RowOf<col::Text, col::Integer, col::Integer>>> query_sale_net_total(Connection& conn, std::string_view sale) {
  // The credited part refers to the alias d, so the query has to name the documents row that way.
  // Credit notes of -3000 and -2000 give 5000; with none the SUM is null and COALESCE makes it 0.
  const std::string sql = "SELECT d.kind, d.total_minor, " + std::string(kCredited) + " FROM documents d WHERE d.id = ?1";
  return absent(query_row<col::Text, col::Integer, col::Integer>(conn, sql, {sale}));
}

HubResult<RowOf<col::Integer, col::Integer>> query_delivery_net_total(Connection& conn, std::string_view delivery) {
  const std::string sql = "SELECT d.total_minor, " + std::string(kCredited) +
                          " FROM deliveries v JOIN documents d ON d.id = v.sale WHERE v.id = ?1";
  // A missing row is an error here and not an empty answer, since the caller has already found the
  // delivery in the same transaction.
  return required(query_row<col::Integer, col::Integer>(conn, sql, {delivery}));
}

// Counts a delivery of any status, cancelled ones included: a cancelled delivery is brought back
// by a move to planned, not by a second plan. EXISTS gives exactly one row, so a row can be
// required.
HubResult<RowOf<col::Flag>> query_sale_delivered(Connection& conn, std::string_view sale) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM deliveries WHERE sale = ?1)", {sale}));
}

}  // namespace hub::deliveries

namespace hub::deliveries {

namespace {

// Indexed by the value of DeliveryStatus, so the order must follow the enum. The texts are also
// what the tables store; changing one would make existing rows unreadable.
constexpr std::array<std::string_view, 5> kStatusTexts = {"planned", "on_the_way", "delivered", "failed",
                                                          "cancelled"};

HubError refuse(DeliveryError e) { return HubError::delivery(e); }

// A view read back as the readers answer it: its status one of the five.
HubResult<std::optional<DeliveryView>> checked(HubResult<std::optional<DeliveryView>> view) {
  // A failed read and an empty answer pass through unchanged; only a delivery that was found has
  // its status tested.
  if (view && *view) {
    if (auto status = status_from_text((*view)->status); !status) return tl::unexpected(std::move(status.error()));
  }
  return view;
}

HubResult<std::optional<DeliveryView>> view_by(Store& store, ViewKey key, std::string_view value) {
  return checked(query_view_row(store.connection(), key, value));
}

// The view after a write; a missing one means the books changed under us.
HubResult<DeliveryView> view_after(Store& store, std::string_view id) {
  auto view = by_id(store, id);
  if (!view) return tl::unexpected(std::move(view.error()));
  if (!*view) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return std::move(**view);
}

// The byte length before each value keeps a '|' typed into one field from looking like the start
// of the next: the driver "Ann" is added as |3:Ann.
void add_sized(std::string& text, std::string_view value) {
  text += '|';
  text += std::to_string(value.size());
  text += ':';
  text += value;
}

// The sale's credit notes take back all of a sale of some value.
bool returned(std::int64_t total, std::int64_t credited) { return total > 0 && credited >= total; }

// What a move does, decided from the current status alone and the target.
enum class Effect : std::uint8_t { none, change, replan };

}  // namespace

std::string_view status_text(DeliveryStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

HubResult<DeliveryStatus> status_from_text(std::string_view text) {
  // The position found is the enum value itself: "failed" sits at index 3 and comes back as the
  // status numbered 3.
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<DeliveryStatus>(i);
  }
  return tl::unexpected(HubError(HubErrorKind::Corrupt));
}

// The tests run left to right and stop at the first hit, so hidden characters and length are
// examined only on valid UTF-8. The limit counts scalars, not bytes: a precomposed é counts once
// although it takes two bytes. An empty text passes, so callers that need a value test for it
// themselves.
HubResult<std::string> clean_field(std::string_view text) {
  std::string cleaned = clean_text(text);
  // Not UTF-8 is refused too: the text goes out in JSON answers and notes.
  if (!kernel::unicode::is_valid_utf8(cleaned) || has_hidden_chars(cleaned) ||
      kernel::unicode::count_scalars(cleaned) > kFieldMaxScalars) {
    return tl::unexpected(refuse(DeliveryError::Field));
  }
  return cleaned;
}

// Works on the cleaned texts, so a retry that differs only in what cleaning removes gives the same
// digest. The user and the time are left out, so a later retry, or one by another user, still
// counts as the same plan.
std::int64_t plan_digest(const DeliveryPlan& cleaned) {
  std::string text;
  text.reserve(160 + cleaned.driver.size() + cleaned.vehicle.size() + cleaned.address.size() + cleaned.note.size());
  text += cleaned.command;
  text += '|';
  text += cleaned.id;
  text += '|';
  text += cleaned.sale;
  text += '|';
  text += std::to_string(cleaned.day.number);
  add_sized(text, cleaned.driver);
  add_sized(text, cleaned.vehicle);
  add_sized(text, cleaned.address);
  add_sized(text, cleaned.note);
  return fnv1a64(text);
}

HubResult<std::vector<DeliveryView>> list(Store& store, kernel::day::Day from, kernel::day::Day to) {
  // Both end days are included, and a range whose start lies after its end gives no rows. The id
  // comes last in the order to settle ties, so equal rows keep a stable place.
  const std::string sql = std::string(kViewSql) + " WHERE v.day BETWEEN ?1 AND ?2 ORDER BY v.day, v.driver, v.created_ms, v.id";
  return read_list(store.connection(), sql, {from.number, to.number}, [](const Statement& row) -> HubResult<DeliveryView> {
    auto view = view_row(row);
    if (!view) return tl::unexpected(map_sql_error(view.error()));
    // One unreadable status fails the whole list instead of dropping the row.
    if (auto status = status_from_text(view->status); !status) return tl::unexpected(std::move(status.error()));
    return std::move(*view);
  });
}

HubResult<std::optional<DeliveryView>> of_sale(Store& store, std::string_view sale) {
  return view_by(store, ViewKey::sale, sale);
}

HubResult<std::optional<DeliveryView>> by_command(Store& store, std::string_view command) {
  return view_by(store, ViewKey::command, command);
}

HubResult<std::optional<DeliveryView>> by_id(Store& store, std::string_view id) {
  return view_by(store, ViewKey::id, id);
}

HubResult<std::optional<std::string>> sale_customer(Store& store, std::string_view sale) {
  auto row = query_sale_customer(store.connection(), sale);
  if (!row) return tl::unexpected(std::move(row.error()));
  // An unknown sale and a sale without a customer end in the same empty answer, so callers cannot
  // tell them apart here.
  if (!*row) return std::optional<std::string>();
  return std::move(**row);
}

HubResult<DeliveryView> plan(Store& store, const DeliveryPlan& plan, std::string_view by_user, std::int64_t now_ms) {
  if (!kernel::Id<void>::parse(plan.id)) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  // Tested apart from the cleaning below, which would let an empty driver through.
  if (clean_text(plan.driver).empty()) return tl::unexpected(refuse(DeliveryError::Driver));
  // The copy holds the cleaned texts, and both the digest and the inserted rows use it.
  DeliveryPlan cleaned = plan;
  for (std::string* field : {&cleaned.driver, &cleaned.vehicle, &cleaned.address, &cleaned.note}) {
    auto done = clean_field(*field);
    if (!done) return tl::unexpected(std::move(done.error()));
    *field = std::move(*done);
  }
  const std::int64_t digest = plan_digest(cleaned);
  Connection& conn = store.connection();

  {
    auto tx = begin_immediate(store);
    if (!tx) return tl::unexpected(std::move(tx.error()));

    // Has to come before the checks on the sale: a repeated command would otherwise find its own
    // earlier delivery and be refused as Taken.
    auto earlier = query_by_command(conn, plan.command);
    if (!earlier) return tl::unexpected(std::move(earlier.error()));
    if (*earlier) {
      const auto& [id, stored] = **earlier;
      // The same command with other content is a conflict, never an update of the stored plan.
      if (stored != digest) return tl::unexpected(HubError::conflict());
      const std::string replayed = id;
      { Transaction nothing_written = std::move(*tx); }
      // The transaction is dropped just above with nothing written, and the answer shows the
      // delivery as it is now, which may have moved on since it was planned.
      return view_after(store, replayed);
    }

    auto sale = query_sale_net_total(conn, plan.sale);
    if (!sale) return tl::unexpected(std::move(sale.error()));
    // An unknown document and one of another kind, such as an invoice, get the same refusal.
    if (!*sale || std::get<0>(**sale) != "sale") return tl::unexpected(refuse(DeliveryError::Sale));
    // A sale of 10000 is refused once 10000 is credited and passes at 9999. A sale with a total of
    // 0 is not held to be returned.
    if (returned(std::get<1>(**sale), std::get<2>(**sale))) return tl::unexpected(refuse(DeliveryError::Returned));

    auto taken = query_sale_delivered(conn, plan.sale);
    if (!taken) return tl::unexpected(std::move(taken.error()));
    if (*taken) return tl::unexpected(refuse(DeliveryError::Taken));

    // The creation and update times share one parameter, so a new delivery starts with the two
    // equal.
    if (auto done = run_cached(store,
                               "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, command,"
                               " digest, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'planned', ?8, ?9,"
                               " ?10, ?10)",
                               {plan.id, plan.sale, plan.day.number, cleaned.driver, cleaned.vehicle, cleaned.address,
                                cleaned.note, plan.command, digest, now_ms});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
    // Keeps the first day and driver in the history, since a later replan overwrites them in the
    // deliveries row.
    if (auto done = run_cached(store,
                               "INSERT INTO delivery_events (delivery, at_ms, status, by_user, day, driver)"
                               " VALUES (?1, ?2, 'planned', ?3, ?4, ?5)",
                               {plan.id, now_ms, by_user, plan.day.number, cleaned.driver});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
    if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  }
  return view_after(store, plan.id);
}

HubResult<DeliveryView> move_to(Store& store, std::string_view id, DeliveryStatus to, std::string_view reason,
                                std::optional<kernel::day::Day> day, const std::optional<std::string>& driver,
                                std::string_view by_user, std::int64_t now_ms) {
  // Cleaned for every move, so a faulty reason is refused even where none is needed, and before
  // the write lock is taken.
  auto why = clean_field(reason);
  if (!why) return tl::unexpected(std::move(why.error()));
  std::optional<std::string> new_driver;
  // No driver means keep the present one; a driver given but blank is refused, so a move cannot
  // clear the name.
  if (driver) {
    if (clean_text(*driver).empty()) return tl::unexpected(refuse(DeliveryError::Driver));
    auto cleaned = clean_field(*driver);
    if (!cleaned) return tl::unexpected(std::move(cleaned.error()));
    new_driver = std::move(*cleaned);
  }
  Connection& conn = store.connection();

  {
    auto tx = begin_immediate(store);
    if (!tx) return tl::unexpected(std::move(tx.error()));
    // Read under the write lock, so no other writer can change the status between this decision
    // and the update.
    auto state = query_state(conn, id);
    if (!state) return tl::unexpected(std::move(state.error()));
    if (!*state) return tl::unexpected(refuse(DeliveryError::Unknown));
    const auto& [status_stored, current_day, current_driver] = **state;
    auto from = status_from_text(status_stored);
    if (!from) return tl::unexpected(std::move(from.error()));

    using S = DeliveryStatus;
    Effect effect = Effect::none;
    if (*from == to) {
      // Only values that were given are compared. For a delivery planned on day 20000 with Ann,
      // day 20001 counts as a change, while day 20000 with Ann, or neither value, does not.
      const bool moved = (day && day->number != current_day) || (new_driver && *new_driver != current_driver);
      // Repeating a status does nothing, except that a planned delivery may get a new day or
      // driver.
      effect = to == S::planned && moved ? Effect::replan : Effect::none;
    } else if ((*from == S::planned && (to == S::on_the_way || to == S::cancelled)) ||
               (*from == S::on_the_way && (to == S::delivered || to == S::failed)) ||
               (*from == S::failed && to == S::cancelled)) {
      effect = Effect::change;
    } else if ((*from == S::failed || *from == S::cancelled) && to == S::planned) {
      // Going back to planned reuses the same row, so the delivery keeps its id and its events.
      effect = Effect::replan;
    } else {
      // Everything else ends here. No branch leads out of delivered, which makes it final, and
      // planned cannot jump straight to delivered or failed.
      return tl::unexpected(refuse(DeliveryError::Transition));
    }

    // A reason sent along with a repeated status is not stored, and no event is added.
    if (effect == Effect::none) {
      { Transaction nothing_written = std::move(*tx); }
      return view_after(store, id);
    }

    const std::string target(status_text(to));
    // These stay empty for a plain status change, which tells the update below to keep the stored
    // day and driver.
    std::optional<std::int64_t> set_day;
    std::optional<std::string> set_driver;
    std::string event_driver = current_driver;
    if (effect == Effect::change) {
      // Only a failure has to be explained; the other moves may leave the reason empty.
      if (to == S::failed && why->empty()) return tl::unexpected(refuse(DeliveryError::Reason));
    } else {
      // Looked up again because credit notes may have been recorded since the delivery was first
      // planned.
      auto sale = query_delivery_net_total(conn, id);
      if (!sale) return tl::unexpected(std::move(sale.error()));
      if (returned(std::get<0>(*sale), std::get<1>(*sale))) return tl::unexpected(refuse(DeliveryError::Returned));
      // A replan needs a day even when only the driver changes. After a failure it may not go back
      // before the delivery's present day: with 20000 stored, 19999 is refused and 20000 accepted.
      // A planned or cancelled delivery may move to an earlier day.
      if (!day || (*from == S::failed && day->number < current_day)) return tl::unexpected(refuse(DeliveryError::Day));
      set_day = day->number;
      set_driver = new_driver;
      if (new_driver) event_driver = *new_driver;
    }

    // A null day or driver leaves the column as it is, but the reason is overwritten each time: a
    // replan without one clears the reason of an earlier failure, which then remains only in its
    // event.
    if (auto done = run_cached(store,
                               "UPDATE deliveries SET status = ?2, reason = ?3, updated_ms = ?4,"
                               " day = COALESCE(?5, day), driver = COALESCE(?6, driver) WHERE id = ?1",
                               {id, target, *why, now_ms, set_day, set_driver});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
    // The day is null unless the move set one, while the driver is always filled in, with the new
    // name or the one kept, so each event shows who had the delivery.
    if (auto done = run_cached(store,
                               "INSERT INTO delivery_events (delivery, at_ms, status, by_user, reason, day, driver)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                               {id, now_ms, target, by_user, *why, set_day, event_driver});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
    if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  }
  // Reached only after the commit, so the answer is read from the saved rows.
  return view_after(store, id);
}

}  // namespace hub::deliveries
