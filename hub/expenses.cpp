/*
 * Validates one expense, reduces it to stored columns and a digest, and writes it in a single
 * transaction; it also lists expenses for a span of days. The record function checks category,
 * label, amount and method before opening the transaction, then compares digests to tell a replay
 * from a conflict. After that come the period and drawer checks, the insert, the journal fact and
 * the outbox entry, and the commit comes last. parse_method feeds both the insert and the digest,
 * so the two agree on how a payment method is represented.
 */
#include "hub/expenses.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/cash.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/values.hpp"

namespace hub::expenses {

HubResult<std::vector<ExpenseRow>> list(Connection& conn, std::int32_t first_day, std::int32_t last_day) {
  // The selected columns, the col types in the row reader and the fields of ExpenseRow are matched
  // by position, so a new column must be added at the same place in all three. at_ms takes part in
  // the order without being returned.
  return read_list(
      conn,
      "SELECT id, day, category, label, amount_minor, currency, method, reference, session, by_user"
      " FROM expenses WHERE day BETWEEN ?1 AND ?2 ORDER BY day, at_ms, id",
      {first_day, last_day}, [](const Statement& row) -> HubResult<ExpenseRow> {
        auto cells = read_columns<col::Text, col::Int32, col::Text, col::Text, col::Integer, col::Text, col::Text,
                                  col::OptText, col::OptText, col::Text>(row);
        if (!cells) return tl::unexpected(map_sql_error(cells.error()));
        auto& [id, day, category, label, amount, currency, method, reference, session, by_user] = *cells;
        return ExpenseRow{std::move(id),       day,          std::move(category), std::move(label),
                          amount,              std::move(currency), std::move(method), std::move(reference),
                          std::move(session),  std::move(by_user)};
      });
}

}  // namespace hub::expenses

namespace hub::expenses {

HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM expenses WHERE id = ?1", {expense}));
}

}  // namespace hub::expenses

namespace hub::expenses {

namespace {

HubError refused(ExpenseError e) { return HubError::expense(e); }

// True for empty text and for text made of white space alone. The trimmed form is used for this
// test and then dropped, so callers keep the text as it was received.
bool blank(std::string_view text) { return kernel::unicode::trim_white_space(text).empty(); }

// The label as stored, or Label.
HubResult<std::string> clean_label(std::string_view typed) {
  std::string label = clean_text(typed);
  // The tests run on the cleaned text, so a label that cleaning leaves empty is refused. UTF-8
  // validity is tested before the scalars are counted. The limit is in scalars, not bytes: 120
  // two-byte letters pass at 240 bytes, while 121 ASCII letters are refused.
  if (label.empty() || !kernel::unicode::is_valid_utf8(label) ||
      kernel::unicode::count_scalars(label) > kLabelMaxScalars || has_control_chars(label)) {
    return tl::unexpected(refused(ExpenseError::Label));
  }
  return label;
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// Tries each accepted alternative of the variant in turn; whatever matches none of them falls
// through to the refusal at the end. A new payment method is therefore refused until it gets a
// branch here.
HubResult<ExpenseColumns> parse_method(const AccountPaymentMethod& method) {
  namespace m = account_method;
  if (std::holds_alternative<m::Cash>(method)) return ExpenseColumns{"cash", std::nullopt, std::nullopt, std::nullopt};
  if (const auto* cheque = std::get_if<m::Cheque>(&method)) {
    if (blank(cheque->reference) || blank(cheque->bank)) return tl::unexpected(refused(ExpenseError::Method));
    return ExpenseColumns{"cheque", cheque->reference, cheque->bank, cheque->due.number};
  }
  if (const auto* transfer = std::get_if<m::Transfer>(&method)) {
    if (blank(transfer->reference)) return tl::unexpected(refused(ExpenseError::Method));
    return ExpenseColumns{"transfer", transfer->reference, std::nullopt, std::nullopt};
  }
  if (const auto* card = std::get_if<m::Card>(&method)) {
    if (blank(card->reference)) return tl::unexpected(refused(ExpenseError::Method));
    // A card has no bank, so its network text goes in the bank column, and through that column
    // into the digest and the outbox payload.
    return ExpenseColumns{"card", card->reference, std::string(kernel::card::to_id(card->network)), std::nullopt};
  }
  return tl::unexpected(refused(ExpenseError::Method));  // on account, traite
}

// Pass the label as clean_label returns it, so that a retry whose label cleans to the same text
// gives the same digest. A cash expense X on day 20000 for 4500 EUR minor units hashes
// "expense|X|20000|fuel|Diesel|4500|EUR|cash|||". Digests are kept in the table, so a change to
// the order or the separators would turn replays of stored expenses into conflicts.
HubResult<std::int64_t> digest(const ExpenseRecord& record, std::string_view clean_label) {
  auto columns = parse_method(record.method);
  if (!columns) return tl::unexpected(std::move(columns.error()));
  std::string text = "expense|";
  text += record.id.to_string();
  text += '|';
  text += std::to_string(record.day.number);
  text += '|';
  text += record.category;
  text += '|';
  text += clean_label;
  text += '|';
  text += std::to_string(record.amount.minor);
  text += '|';
  text += record.amount.currency.code();
  text += '|';
  text += columns->method;
  text += '|';
  // parse_method refuses a blank reference, so an empty field here can mean only that the method
  // has none.
  text += columns->reference.value_or("");
  text += '|';
  text += columns->bank.value_or("");
  text += '|';
  if (columns->due_day) text += std::to_string(*columns->due_day);
  return fnv1a64(text);
}

HubResult<std::optional<std::int64_t>> stored_digest(Connection& conn, std::string_view id) {
  return query_digest(conn, id);
}

HubResult<bool> record(Store& store, const ExpenseRecord& record, std::optional<std::string_view> drawer) {
  if (std::find(kCategories.begin(), kCategories.end(), record.category) == kCategories.end()) {
    return tl::unexpected(refused(ExpenseError::Category));
  }
  auto label = clean_label(record.label);
  if (!label) return tl::unexpected(std::move(label.error()));
  // Zero and negative amounts are refused, so the smallest expense is 1 minor unit.
  if (record.amount.minor <= 0 || !kernel::within_ceiling(record.amount)) {
    return tl::unexpected(refused(ExpenseError::Amount));
  }
  auto columns = parse_method(record.method);
  if (!columns) return tl::unexpected(std::move(columns.error()));
  auto canonical = digest(record, *label);
  if (!canonical) return tl::unexpected(std::move(canonical.error()));

  // An immediate transaction takes SQLite's write lock at the start, so no other writer can add
  // the same id between the digest lookup and the insert. Each early return below leaves the
  // transaction uncommitted.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();
  const std::string id = record.id.to_string();

  auto stored = stored_digest(conn, id);
  if (!stored) return tl::unexpected(std::move(stored.error()));
  // The outer result is a failed read and the inner optional a missing row. This comes before the
  // period check, so a replay is still answered with true after its period has been locked.
  if (*stored) {
    if (**stored == *canonical) return true;  // a replay: the guard rolls back
    return tl::unexpected(HubError::conflict());
  }
  auto correction = periods::ensure_open(conn, record.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  std::optional<std::string> session;
  // Without a drawer the session stays empty and no cash check is made. With one, the session is
  // looked up by drawer and currency, and the payout check applies to the cash method alone.
  if (drawer) {
    auto open = cash::session_in(conn, *drawer, record.amount.currency.code());
    if (!open) return tl::unexpected(std::move(open.error()));
    if (columns->method == "cash") {
      if (auto held = cash::check_payout(conn, open->id, record.amount.minor); !held) {
        return tl::unexpected(std::move(held.error()));
      }
    }
    // Moves the id out of the open session, so this has to stay after check_payout, which still
    // reads it.
    session = std::move(open->id);
  }

  const std::string currency(record.amount.currency.code());
  const std::optional<std::int64_t> due = columns->due_day ? std::optional<std::int64_t>(*columns->due_day) : std::nullopt;
  if (auto inserted = run_cached(conn,
                                 "INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, reference,"
                                 " bank, due_day, session, by_user, at_ms, correction, digest)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                                 {id, record.day.number, record.category, *label, record.amount.minor, currency,
                                  columns->method, columns->reference, columns->bank, due, session, record.by_user,
                                  record.at_ms, *correction ? 1 : 0, *canonical});
      !inserted) {
    return tl::unexpected(std::move(inserted.error()));
  }
  // The fact and the outbox entry are written inside the same transaction as the row, so a failure
  // in either undoes the insert too.
  if (auto fact = journal::record_fact(store, "expense", id); !fact) return tl::unexpected(std::move(fact.error()));

  nlohmann::json payload = nlohmann::json::object();
  payload["amount"] = money_json(record.amount);
  payload["bank"] = text_or_null(columns->bank);
  payload["category"] = record.category;
  // The correction key is left out for an ordinary expense, whereas bank, due and reference are
  // present as null when they have no value.
  if (*correction) payload["correction"] = true;
  payload["date"] = day_text(record.day.number);
  payload["due"] = columns->due_day ? nlohmann::json(day_text(*columns->due_day)) : nlohmann::json(nullptr);
  payload["expense"] = id;
  payload["kind"] = "expense";
  payload["label"] = *label;
  payload["method"] = columns->method;
  payload["reference"] = text_or_null(columns->reference);
  // Serialised once, so the digest given to the outbox covers exactly the text that is queued.
  const std::string text = json_text(payload);
  if (auto queued = enqueue_outbox(store, "expense:" + id, "expenses", fnv1a64(text), text); !queued) {
    return tl::unexpected(std::move(queued.error()));
  }
  // The answer false is given only after the commit has succeeded; a failed commit is returned as
  // an error.
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return false;
}

}  // namespace hub::expenses
