#pragma once
// Supplier documents photographed by the paired phones: the list of
// captures, one capture's photo, and the fields the user typed for one. One
// request per call, no lock, no books; run on the blocking pool. Failures
// are the entry mapper's codes, "id" for a capture id that does not read
// (nothing sent), and "not_ready" / "invalid" for a refused entry.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "records/capture_forms.hpp"
#include "records/cloud_answers.hpp"
#include "records/hub_config.hpp"
#include "relay/cloud_client.hpp"
#include "relay/records.hpp"

namespace relay {

namespace code {
inline constexpr std::string_view not_ready = "not_ready";  // 409 to an entry: the capture cannot take it yet
}  // namespace code

inline constexpr std::size_t kPhotoMaxBytes = 16'777'216;  // a larger photo is refused as "cloud"

struct Photo {
  std::string content_type;  // "image/png", "image/jpeg" or "image/webp"
  std::string bytes;
};

// GET /v1/entry. A capture whose result names another currency than the
// books' (byte for byte) loses its net, vat, stamp and total and is marked
// foreign_currency; every other capture is returned as received.
tl::expected<std::vector<EntryItemDto>, std::string> list_entries(const CloudClient& client,
                                                                  const desktop::HubConfig& settings);

// GET /v1/entry/{id}/photo. Any other content type (parameters after ";"
// aside), a missing one or more than 16 MiB is "cloud"; a body cut short is
// "offline".
tl::expected<Photo, std::string> entry_photo(const CloudClient& client, std::string_view capture_id);

// PUT /v1/captures/{id}/entry with the typed fields trimmed, the books'
// currency and exponent. The answer's issues are the `code` texts of the
// reply's issue objects.
tl::expected<desktop::dto::EntrySubmitDto, std::string> submit_entry(const CloudClient& client,
                                                                     const desktop::HubConfig& settings,
                                                                     std::string_view capture_id,
                                                                     const desktop::dto::EntryFieldsDto& fields);

// The foreign-currency rule on one capture, in place.
void mark_foreign_currency(EntryItemDto& capture, std::string_view books_currency);

}  // namespace relay
