/*
 * Puts a role check in front of the outbox's refused entries and turns the store's results into
 * the texts the screen gets. Each call checks the session first, so a refused user causes no read
 * or change in the books.
 */
#include "desktop/cloud/outbox_entries.hpp"

#include "hub/outbox.hpp"

namespace desktop {

tl::expected<std::vector<dto::RefusedEntryDto>, std::string> refused_entries(hub::Store& books,
                                                                            const std::optional<Session>& session) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto entries = hub::refused_outbox_entries(books);
  if (!entries) return tl::unexpected(error_text(entries.error()));
  std::vector<dto::RefusedEntryDto> out;
  out.reserve(entries->size());
  // The entries are this function's own copy of the answer, so their texts are moved out rather
  // than copied; the list is not read again.
  for (auto& e : *entries) {
    out.push_back(dto::RefusedEntryDto{std::move(e.id), std::move(e.kind), std::move(e.number), e.code,
                                       std::move(e.lane)});
  }
  return out;
}

namespace {

// Keeps two failures apart: a store error gives its own text, while a call that worked but changed
// nothing gives "not_refused". A second resend of the same entry, for example, ends there.
tl::expected<void, std::string> done_or_gone(const hub::HubResult<bool>& changed) {
  if (!changed) return tl::unexpected(error_text(changed.error()));
  if (!*changed) return tl::unexpected(std::string("not_refused"));
  return {};
}

}  // namespace

tl::expected<void, std::string> resend_entry(hub::Store& books, const std::optional<Session>& session,
                                             std::string_view entry, std::int64_t now_ms) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
  return done_or_gone(hub::resend_outbox_entry(books, entry, now_ms));
}

tl::expected<void, std::string> set_aside_entry(hub::Store& books, const std::optional<Session>& session,
                                                std::string_view entry, std::int64_t now_ms) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
  // session is read without a test of its own, so the owner check must stay before it: it has to
  // turn away a missing session.
  return done_or_gone(hub::set_aside_outbox_entry(books, entry, session->user, now_ms));
}

}  // namespace desktop
