/*
 * Posts a customer receipt or supplier payment through one sequence, with the differing SQL, words
 * and checks supplied by the side. The request is first reduced to a digest, which decides whether
 * the command is a replay, and is later stored with the outbox entry and the command receipt.
 * Checks come before writes, and all of them run inside one transaction, so the state they read is
 * the state the row is added to. Only the commit at the end makes the row, fact, outbox entry and
 * receipt count, together.
 */
#include "hub/account_posting.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "hub/cash.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/values.hpp"

namespace hub {

// Command receipts keep this value, so a change to the field order, separators or method text
// would make a resent older command look like different content.
std::uint64_t account_payment_digest(std::string_view digest_word, const AccountPaymentEntry& entry) {
  const std::string text = std::string(digest_word) + "|" + id_text(entry.command) + "|" + id_text(entry.id) + "|" +
                           id_text(entry.partner) + "|" + std::to_string(entry.day.number) + "|" +
                           std::to_string(entry.amount.minor) + "|" + std::string(entry.amount.currency.code()) +
                           "|" + method_digest_text(entry.method);
  return static_cast<std::uint64_t>(fnv1a64(text));
}

HubResult<PostingReceipt> post_account_payment(Store& store, const AccountPaymentSide& side,
                                               const AccountPaymentEntry& entry,
                                               std::optional<std::string_view> drawer) {
  // The same 64 bits read as signed: a hash of 2^63 or more becomes a negative number.
  const auto digest = static_cast<std::int64_t>(account_payment_digest(side.digest_word, entry));
  const std::string command = id_text(entry.command);
  const std::string id = id_text(entry.id);
  const std::string partner = id_text(entry.partner);
  const std::string currency(entry.amount.currency.code());
  const auto fail = [](HubErrorKind kind) { return tl::unexpected(HubError(kind)); };

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();

  // The replay lookup precedes the other checks, so a resent command gets its first answer even if
  // its month has closed or its drawer session has ended since.
  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(std::move(seen.error()));
  if (*seen) return PostingReceipt{std::move(**seen), true};

  if (!payment_complete(entry.method, entry.amount, entry.day)) return fail(HubErrorKind::Payments);

  auto taken = side.exists(conn, id);
  if (!taken) return tl::unexpected(std::move(taken.error()));
  if (*taken) return fail(HubErrorKind::Conflict);

  if (auto one = side.check_currency(conn, partner, currency); !one) return tl::unexpected(std::move(one.error()));

  auto correction = periods::ensure_open(conn, entry.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  std::optional<std::string> session;
  if (drawer) {
    auto open = cash::session_in(conn, *drawer, currency);
    if (!open) return tl::unexpected(std::move(open.error()));
    // The cap concerns cash alone; a capped side's transfer or cheque still needs an open session
    // and is recorded under it, but is not held against the drawer.
    if (side.cash_capped && std::holds_alternative<account_method::Cash>(entry.method)) {
      if (auto held = cash::check_payout(conn, open->id, entry.amount.minor); !held) {
        return tl::unexpected(std::move(held.error()));
      }
    }
    // The id is moved out only after the payout check has used it. Without a drawer, session stays
    // empty and the row gets a null.
    session = std::move(open->id);
  }

  // On account has no columns, but payment_complete has already refused it; the test keeps the
  // dereferences below valid if the two functions ever disagree.
  const auto columns = method_columns(entry.method);
  if (!columns) return fail(HubErrorKind::Payments);

  {
    auto stmt = conn.prepare(side.insert_sql);
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    // The order must match ?1 to ?12 of both sides' INSERT texts.
    const Param params[] = {id, partner, entry.day.number, entry.amount.minor, currency, columns->method,
                            columns->reference, columns->bank, columns->due_day, session, *correction ? 1 : 0,
                            columns->traite ? 1 : 0};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto done = stmt->run(); !done) return tl::unexpected(map_sql_error(done.error()));
  }

  // The object's keys come out in byte order whatever the order here.
  const auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? nlohmann::json(*t) : nlohmann::json();
  };
  const auto due = columns->due_day ? nlohmann::json(day_text(static_cast<std::int32_t>(*columns->due_day)))
                                    : nlohmann::json();
  nlohmann::json payload = {
      {"amount", money_json(entry.amount)},
      {"bank", text_or_null(columns->bank)},
      {"date", day_text(entry.day.number)},
      {"due", due},
      {"kind", std::string(side.kind)},
      {"method", columns->method},
      {"reference", text_or_null(columns->reference)},
  };
  payload[std::string(side.partner_key)] = partner;
  payload[std::string(side.id_key)] = id;
  // These two keys appear only when true, so an ordinary payload has neither of them rather than a
  // false value.
  if (*correction) payload["correction"] = true;
  if (columns->traite) payload["traite"] = true;

  if (auto fact = journal::record_fact(store, side.fact, id); !fact) return tl::unexpected(std::move(fact.error()));
  // The digest here is that of the request, not of the payload text, unlike the journal lane's
  // entries.
  if (auto queued = enqueue_outbox(store, "command:" + command, side.lane, digest, json_text(payload)); !queued) {
    return tl::unexpected(std::move(queued.error()));
  }
  // Saved in the same transaction as the row, so a command can never be recorded without its
  // receipt, which the replay lookup relies on.
  if (auto saved = save_command_receipt(store, command, digest, id); !saved) {
    return tl::unexpected(std::move(saved.error()));
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{id, false};
}

}  // namespace hub
