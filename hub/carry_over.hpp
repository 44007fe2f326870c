#pragma once
// The installation id that names a set of books in the journal's anchors and
// checks, and the one-time carry-over of demo books into fresh real books.

#include <filesystem>
#include <string>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// The `hub` text of the one hub_identity row ("H-" and 16 upper-case hex
// digits for books made here). A missing row is Sqlite ("Query returned no rows").
HubResult<std::string> installation_id(Store& store);

// Copies from the demo books file at `demo_path` into these real books: the
// staff (PIN hashes and lockouts as they stand), the installation id, the
// higher of the two hub clocks and the `company` setting; with
// `carry_catalogue` also products, levels, barcodes, prices, minimums,
// partners, the catalogue version and `in_store_barcode_next`.
//
// Refused with Conflict, attaching nothing, when the real books already hold a
// document, stock movement, staff member or product; Corrupt when the path is
// not UTF-8 or the demo file is not at schema version 37. All or nothing: any
// failure leaves the real books as they were, and the demo file is detached
// before the call returns. Opens its own immediate transaction: never call it
// inside another one.
HubResult<void> carry_over_demo(Store& store, const std::filesystem::path& demo_path, bool carry_catalogue);

}  // namespace hub
