#pragma once
// Payloads of outbox entries stored before entries kept their payload (the
// placeholder "{}"), rebuilt from the books each time such an entry is sent.
// Reads only.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

struct OutboxEntry {
  std::int64_t digest = 0;  // as stored
  std::string lane;         // as stored
  std::string payload;      // as stored, or rebuilt for the placeholder
  bool operator==(const OutboxEntry&) const = default;
};

// The entry's stored lane, digest and payload; a payload of exactly "{}" is
// rebuilt, marked "rebuilt": true, for "command:" (the document the command
// posted, in DZD) and "movement:" entries. A missing entry, receipt, document
// or movement is Sqlite ("Query returned no rows"); another prefix, an id
// without ":" or a document in another currency is Corrupt.
HubResult<OutboxEntry> rebuild_outbox_payload(Store& store, std::string_view id);

// {"kind", "movement", "product", "qty", "warehouse"} of each stock movement
// whose source is `source`, in line order; an empty array when none.
HubResult<nlohmann::json> movements_of_source(Store& store, std::string_view source);

}  // namespace hub
