#include "hub/cheques.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/values.hpp"

namespace hub::cheques {

namespace {

// Step 24 of the migration: a cheque's state, its moves and its debits.
constexpr const char* kTables =
    "\n"
    // One row per cheque that has moved at least once; a cheque without a row is
    // in hand.
    "CREATE TABLE IF NOT EXISTS cheque_states (\n"
    // cheque key: "sale:<document>:<payment line>" or "receipt:<receipt id>"
    "  cheque TEXT PRIMARY KEY,\n"
    "  status TEXT NOT NULL CHECK (status IN ('in_hand', 'deposited', 'cleared', 'bounced', 'returned')),\n"
    "  day INTEGER NOT NULL,\n"                // day of the last move
    "  note TEXT NOT NULL DEFAULT '',\n"       // note of the last move
    "  debited INTEGER NOT NULL DEFAULT 0,\n"  // 1 while the amount stands again on the account
    "  updated_ms INTEGER NOT NULL\n"          // instant of the last move
    ");\n"
    // One row per accepted move; never changed.
    "CREATE TABLE IF NOT EXISTS cheque_events (\n"
    "  cheque TEXT NOT NULL,\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  status TEXT NOT NULL,\n"  // the status reached
    "  day INTEGER NOT NULL,\n"  // day of the move
    "  note TEXT NOT NULL DEFAULT '',\n"
    "  by_user TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS cheque_events_by_cheque ON cheque_events (cheque);\n"
    // A bounced or returned cheque back on its customer's account, and its
    // reversal when it clears after all; never changed.
    "CREATE TABLE IF NOT EXISTS cheque_debits (\n"
    "  cheque TEXT NOT NULL,\n"  // cheque key, as in cheque_states
    "  seq INTEGER NOT NULL,\n"  // 1, 2, ... per cheque
    "  -- The cheque's own number, for the statement.\n"
    "  number TEXT NOT NULL,\n"
    "  customer TEXT,\n"         // NULL for a sale's cheque without customer
    // above 0: owed again; below 0: that debit taken back
    "  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),\n"
    "  currency TEXT NOT NULL,\n"
    "  day INTEGER NOT NULL,\n"  // day of the move
    "  -- Dated in a reopened month.\n"
    "  correction INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY (cheque, seq)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS cheque_debits_by_customer ON cheque_debits (customer);\n";

SqlResult<bool> has_column(Connection& conn, const std::string& sql) {
  auto answer = query_int64(conn, sql);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  return *answer != 0;
}

}  // namespace

SqlResult<void> ensure_tables(Connection& conn) {
  if (auto made = conn.execute_batch(kTables); !made) return made;
  auto present =
      has_column(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('refunds') WHERE name = 'from_cheque')");
  if (!present) return tl::unexpected(std::move(present.error()));
  if (*present) return {};
  return conn.execute_batch("ALTER TABLE refunds ADD COLUMN from_cheque INTEGER NOT NULL DEFAULT 0;");
}

SqlResult<void> ensure_columns(Connection& conn) {
  // Fixed table names only: no outside text reaches these statements.
  static constexpr std::array<const char*, 4> kTablesWithTraite = {"payments", "customer_receipts",
                                                                    "supplier_payments", "cheque_debits"};
  for (const char* table : kTablesWithTraite) {
    const std::string name = table;
    auto present =
        has_column(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('" + name + "') WHERE name = 'traite')");
    if (!present) return tl::unexpected(std::move(present.error()));
    if (*present) continue;
    const std::string add = "ALTER TABLE " + name + " ADD COLUMN traite INTEGER NOT NULL DEFAULT 0;";
    if (auto added = conn.execute_batch(add.c_str()); !added) return added;
  }
  return {};
}

}  // namespace hub::cheques

namespace hub::cheques {

SqlResult<ChequeView> view_row(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::OptInt32, col::Integer, col::Text, col::OptText,
                            col::Text, col::Int32, col::Text, col::Int32, col::Text, col::Flag, col::Flag>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [key, number, bank, due, amount, currency, customer, origin, received, status, status_day, note, debited,
         traite] = *cells;
  return ChequeView{std::move(key),    std::move(number),   std::move(bank),   due,
                    amount,            std::move(currency), std::move(customer), std::move(origin),
                    received,          std::move(status),   status_day,        std::move(note),
                    debited,           traite};
}

HubResult<std::optional<ChequeView>> query_view_row(Connection& conn, std::string_view key) {
  // The key names its own rows: "sale:" + document + ":" + payment line, or
  // "receipt:" + the receipt's id; the register's key must still equal it.
  static const std::string sql = std::string(kViewColumns) + " FROM (" + std::string(kSaleCheques) +
                                 " AND p.document = ?2 AND p.line = ?3 UNION ALL " + std::string(kReceiptCheques) +
                                 " AND r.id = ?4) c" + std::string(kViewStates) + " WHERE c.key = ?1";
  std::optional<std::string_view> document, receipt;
  std::optional<std::int64_t> line;
  if (key.substr(0, 5) == "sale:") {
    const std::string_view rest = key.substr(5);
    const auto colon = rest.rfind(':');
    std::int64_t n = 0;
    const std::string_view digits = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (colon != std::string_view::npos && failed == std::errc() && end == digits.data() + digits.size()) {
      document = rest.substr(0, colon);
      line = n;
    }
  } else if (key.substr(0, 8) == "receipt:") {
    receipt = key.substr(8);
  }
  const Param none = std::nullopt;
  return absent(query_row_with(conn, sql,
                               {key, document ? Param(*document) : none, line ? Param(*line) : none,
                                receipt ? Param(*receipt) : none},
                               view_row));
}

HubResult<RowOf<col::Integer>> query_refund_due(Connection& conn, std::string_view sale) {
  // A sale's cheque keys are 'sale:' + id + ':' + line: a key range (';' follows ':').
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM cheque_debits"
      " WHERE cheque >= 'sale:' || ?1 || ':' AND cheque < 'sale:' || ?1 || ';'), 0)"
      " - COALESCE((SELECT SUM(f.amount_minor) FROM refunds f JOIN documents d ON d.id = f.credit_note"
      " WHERE f.from_cheque = 1 AND d.original = ?1), 0)",
      {sale}));
}

HubResult<RowOf<col::Integer>> query_next_seq(Connection& conn, std::string_view cheque) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(MAX(seq), 0) + 1 FROM cheque_debits WHERE cheque = ?1", {cheque}));
}

}  // namespace hub::cheques

namespace hub::cheques {

namespace {

constexpr std::array<std::string_view, 5> kStatusTexts = {"in_hand", "deposited", "cleared", "bounced", "returned"};

// A register row whose status text is one of the five.
HubResult<ChequeView> checked(ChequeView view) {
  if (auto status = status_from_text(view.status); !status) return tl::unexpected(std::move(status.error()));
  return view;
}

HubResult<std::optional<ChequeView>> read_view(Connection& conn, std::string_view key) {
  auto row = query_view_row(conn, key);
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<ChequeView>();
  auto view = checked(std::move(**row));
  if (!view) return tl::unexpected(std::move(view.error()));
  return std::optional<ChequeView>(std::move(*view));
}

// The document id of a sale cheque's key ("sale:" + id + ":" + line); none
// for a receipt's cheque.
std::optional<std::string_view> sale_of_key(std::string_view key) {
  constexpr std::string_view prefix = "sale:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = key.substr(prefix.size());
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return rest.substr(0, colon);
}

}  // namespace

std::string_view status_text(ChequeStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

HubResult<ChequeStatus> status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<ChequeStatus>(i);
  }
  return tl::unexpected(HubError(HubErrorKind::Corrupt));
}

bool move_allowed(ChequeStatus from, ChequeStatus to) {
  using S = ChequeStatus;
  switch (from) {
    case S::in_hand:
    case S::bounced:
      return to == S::deposited || to == S::returned;
    case S::deposited:
      return to == S::cleared || to == S::bounced;
    case S::cleared:
    case S::returned:
      return false;
  }
  return false;
}

HubResult<std::vector<ChequeView>> list(Store& store) {
  const std::string sql = std::string(kViewSql) + " ORDER BY c.due IS NULL, c.due, c.received, c.key";
  return read_list(store.connection(), sql, {}, [](const Statement& row) -> HubResult<ChequeView> {
    auto view = view_row(row);
    if (!view) return tl::unexpected(map_sql_error(view.error()));
    return checked(std::move(*view));
  });
}

HubResult<std::optional<ChequeView>> view(Store& store, std::string_view key) {
  return read_view(store.connection(), key);
}

HubResult<std::vector<ChequeView>> to_remind(Store& store, kernel::day::Day from, kernel::day::Day to) {
  Connection& conn = store.connection();
  // The due day reaches into both kinds of rows, where it is indexed.
  const std::string due_sql = std::string(kViewSql) + " WHERE c.due BETWEEN ?1 AND ?2";
  auto due = read_list(conn, due_sql, {from.number, to.number}, [](const Statement& row) -> HubResult<ChequeView> {
    auto view = view_row(row);
    if (!view) return tl::unexpected(map_sql_error(view.error()));
    return checked(std::move(*view));
  });
  if (!due) return tl::unexpected(due.error());
  std::vector<ChequeView> out;
  for (auto& cheque : *due) {
    if (cheque.status == "in_hand" || cheque.status == "deposited") out.push_back(std::move(cheque));
  }
  auto bounced = query_list<col::Text>(conn, "SELECT cheque FROM cheque_states WHERE status = 'bounced'");
  if (!bounced) return tl::unexpected(bounced.error());
  for (const auto& key : *bounced) {
    auto cheque = read_view(conn, key);
    if (!cheque) return tl::unexpected(cheque.error());
    if (*cheque) out.push_back(std::move(**cheque));
  }
  // The register's order: by due day with undated ones last, then received day, then key.
  std::sort(out.begin(), out.end(), [](const ChequeView& a, const ChequeView& b) {
    return std::tuple(!a.due.has_value(), a.due.value_or(0), a.received, std::string_view(a.key)) <
           std::tuple(!b.due.has_value(), b.due.value_or(0), b.received, std::string_view(b.key));
  });
  return out;
}

HubResult<std::int64_t> next_debit_seq(Connection& conn, std::string_view key) { return query_next_seq(conn, key); }

HubResult<std::vector<RefundMade>> refund_after_bounce(Connection& conn, std::string_view sale,
                                                       std::string_view customer, std::string_view currency,
                                                       kernel::day::Day day) {
  auto due = query_refund_due(conn, sale);
  if (!due) return tl::unexpected(std::move(due.error()));
  std::int64_t left = *due;
  std::vector<RefundMade> made;
  if (left <= 0) return made;

  // Each credit note's value (its negated total) and the refund it already has.
  auto notes = query_list<col::Text, col::Integer, col::OptInteger, col::OptFlag>(
      conn,
      "SELECT d.id, -d.total_minor, f.amount_minor, f.from_cheque FROM documents d"
      " LEFT JOIN refunds f ON f.credit_note = d.id WHERE d.kind = 'credit_note' AND d.original = ?1 ORDER BY d.rowid",
      {sale});
  if (!notes) return tl::unexpected(std::move(notes.error()));

  for (const auto& [note, value, refunded, from_cheque] : *notes) {
    if (left <= 0) break;
    std::int64_t amount = 0;
    if (refunded) {
      // A refund given with the credit note itself stays as it was.
      if (!from_cheque.value_or(false) || *refunded >= value) continue;
      amount = std::min(value - *refunded, left);
      if (auto done = run_cached(conn, "UPDATE refunds SET amount_minor = amount_minor + ?2 WHERE credit_note = ?1",
                                 {note, amount});
          !done) {
        return tl::unexpected(std::move(done.error()));
      }
    } else {
      amount = std::min(value, left);
      if (amount <= 0) continue;  // a credit note of no value has nothing to give back
      if (auto done = run_cached(conn,
                                 "INSERT INTO refunds (credit_note, method, amount_minor, currency, session, customer, day,"
                                 " from_cheque) VALUES (?1, 'account', ?2, ?3, NULL, ?4, ?5, 1)",
                                 {note, amount, currency, customer, day.number});
          !done) {
        return tl::unexpected(std::move(done.error()));
      }
    }
    made.push_back(RefundMade{note, amount});
    left -= amount;
  }
  return made;
}

HubResult<ChequeView> move_cheque(Store& store, std::string_view key, ChequeStatus to, kernel::day::Day day,
                                  std::string_view note, std::string_view by_user, std::int64_t at_ms) {
  const auto refuse = [](ChequeError e) { return tl::unexpected(HubError::cheque(e)); };

  const std::string cleaned = clean_text(note);
  if (!kernel::unicode::is_valid_utf8(cleaned) || kernel::unicode::count_scalars(cleaned) > kNoteMaxScalars ||
      has_hidden_chars(cleaned)) {
    return refuse(ChequeError::Note);
  }

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();

  auto found = read_view(conn, key);
  if (!found) return tl::unexpected(std::move(found.error()));
  if (!*found) return refuse(ChequeError::Unknown);
  const ChequeView cheque = std::move(**found);
  const ChequeStatus from = *status_from_text(cheque.status);  // checked by read_view

  if (to == from) {
    if (cleaned != cheque.note || day.number != cheque.status_day) return refuse(ChequeError::Transition);
    { Transaction repetition = std::move(*tx); }  // dropped: rolled back, nothing written
    auto again = read_view(conn, key);
    if (!again) return tl::unexpected(std::move(again.error()));
    if (!*again) return tl::unexpected(HubError(HubErrorKind::Corrupt));
    return std::move(**again);
  }
  if (!move_allowed(from, to)) return refuse(ChequeError::Transition);
  if (from == ChequeStatus::deposited && to == ChequeStatus::bounced && cleaned.empty()) {
    return refuse(ChequeError::Reason);
  }
  if (day.number < cheque.received || day.number < cheque.status_day) return refuse(ChequeError::Day);

  // What the move does to the customer's account: a bounce or return puts the
  // amount back once; a clearing after that takes it off again.
  std::int64_t debit = 0;
  bool debited = cheque.debited;
  if (to == ChequeStatus::cleared && cheque.debited) {
    debit = -cheque.amount;
    debited = false;
  } else if ((to == ChequeStatus::bounced || to == ChequeStatus::returned) && !cheque.debited) {
    debit = cheque.amount;
    debited = true;
  }

  if (debit != 0) {
    bool correction = false;
    if (cheque.customer) {
      auto reopened = periods::ensure_open(conn, day.number);
      if (!reopened) return tl::unexpected(std::move(reopened.error()));
      correction = *reopened;
    }
    auto seq = next_debit_seq(conn, key);
    if (!seq) return tl::unexpected(std::move(seq.error()));
    if (auto done = run_cached(conn,
                               "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day,"
                               " correction, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                               {key, *seq, cheque.number, cheque.customer, debit, cheque.currency, day.number,
                                correction ? 1 : 0, cheque.traite ? 1 : 0});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }

    std::vector<RefundMade> refunds;
    if (const auto sale = sale_of_key(key); sale && cheque.customer && debit > 0) {
      auto made = refund_after_bounce(conn, *sale, *cheque.customer, cheque.currency, day);
      if (!made) return tl::unexpected(std::move(made.error()));
      refunds = std::move(*made);
      for (const auto& refund : refunds) {
        if (auto fact = journal::record_fact(store, "document", refund.credit_note); !fact) {
          return tl::unexpected(std::move(fact.error()));
        }
      }
    }

    if (cheque.customer) {
      nlohmann::json refunded = nlohmann::json::array();
      for (const auto& refund : refunds) {
        refunded.push_back({{"amount_minor", refund.amount}, {"credit_note", refund.credit_note}});
      }
      nlohmann::json payload = {
          {"amount_minor", debit},
          {"cheque", key},
          {"credit_notes_refunded", std::move(refunded)},
          {"currency", cheque.currency},
          {"customer", *cheque.customer},
          {"date", day_text(day.number)},
          {"kind", "cheque_debit"},
          {"number", cheque.number},
          {"seq", *seq},
          {"status", status_text(to)},
      };
      if (correction) payload["correction"] = true;
      if (cheque.traite) payload["traite"] = true;
      const std::string text = json_text(payload);
      const std::string id = "cheque:" + std::string(key) + ":" + std::to_string(*seq);
      if (auto queued = enqueue_outbox(store, id, "customers", fnv1a64(text), text); !queued) {
        return tl::unexpected(std::move(queued.error()));
      }
    }
  }

  if (auto done = run_cached(conn,
                             "INSERT INTO cheque_states (cheque, status, day, note, debited, updated_ms)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (cheque) DO UPDATE SET status = ?2, day = ?3,"
                             " note = ?4, debited = ?5, updated_ms = ?6",
                             {key, status_text(to), day.number, cleaned, debited ? 1 : 0, at_ms});
      !done) {
    return tl::unexpected(std::move(done.error()));
  }
  if (auto done = run_cached(conn,
                             "INSERT INTO cheque_events (cheque, at_ms, status, day, note, by_user)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             {key, at_ms, status_text(to), day.number, cleaned, by_user});
      !done) {
    return tl::unexpected(std::move(done.error()));
  }
  if (auto fact = journal::record_fact(store, "cheque", key); !fact) return tl::unexpected(std::move(fact.error()));
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));

  auto after = read_view(conn, key);
  if (!after) return tl::unexpected(std::move(after.error()));
  if (!*after) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return std::move(**after);
}

}  // namespace hub::cheques
