/*
 * Lists captures, fetches a photo and submits typed fields, each through the client passed in. A
 * capture id is first put into canonical form, and only that form enters a path. Replies are then
 * checked step by step before a record is built from them, and the first check that fails decides
 * the code returned. The list also passes through the currency rule, which edits each capture in
 * place.
 */
#include "relay/captures.hpp"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_value.hpp"
#include "domain/kernel/unicode.hpp"
#include "relay/ids.hpp"

namespace relay {
namespace {

constexpr std::array<std::string_view, 3> kPhotoTypes = {"image/png", "image/jpeg", "image/webp"};

// Texts arriving as JSON are valid UTF-8; anything else is sent untrimmed
// and its bad bytes replaced by the writer.
std::string trimmed(std::string_view s) {
  if (!kernel::unicode::is_valid_utf8(s)) return std::string(s);
  return std::string(kernel::unicode::trim_white_space(s));
}

// An empty text, or one that is only white space, goes out as null. The fields that call trimmed
// directly go out as "" in the same case.
nlohmann::json text_or_null(std::string_view s) {
  std::string t = trimmed(s);
  if (t.empty()) return nullptr;
  return t;
}

// Currency and exponent come from the settings, never from the typed fields.
nlohmann::json entry_body(const desktop::HubConfig& settings, const desktop::dto::EntryFieldsDto& f) {
  return nlohmann::json{
      {"currency", settings.currency},
      {"date", text_or_null(f.date)},
      {"exponent", settings.exponent},
      {"net", trimmed(f.net)},
      {"number", text_or_null(f.number)},
      {"stamp", text_or_null(f.stamp)},
      {"supplier_name", trimmed(f.supplier_name)},
      {"supplier_tax_id", text_or_null(f.supplier_tax_id)},
      {"total", trimmed(f.total)},
      {"vat", trimmed(f.vat)},
  };
}

}  // namespace

void mark_foreign_currency(EntryItemDto& capture, std::string_view books_currency) {
  // Without an object result holding a text currency there is nothing to compare, so the capture
  // keeps its amounts and is not marked.
  if (!capture.result.is_object()) return;
  auto it = capture.result.find("currency");
  if (it == capture.result.end() || !it->is_string()) return;
  if (it->get_ref<const std::string&>() == books_currency) return;
  // Erasing a key that is absent does nothing, so a partly filled result is fine. The currency
  // itself stays in the result.
  for (const char* key : {"net", "vat", "stamp", "total"}) capture.result.erase(key);
  capture.foreign_currency = true;
}

tl::expected<std::vector<EntryItemDto>, std::string> list_entries(const CloudClient& client,
                                                                  const desktop::HubConfig& settings) {
  SendResult got = client.send(client.request("GET", "/v1/entry"));
  if (!got) return tl::unexpected(entry_error(got.error()));
  auto captures = read_reply_list<EntryItemDto>(*got);
  // The reader's own error is passed on unchanged; entry_error only maps failed sends.
  if (!captures) return captures;
  for (auto& c : *captures) mark_foreign_currency(c, settings.currency);
  return captures;
}

tl::expected<Photo, std::string> entry_photo(const CloudClient& client, std::string_view capture_id) {
  auto id = canonical_uuid(capture_id);
  if (!id) return tl::unexpected(std::string(code::id));
  HttpRequest request = client.request("GET", "/v1/entry/" + *id + "/photo");
  // Set before sending, so that the transport can stop an oversized photo while it is still
  // arriving.
  request.max_body = kPhotoMaxBytes;
  SendResult got = client.send(std::move(request));
  if (!got) return tl::unexpected(entry_error(got.error()));
  auto header = find_header(got->headers, "Content-Type");
  if (!header) return tl::unexpected(std::string(code::cloud));
  // Without a ";" find gives npos and the whole value is kept; "image/png;x=1" becomes
  // "image/png". The view points into the reply's headers, which stay in place when the body is
  // moved out below.
  std::string_view type = header->substr(0, header->find(';'));
  bool accepted = false;
  for (std::string_view t : kPhotoTypes) accepted = accepted || type == t;
  if (!accepted) return tl::unexpected(std::string(code::cloud));
  // Tested before body_complete: a transfer stopped for its size is also incomplete, and the other
  // order would report it as "offline".
  if (got->body_too_large) return tl::unexpected(std::string(code::cloud));
  if (!got->body_complete) return tl::unexpected(std::string(code::offline));
  // Holds the limit even for a transport that does not apply max_body itself; a photo of exactly
  // kPhotoMaxBytes passes.
  if (got->body.size() > kPhotoMaxBytes) return tl::unexpected(std::string(code::cloud));
  return Photo{std::string(type), std::move(got->body)};
}

tl::expected<desktop::dto::EntrySubmitDto, std::string> submit_entry(const CloudClient& client,
                                                                     const desktop::HubConfig& settings,
                                                                     std::string_view capture_id,
                                                                     const desktop::dto::EntryFieldsDto& fields) {
  auto id = canonical_uuid(capture_id);
  if (!id) return tl::unexpected(std::string(code::id));
  SendResult got =
      client.send_json(client.request("PUT", "/v1/captures/" + *id + "/entry"), entry_body(settings, fields));
  if (!got) {
    const SendFailure& failure = got.error();
    // entry_error would turn both 409 and 400 into "cloud", so they are picked out before it is
    // called.
    if (!failure.is_transport() && failure.status() == 409) return tl::unexpected(std::string(code::not_ready));
    if (!failure.is_transport() && failure.status() == 400) return tl::unexpected(std::string(code::invalid));
    return tl::unexpected(entry_error(failure));
  }
  // A status below 300 has already arrived here, so a body cut short counts as an unreadable
  // reply, not as "offline" as it does for a photo.
  if (!got->body_complete) return tl::unexpected(std::string(code::cloud));
  auto parsed = desktop::dto::parse_arguments(got->body);
  if (!parsed || !parsed->is_object()) return tl::unexpected(std::string(code::cloud));
  const nlohmann::json& reply = *parsed;
  auto status = reply.find("status");
  auto issues = reply.find("issues");
  if (status == reply.end() || !status->is_string() || issues == reply.end() || !issues->is_array()) {
    return tl::unexpected(std::string(code::cloud));
  }
  desktop::dto::EntrySubmitDto answer;
  answer.status = status->get<std::string>();
  // Issues without a text code are skipped and do not fail the answer: [{"code":"a"}, 5,
  // {"code":7}] yields just "a". An empty array yields no issues.
  for (const auto& issue : *issues) {
    if (!issue.is_object()) continue;
    auto c = issue.find("code");
    if (c != issue.end() && c->is_string()) answer.issues.push_back(c->get<std::string>());
  }
  return answer;
}

}  // namespace relay
