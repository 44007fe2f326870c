#pragma once
// The page opens the counter on the hub's snapshot answer as it arrives: an
// object whose "snapshot" member is the session's snapshot. Reading it here
// spares the page parsing the whole catalogue and writing it out again; the
// page gets back the answer's other members and the counter's tiles, both as
// JSON texts.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "domain/counter_sale/records.hpp"
#include "domain/counter_sale/session.hpp"

namespace wasm {

struct OpenedAnswer {
  Session session;
  std::string others;  // {...}: every member but "snapshot", values as received
  std::string tiles;   // tiles_json of the snapshot
};

// The failure is one of Session::make's words; "snapshot" as well when the
// text is not a JSON object with a "snapshot" member (the last one counts).
tl::expected<OpenedAnswer, std::string> open_answer(std::string_view text);

// The counter's product tiles, in the order the page shows them: for each
// product in list order, one tile a packaging level that has a barcode (the
// level's first barcode), priced with the first break of the first entry for
// that product and level, and marked out when the product's stock on hand
// (its last pair; none counts as "0") is negative or a written zero ("0",
// "0.0", ...). One flat array, five values a tile: product, level, barcode,
// unit or null, out as 1 or 0. Texts are compared and copied as written.
std::string tiles_json(const SnapshotDto& snapshot);

namespace detail {
// tiles_json through hash tables of the stock pairs and price entries,
// whatever their order: what the walk of ordered lists must answer too.
std::string tiles_json_indexed(const SnapshotDto& snapshot);
}  // namespace detail

}  // namespace wasm
