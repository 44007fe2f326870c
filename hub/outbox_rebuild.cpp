/*
 * Turns an outbox id into the entry to send: the stored row as it stands or, when its payload is
 * only a placeholder, the same row with a payload built from the books. The text before the id's
 * first ":" chooses between a document and a stock movement, and the text after it is the key
 * looked up. Lane and digest are passed on as stored, so the digest is not recomputed for a
 * rebuilt payload.
 */
#include "hub/outbox_rebuild.hpp"

#include <utility>

#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "hub/general.hpp"
#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/values.hpp"

namespace hub {

namespace {

using nlohmann::json;

HubError corrupt() { return HubError(HubErrorKind::Corrupt); }

HubResult<std::string> document_payload(Store& store, std::string_view command) {
  auto doc = query_command_document(store.connection(), command);
  if (!doc) return tl::unexpected(doc.error());
  auto& [id, kind, number, total_minor, currency, day] = *doc;
  // The total is labelled below with a currency fixed as DZD with two decimals, so an amount in
  // another currency has to stop here or it would go out under the wrong one.
  if (currency != "DZD") return tl::unexpected(corrupt());
  const auto dzd = kernel::money::Currency::make("DZD", 2);
  if (!dzd) return tl::unexpected(corrupt());
  auto movements = movements_of_source(store, id);
  if (!movements) return tl::unexpected(movements.error());

  json payload = json::object();
  payload["date"] = day ? json(day_text(*day)) : json(nullptr);
  // Moved only now because the movements query above still needed the id.
  payload["document"] = std::move(id);
  payload["kind"] = std::move(kind);
  payload["movements"] = std::move(*movements);
  payload["number"] = std::move(number);
  payload["rebuilt"] = true;
  payload["total"] = money_json(kernel::money::Money{total_minor, *dzd});
  return json_text(payload);
}

HubResult<std::string> movement_payload(Store& store, std::string_view movement) {
  auto row = query_rebuild_movement(store.connection(), movement);
  if (!row) return tl::unexpected(row.error());
  auto& [product, warehouse, qty_milli, source] = *row;
  json payload = json::object();
  payload["kind"] = "receipt";  // the constant the stock movement writer puts in its payloads
  payload["movement"] = std::string(movement);
  payload["product"] = std::move(product);
  payload["qty"] = qty_text(kernel::Qty{qty_milli});
  payload["rebuilt"] = true;
  payload["source"] = std::move(source);
  payload["warehouse"] = std::move(warehouse);
  return json_text(payload);
}

}  // namespace

HubResult<json> movements_of_source(Store& store, std::string_view source) {
  auto rows = read_list(store.connection(),
                        "SELECT id, product, warehouse, kind, qty_milli FROM stock_movements WHERE source = ?1 "
                        "ORDER BY line",
                        {source}, movement_row_json);
  if (!rows) return tl::unexpected(rows.error());
  // An explicit array, since a default json value is null and a source without movements must give
  // [].
  json out = json::array();
  for (json& movement : *rows) out.push_back(std::move(movement));
  return out;
}

HubResult<OutboxEntry> rebuild_outbox_payload(Store& store, std::string_view id) {
  auto stored = query_outbox_entry(store.connection(), id);
  if (!stored) return tl::unexpected(stored.error());
  auto& [lane, digest, payload] = *stored;
  OutboxEntry entry{digest, std::move(lane), std::move(payload)};
  // The comparison is on exact text, so any other stored payload leaves here unchanged.
  if (entry.payload != "{}") return entry;

  // Only the first colon splits: "command:a:b" gives the prefix "command" and the key "a:b".
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return tl::unexpected(corrupt());
  const std::string_view prefix = id.substr(0, colon);
  const std::string_view rest = id.substr(colon + 1);
  // Starts out as the error, so a prefix that matches neither branch falls through to Corrupt.
  HubResult<std::string> rebuilt = tl::unexpected(corrupt());
  if (prefix == "command") {
    rebuilt = document_payload(store, rest);
  } else if (prefix == "movement") {
    rebuilt = movement_payload(store, rest);
  }
  if (!rebuilt) return tl::unexpected(rebuilt.error());
  entry.payload = std::move(*rebuilt);
  return entry;
}

}  // namespace hub
