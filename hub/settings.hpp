#pragma once
// Key/value settings and the hub clock that never goes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// The saved value of `key`, or none when it was never saved.
HubResult<std::optional<std::string>> setting(Store& store, std::string_view key);

// Saves `value` under `key`, replacing an earlier value, in its own immediate
// transaction: never call it inside another open transaction.
HubResult<void> save_setting(Store& store, std::string_view key, std::string_view value);

// Raises the stored high-water mark to `now_ms` if it is higher and answers
// the larger of the two: an instant never earlier than any the store has
// seen. `now_ms` is the caller's reading of the system clock (tests pass a
// fake one). Runs inside the caller's transaction, if any.
HubResult<std::int64_t> advance_clock(Store& store, std::int64_t now_ms);

}  // namespace hub
