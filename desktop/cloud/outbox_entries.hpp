#pragma once
// The entries the relay refused, as the sync screen shows them, and what the
// owner does with one: send it again, or set it aside so that its lane goes
// on. A refused entry holds every later entry of its lane until then.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "hub/store.hpp"
#include "records/staff_answers.hpp"

namespace desktop {

// The owner's or a manager's; "login", "not_allowed", or the store error's text.
tl::expected<std::vector<dto::RefusedEntryDto>, std::string> refused_entries(hub::Store& books,
                                                                            const std::optional<Session>& session);

// The owner's alone. "not_refused" when the entry is no longer refused (sent
// again or set aside meanwhile, or unknown).
tl::expected<void, std::string> resend_entry(hub::Store& books, const std::optional<Session>& session,
                                             std::string_view entry, std::int64_t now_ms);
tl::expected<void, std::string> set_aside_entry(hub::Store& books, const std::optional<Session>& session,
                                                std::string_view entry, std::int64_t now_ms);

}  // namespace desktop
