/*
 * Moves goods from one warehouse to another in a single transaction, or recognises that the same
 * request was already booked. The request becomes a canonical text whose hash decides between
 * replay and conflict, and only a new id goes on to the checks. Each line then yields an outgoing
 * and an incoming movement with ids derived from the transfer id, both entered in the journal. The
 * transfer row and the outbox message join the same transaction, so leaving before the commit
 * keeps none of it.
 */
#include "hub/transfers.hpp"

#include <limits>
#include <set>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/derived_ids.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"
#include "hub/warehouses.hpp"

namespace hub::warehouses {
namespace {

HubError refused(WarehousesError e) { return HubError::warehouses(e); }

// Expects the output of clean_text, which has already turned tabs and line breaks into spaces, so
// a control character found here is another one, such as U+0007. The UTF-8 test is needed because
// clean_text keeps malformed bytes and has_control_chars passes over them.
bool note_fits(const std::string& cleaned) {
  return kernel::unicode::is_valid_utf8(cleaned) && kernel::unicode::count_scalars(cleaned) <= kNoteMaxScalars &&
         !has_control_chars(cleaned);
}

}  // namespace

// Lines of 1500 and 250 read "<product>:1500,<product>:250", so their order counts. The note comes
// last, where a '|' typed in it cannot shift another field. by_user and at_ms are left out, which
// lets a later resend of the same request match.
std::string transfer_text(const TransferRecord& transfer) {
  std::string lines;
  for (const auto& line : transfer.lines) {
    if (!lines.empty()) lines += ',';
    lines += id_text(line.product);
    lines += ':';
    lines += std::to_string(line.qty_milli);
  }
  return "transfer|" + id_text(transfer.id) + "|" + id_text(transfer.from) + "|" + id_text(transfer.to) + "|" +
         std::to_string(transfer.day) + "|" + lines + "|" + transfer.note;
}

std::int64_t transfer_digest(const TransferRecord& transfer) { return fnv1a64(transfer_text(transfer)); }

// The same transfer, index and direction give the same id each time. The closing true or false
// keeps the two halves of one line apart.
IdBytes transfer_movement_id(const IdBytes& transfer, std::size_t index, bool outgoing) {
  return sha256_derived_id("transfer\n" + id_text(transfer) + "\n" + std::to_string(index) + "\n" +
                    (outgoing ? "true" : "false"));
}

HubResult<bool> product_exists(Connection& conn, std::string_view product) {
  return query_product_exists(conn, product);
}

HubResult<std::int64_t> on_hand_in(Connection& conn, std::string_view product, std::string_view warehouse) {
  return query_on_hand(conn, product, warehouse);
}

HubResult<bool> transfer(Store& store, const TransferRecord& transfer) {
  const std::int64_t digest = transfer_digest(transfer);
  const std::string id = id_text(transfer.id);
  const std::string from = id_text(transfer.from);
  const std::string to = id_text(transfer.to);
  Connection& conn = store.connection();

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  // The replay test has to precede the checks: once the first send has moved the goods, a resend
  // could otherwise fail with NotEnough or on a period locked since.
  auto recorded = query_transfer_digest(conn, id);
  if (!recorded) return tl::unexpected(recorded.error());
  if (*recorded) {
    if (**recorded == digest) return true;
    return tl::unexpected(HubError::conflict());
  }

  if (transfer.from == transfer.to) return tl::unexpected(refused(WarehousesError::Same));
  for (const IdBytes* warehouse : {&transfer.from, &transfer.to}) {
    auto active = is_active(conn, *warehouse);
    if (!active) return tl::unexpected(active.error());
    if (!*active) return tl::unexpected(refused(WarehousesError::Unknown));
  }

  const std::string note = clean_text(transfer.note);
  if (!note_fits(note)) return tl::unexpected(refused(WarehousesError::Note));

  if (transfer.lines.empty() || transfer.lines.size() > kTransferMaxLines) {
    return tl::unexpected(refused(WarehousesError::Lines));
  }
  std::set<IdBytes> seen;
  // A product may appear once only; a repeat makes the set's insert report false. A negative
  // quantity would reverse the direction of the move, and zero would move nothing.
  for (const auto& line : transfer.lines) {
    if (line.qty_milli <= 0 || !kernel::within_ceiling(kernel::Qty{line.qty_milli}) ||
        !seen.insert(line.product).second) {
      return tl::unexpected(refused(WarehousesError::Lines));
    }
  }

  auto correction = periods::ensure_open(conn, transfer.day);
  if (!correction) return tl::unexpected(correction.error());

  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t i = 0; i < transfer.lines.size(); ++i) {
    const auto& line = transfer.lines[i];
    const std::string product = id_text(line.product);
    auto known = product_exists(conn, product);
    if (!known) return tl::unexpected(known.error());
    if (!*known) return tl::unexpected(refused(WarehousesError::Product));
    // No product repeats, so earlier lines of this transfer cannot have changed this balance.
    // Holding 1500 allows a move of 1500 but not of 1501.
    auto held = on_hand_in(conn, product, from);
    if (!held) return tl::unexpected(held.error());
    if (*held < line.qty_milli) return tl::unexpected(refused(WarehousesError::NotEnough));

    const IdBytes out_id = transfer_movement_id(transfer.id, i, true);
    const IdBytes in_id = transfer_movement_id(transfer.id, i, false);
    if (line.qty_milli <= 0) return tl::unexpected(HubError::movement(MovementError::Zero));
    if (out_id == in_id) return tl::unexpected(HubError::movement(MovementError::SameId));

    // The halves cancel out: a line of 1500 books -1500 at the source and 1500 at the destination.
    // The line number 0 is overwritten in the loop below.
    const MovementRecord halves[] = {
        {out_id, line.product, transfer.from, MovementKind::transfer_out, -line.qty_milli, transfer.id, 0, std::nullopt},
        {in_id, line.product, transfer.to, MovementKind::transfer_in, line.qty_milli, transfer.id, 0, std::nullopt},
    };
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t number = 2 * i + half;
      if (i > (std::numeric_limits<std::uint32_t>::max() - half) / 2) {
        return tl::unexpected(HubError(HubErrorKind::Overflow));
      }
      MovementRecord movement = halves[half];
      movement.line = static_cast<std::uint32_t>(number);
      if (auto inserted = insert_movement(store, movement); !inserted) return tl::unexpected(inserted.error());
      if (auto fact = journal::record_fact(store, "movement", id_text(movement.id)); !fact) {
        return tl::unexpected(fact.error());
      }
    }
    lines.push_back({{"in", id_text(in_id)},
                     {"out", id_text(out_id)},
                     {"product", product},
                     {"qty", qty_text(kernel::Qty{line.qty_milli})}});
  }

  {
    auto insert = conn.prepare(
        "INSERT INTO transfers (id, from_wh, to_wh, day, by_user, at_ms, note, digest)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert) return tl::unexpected(map_sql_error(insert.error()));
    // The row keeps the cleaned note, while the digest covers the note as typed.
    const Param params[] = {id, from, to, transfer.day, transfer.by_user, transfer.at_ms, note, digest};
    if (auto bound = bind_params(*insert, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = insert->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }

  nlohmann::json payload = {{"kind", "transfer"}, {"transfer", id},   {"from", from},   {"to", to},
                            {"date", day_text(transfer.day)},        {"lines", lines}, {"note", note}};
  if (*correction) payload["correction"] = true;
  const std::string text = json_text(payload);
  // The hash covers the very bytes that are queued, so the payload is turned into text once and
  // used for both.
  if (auto queued = enqueue_outbox(store, "transfer:" + id, "stock:" + from, fnv1a64(text), text); !queued) {
    return tl::unexpected(queued.error());
  }

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return false;
}

}  // namespace hub::warehouses
