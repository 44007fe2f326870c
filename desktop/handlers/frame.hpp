#pragma once
// The frame every synchronous command follows around its body: find the
// state, read the arguments in their declared order, copy the session, lock
// the books, read the clock, run the body, let the books go, answer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/staff.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/dispatch/seams.hpp"
#include "desktop/records/argument.hpp"
#include "desktop/records/writer.hpp"
#include "desktop/startup/state.hpp"

namespace desktop {

// The monotonic clock of login deadlines; tests hand in a fake.
class Monotonic {
 public:
  virtual ~Monotonic() = default;
  virtual Instant now() = 0;
};
Monotonic& system_monotonic();

// What every handler reaches besides its call. Must outlive the dispatcher.
struct CommandContext {
  StateSlot& slot;
  Clock& clock;
  Monotonic& monotonic;
  RandomSource& random;
  CommandIds& ids;  // fresh version-7 ids for the records commands create
};

// "state not managed for field `hub` on command `<name>`. ..."
std::string state_not_managed(std::string_view command);

// The state, or the call rejected and none.
std::shared_ptr<HubState> take_state(CommandContext& context, Invocation& call);

// Reads a required argument of the call; a refusal rejects the call.
template <class T>
std::optional<T> argument(Invocation& call, std::string_view key) {
  if (call.bytes_payload) {
    call.responder.reject(dto::bytes_payload_error(call.name, key));
    return std::nullopt;
  }
  auto value = dto::read_argument<T>(call.name, key, call.payload);
  if (!value) {
    call.responder.reject(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

// Answers a body's result as its record's JSON, or its error text.
template <class T>
void answer(Invocation& call, const tl::expected<T, std::string>& result) {
  if (!result) {
    call.responder.reject(result.error());
    return;
  }
  auto text = dto::write_answer(*result);
  if (!text) {
    call.responder.reject(text.error());
    return;
  }
  call.responder.resolve_text(std::move(*text));
}

// A salt for a new PIN: the 16 bytes of a fresh random version-4 UUID.
Salt new_salt(RandomSource& random);

}  // namespace desktop
