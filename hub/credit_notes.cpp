/*
 * Credits goods or amounts against an earlier sale or invoice, in one immediate transaction that
 * commits whole or leaves nothing. The recording function first looks for a receipt of the same
 * command, then checks the total, the warehouses and the lines against what the store holds, and
 * only then takes a number and writes. The document row goes in first, then the refund, then the
 * lines with their stock movements and valuation, and last the journal, the outbox entry and the
 * command receipt. A digest of the note's canonical text ties a command to its content and is
 * shared by the receipt and the outbox entry.
 */
#include "hub/credit_notes.hpp"

#include <limits>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/trade_docs/credit_check.hpp"
#include "hub/cash.hpp"
#include "hub/cheques.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/receivables.hpp"
#include "hub/series.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"

namespace hub {
namespace {

// Wide enough to add three 64-bit amounts without overflow in the total check; __extension__ keeps
// pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 i128;

HubError fail(HubErrorKind kind) { return HubError(kind); }

// One line of the credited sale: a `sale` movement of it.
struct SoldLine {
  std::uint32_t line = 0;  // the movement's line, the number a credit line names
  IdBytes product;
  std::int64_t sold_milli = 0;  // the movement's quantity negated
};

// These words go into the refunds row, the payload and the digest text, so changing "cash" or
// "account" would also change the digest of commands already recorded. With no default label, the
// compiler can warn when a new method is not handled.
std::string_view refund_text(RefundMethod method) {
  switch (method) {
    case RefundMethod::cash: return "cash";
    case RefundMethod::account: return "account";
    case RefundMethod::none: break;
  }
  return "none";
}

// The sale's goods left from this warehouse when it is not `warehouse`; none
// when equal or the sale has no `sale` movement.
HubResult<std::optional<std::string>> sale_warehouse_if_other(Connection& conn, std::string_view sale,
                                                              std::string_view warehouse) {
  auto left = query_sale_warehouse(conn, sale);
  if (!left) return tl::unexpected(std::move(left.error()));
  // A sale without movements and a sale from the same warehouse give the same empty answer, which
  // the caller takes as no objection.
  if (!*left || **left == warehouse) return std::optional<std::string>();
  return std::move(*left);
}

// The sale's `sale` movements by line, each as a sold line; Corrupt for a
// product text that is no id or a quantity that cannot be negated.
HubResult<std::vector<SoldLine>> sold_lines(Connection& conn, std::string_view sale) {
  return read_list(conn,
                   "SELECT line, product, qty_milli FROM stock_movements WHERE source = ?1 AND kind = 'sale'"
                   " ORDER BY line",
                   {sale}, [](const Statement& row) -> HubResult<SoldLine> {
                     auto cells = read_columns<col::Uint32, col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     const auto& [line, product, qty] = *cells;
                     auto id = id_of_text<>(product);
                     if (!id) return tl::unexpected(std::move(id.error()));
                     // The smallest 64-bit value has no positive counterpart, so it has to be
                     // refused before the negation below.
                     if (qty == std::numeric_limits<std::int64_t>::min()) return tl::unexpected(fail(HubErrorKind::Corrupt));
                     // A stored movement of -2500 becomes 2500 sold thousandths, so credited
                     // quantities, which are positive too, can be compared with it directly.
                     return SoldLine{line, id->bytes(), -qty};
                   });
}

// An unfit kind is not refused here: it is mapped to a kind that the document check turns down, so
// the refusal comes out as a credit error like the others.
trade_docs::DocKind creditable_kind(std::string_view kind) {
  if (kind == "invoice") return trade_docs::DocKind::Invoice;
  if (kind == "sale") return trade_docs::DocKind::Sale;
  return trade_docs::DocKind::CreditNote;  // any other kind is not creditable
}

HubResult<void> check_against_sale(const CreditNoteRecord& note, std::string_view kind,
                                   const std::vector<SoldLine>& sold,
                                   const std::vector<std::tuple<std::uint32_t, std::int64_t>>& earlier) {
  std::vector<trade_docs::OriginalLine> original;
  original.reserve(sold.size());
  for (const auto& s : sold) original.push_back({s.line, kernel::Qty{s.sold_milli}});
  std::vector<trade_docs::CreditedLine> credited;
  credited.reserve(earlier.size());
  for (const auto& [line, qty] : earlier) credited.push_back({line, kernel::Qty{qty}});
  trade_docs::CreditRequest request{note.reason, {}};
  request.lines.reserve(note.lines.size());
  for (const auto& l : note.lines) request.lines.push_back({kernel::Qty{l.qty_milli}, l.line});

  auto checked = trade_docs::check_document(creditable_kind(kind), true, original, credited, request);
  if (checked) return {};
  // The error code is carried over by its numeric value, so CreditErrorKind has to keep the same
  // numbering as the domain's codes.
  return tl::unexpected(HubError::credit(
      CreditError{static_cast<CreditErrorKind>(checked.error().code), checked.error().line}));
}

// The correction and refund keys are present only when they apply, so a reader has to take their
// absence as false and as no refund. The default nlohmann object sorts its keys, so the order of
// the assignments does not matter.
nlohmann::json credit_payload(const CreditNoteRecord& note, const std::string& number, bool correction) {
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& l : note.lines) {
    lines.push_back({{"original_line", l.line}, {"qty", qty_text(kernel::Qty{l.qty_milli})}, {"returned", l.returned}});
  }
  nlohmann::json payload = nlohmann::json::object();
  if (correction) payload["correction"] = true;
  payload["date"] = day_text(note.day.number);
  payload["document"] = id_text(note.document);
  payload["kind"] = "credit_note";
  payload["lines"] = std::move(lines);
  payload["number"] = number;
  payload["original"] = id_text(note.sale);
  payload["reason"] = note.reason;
  if (note.refund != RefundMethod::none) payload["refund"] = std::string(refund_text(note.refund));
  payload["site"] = note.site;
  payload["total"] = money_json(note.total);
  return payload;
}

// The session a cash refund is paid from, after its caps; the refund row's
// session column.
HubResult<std::string> cash_session(Connection& conn, const std::optional<std::string>& drawer,
                                    std::string_view sale, std::string_view currency, std::int64_t amount) {
  // The session is looked up by drawer name, so a cash refund cannot go on without one.
  if (!drawer) return tl::unexpected(fail(HubErrorKind::NoCashSession));
  auto open = cash::session_in(conn, *drawer, currency);
  if (!open) return tl::unexpected(std::move(open.error()));

  auto refunded = query_cash_refunded(conn, sale);
  if (!refunded) return tl::unexpected(std::move(refunded.error()));
  auto paid = query_refundable_paid(conn, sale);
  if (!paid) return tl::unexpected(std::move(paid.error()));
  std::int64_t after = 0;
  // A wrapped sum would turn negative and slip under the cap below, so overflow is caught first.
  if (__builtin_add_overflow(*refunded, amount, &after)) return tl::unexpected(fail(HubErrorKind::Overflow));
  // The cap covers all cash refunds of the sale together: with 5000 paid and 3000 already
  // refunded, 2000 more passes and 2001 is refused.
  if (after > *paid) return tl::unexpected(fail(HubErrorKind::RefundOverPaid));

  // Runs after the cap, so a refund that breaks both rules is reported as RefundOverPaid.
  if (auto held = cash::check_payout(conn, open->id, amount); !held) return tl::unexpected(std::move(held.error()));
  return std::move(open->id);
}

// Values a returned line at the cost the sale took it out at; at the
// product's average when that cost was provisional or missing; else only its
// quantity is added.
HubResult<void> value_return(Store& store, const MovementRecord& movement, std::string_view sale,
                             std::uint32_t sale_line, const kernel::money::Currency& currency) {
  Connection& conn = store.connection();
  auto cost = query_sale_line_cost(conn, sale, sale_line);
  if (!cost) return tl::unexpected(std::move(cost.error()));
  // Read even when the sale's own cost will be used, so a failed read stops the line whichever
  // branch follows.
  auto valuation = read_valuation(store, movement.product, currency);
  if (!valuation) return tl::unexpected(std::move(valuation.error()));

  if (*cost) {
    const auto& [cost_e4, provisional] = **cost;
    // Only an explicit false counts as a final cost. A missing flag compares unequal to false and
    // is handled like a provisional one.
    if (cost_e4 && provisional == std::optional<bool>(false)) {
      return update_valuation_cost(store, movement, currency, kernel::money::Money{*cost_e4, currency});
    }
  }
  if (valuation->costed) {
    return update_valuation_cost(store, movement, currency, kernel::money::Money{valuation->cost_e4, currency});
  }
  return add_valuation_qty(store, movement.product, movement.qty_milli);
}

}  // namespace

// The order of the fields and the separators are part of the digest: any change here makes the
// replay of a recorded command look like different content. The reason is the one free text, and
// its byte length keeps a '|' inside it from passing for a separator: "a|b" is written as 3:a|b.
std::string credit_note_text(const CreditNoteRecord& note) {
  std::string text = "credit|";
  // Only an estimate to spare reallocations; a longer text still grows as needed.
  text.reserve(256 + 60 * note.lines.size() + note.reason.size());
  text += id_text(note.command);
  text += '|';
  text += id_text(note.document);
  text += '|';
  text += id_text(note.sale);
  text += '|';
  text += note.site;
  text += '|';
  text += std::to_string(note.day.number);
  text += '|';
  text += id_text(note.warehouse);
  text += '|';
  text += std::to_string(note.reason.size());
  text += ':';
  text += note.reason;
  text += '|';
  text += std::to_string(note.total.minor);
  text += '|';
  text += note.total.currency.code();
  for (const auto& l : note.lines) {
    text += '|';
    text += id_text(l.id);
    text += ':';
    text += std::to_string(l.line);
    text += ':';
    text += std::to_string(l.qty_milli);
    text += ':';
    text += l.returned ? "true" : "false";
  }
  // Left out for none, so the text of such a note ends with its last line.
  if (note.refund != RefundMethod::none) {
    text += "|refund:";
    text += refund_text(note.refund);
  }
  return text;
}

std::int64_t credit_note_digest(const CreditNoteRecord& note) { return fnv1a64(credit_note_text(note)); }

HubResult<PostingReceipt> record_credit_note(Store& store, const trade_docs::NumberingScheme& scheme,
                                             const CreditNoteRecord& note, const std::optional<std::string>& drawer) {
  // Needs nothing from the store, so it runs before the write lock is taken. It also comes before
  // the replay lookup, so a bad quantity is refused even for a known command.
  for (const auto& l : note.lines) {
    if (l.qty_milli < 1) return tl::unexpected(fail(HubErrorKind::Quantity));
  }
  const std::int64_t digest = credit_note_digest(note);
  const std::string command = id_text(note.command);
  const std::string document = id_text(note.document);
  const std::string sale = id_text(note.sale);
  const std::string warehouse = id_text(note.warehouse);
  const std::string currency(note.total.currency.code());
  Connection& conn = store.connection();

  // Each early return below leaves without a commit, which undoes the rows written so far and the
  // number taken.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));

  // Looked up under the write lock, so two runs of the same command cannot both find no receipt
  // and both record the note.
  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(std::move(seen.error()));
  if (*seen) return PostingReceipt{std::move(**seen), true};

  auto original = query_credit_original(conn, sale);
  if (!original) return tl::unexpected(std::move(original.error()));
  if (!*original) return tl::unexpected(fail(HubErrorKind::NoOriginal));
  const auto& [sale_kind, customer, sale_total, sale_currency] = **original;

  {
    auto credited = query_credited_total(conn, sale);
    if (!credited) return tl::unexpected(std::move(credited.error()));
    // Credit notes carry negative totals, so the sum is what remains to be credited. A sale of
    // 10000 with -6000 credited earlier leaves 0 for a note of -4000, which passes; -4001 leaves
    // -1 and is refused.
    const i128 left = static_cast<i128>(sale_total) + *credited + note.total.minor;
    if (note.total.minor >= 0 || currency != sale_currency || left < 0) return tl::unexpected(fail(HubErrorKind::Total));
  }

  {
    auto other = sale_warehouse_if_other(conn, sale, warehouse);
    if (!other) return tl::unexpected(std::move(other.error()));
    if (*other) {
      auto retired = query_van_retired(conn, **other);
      if (!retired) return tl::unexpected(std::move(retired.error()));
      // No answer and an answer of false are both refused: goods that left from elsewhere are
      // accepted here only when that place is a van marked retired.
      if (!*retired || !**retired) return tl::unexpected(fail(HubErrorKind::Warehouse));
    }
    auto receiving = query_van_retired(conn, warehouse);
    if (!receiving) return tl::unexpected(std::move(receiving.error()));
    // The reverse of the test above: no answer is accepted here, and only a van marked retired is
    // refused.
    if (*receiving && **receiving) return tl::unexpected(HubError::warehouses(WarehousesError::Unknown));
  }

  auto sold = sold_lines(conn, sale);
  if (!sold) return tl::unexpected(std::move(sold.error()));
  // Covers the lines of all credit notes of this sale so far. It is read before this note's own
  // lines are inserted, so they are not counted twice.
  auto earlier = query_list<col::Uint32, col::Integer>(
      conn, "SELECT original_line, qty_milli FROM credit_lines WHERE original = ?1", {sale});
  if (!earlier) return tl::unexpected(std::move(earlier.error()));
  if (auto ok = check_against_sale(note, sale_kind, *sold, *earlier); !ok) return tl::unexpected(std::move(ok.error()));

  // The year of the number comes from the note's day, not from the clock. Taking the number before
  // the period check loses nothing, since a refusal there rolls it back.
  auto number =
      next_document_number(store, scheme, trade_docs::DocKind::CreditNote, note.site, note.day.to_ymd().year);
  if (!number) return tl::unexpected(std::move(number.error()));

  auto correction = periods::ensure_open(conn, note.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  // Has to come before the refund step: refund_after_bounce shares money out over the sale's
  // credit notes, and this one must already be among them.
  if (auto done = run_cached(store,
                             "INSERT INTO documents (id, kind, number, total_minor, currency, customer, original,"
                             " reason, day) VALUES (?1, 'credit_note', ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                             {document, *number, note.total.minor, currency, customer, sale, note.reason,
                              note.day.number});
      !done) {
    return tl::unexpected(std::move(done.error()));
  }
  if (*correction) {
    if (auto done = run_cached(store, "UPDATE documents SET correction = 1 WHERE id = ?1", {document}); !done) {
      return tl::unexpected(std::move(done.error()));
    }
  }

  if (note.refund == RefundMethod::none) {
    // Without a customer there is no account to put anything on, so the step is skipped and is not
    // an error.
    if (customer) {
      auto made = cheques::refund_after_bounce(conn, sale, *customer, sale_currency, note.day);
      if (!made) return tl::unexpected(std::move(made.error()));
      // The refunds may belong to older credit notes, so a fact is recorded for each document
      // whose refund changed.
      for (const auto& refund : *made) {
        if (auto fact = journal::record_fact(store, "document", refund.credit_note); !fact) {
          return tl::unexpected(std::move(fact.error()));
        }
      }
    }
  } else {
    // Negating the smallest 64-bit value would overflow.
    if (note.total.minor == std::numeric_limits<std::int64_t>::min()) return tl::unexpected(fail(HubErrorKind::Overflow));
    const std::int64_t amount = -note.total.minor;
    std::optional<std::string> session;
    if (note.refund == RefundMethod::account) {
      if (!customer) return tl::unexpected(fail(HubErrorKind::CustomerRequired));
      // The parsed id is not kept; the parse only proves that the stored customer text is a
      // well-formed id before the refund names it.
      if (auto id = id_of_text<>(*customer); !id) return tl::unexpected(std::move(id.error()));
      auto held = receivables::account_currency(conn, *customer);
      if (!held) return tl::unexpected(std::move(held.error()));
      // An account that has no currency yet passes; one that has a currency must match the sale's.
      if (*held && **held != sale_currency) return tl::unexpected(fail(HubErrorKind::MixedCurrency));
    } else {
      auto from = cash_session(conn, drawer, sale, sale_currency, amount);
      if (!from) return tl::unexpected(std::move(from.error()));
      session = std::move(*from);
    }
    // The amount is positive while the document's total is negative: a note of -4000 writes a
    // refund of 4000. The session stays null for an account refund, and the customer is stored for
    // a cash one too when the sale has one.
    if (auto done = run_cached(store,
                               "INSERT INTO refunds (credit_note, method, amount_minor, currency, session, customer,"
                               " day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                               {document, refund_text(note.refund), amount, sale_currency, session, customer,
                                note.day.number});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
  }

  for (std::size_t i = 0; i < note.lines.size(); ++i) {
    const auto& l = note.lines[i];
    if (auto done = run_cached(store,
                               "INSERT INTO credit_lines (document, original, original_line, qty_milli, returned)"
                               " VALUES (?1, ?2, ?3, ?4, ?5)",
                               {document, sale, l.line, l.qty_milli, l.returned ? 1 : 0});
        !done) {
      return tl::unexpected(std::move(done.error()));
    }
    // A line credited without its goods ends here: it counts against the sale but touches neither
    // stock nor valuation.
    if (!l.returned) continue;
    // The position becomes the movement's 32-bit line, and the cast below would wrap beyond that
    // range.
    if (i > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(fail(HubErrorKind::Overflow));
    const SoldLine* from = nullptr;
    for (const auto& s : *sold) {
      if (s.line == l.line) {
        from = &s;
        break;
      }
    }
    // A credit line holds only the sale's line number, so the product has to come from the sale's
    // movement; without one there is nothing to put back.
    if (!from) return tl::unexpected(fail(HubErrorKind::Corrupt));
    const MovementRecord movement{l.id,        from->product, note.warehouse, MovementKind::customer_return,
                                  l.qty_milli, note.document, static_cast<std::uint32_t>(i), std::nullopt};
    if (auto inserted = insert_movement(store, movement); !inserted) return tl::unexpected(inserted.error());
    // Takes the sale's line number, because the cost is looked up on the sale's side.
    if (auto valued = value_return(store, movement, sale, l.line, note.total.currency); !valued) {
      return tl::unexpected(valued.error());
    }
  }

  // Comes after the refund and the lines, so the document is complete when its fact is recorded.
  if (auto fact = journal::record_fact(store, "document", document); !fact) return tl::unexpected(fact.error());
  const std::string payload = json_text(credit_payload(note, *number, *correction));
  // Queued in the same transaction as the books, so an entry exists exactly when the credit note
  // does.
  if (auto queued = enqueue_outbox(store, "command:" + command, "sales:" + note.site, digest, payload); !queued) {
    return tl::unexpected(queued.error());
  }
  // Stores the number, which is what a later replay of the command answers.
  if (auto saved = save_command_receipt(store, command, digest, *number); !saved) {
    return tl::unexpected(saved.error());
  }

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{std::move(*number), false};
}

}  // namespace hub
