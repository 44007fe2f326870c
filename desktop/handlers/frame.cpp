#include "desktop/handlers/frame.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace desktop {
namespace {
class SteadyMonotonic final : public Monotonic {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
};
}  // namespace

void give_back_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Monotonic& system_monotonic() {
  static SteadyMonotonic clock;
  return clock;
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `hub` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::shared_ptr<HubState> take_state(CommandContext& context, Invocation& call) {
  auto state = context.slot.get();
  if (!state) call.responder.reject(state_not_managed(call.name));
  return state;
}

Salt new_salt(RandomSource& random) {
  Salt salt{};
  random.fill(salt.data(), salt.size());
  salt[6] = static_cast<std::uint8_t>(0x40 | (salt[6] & 0x0F));
  salt[8] = static_cast<std::uint8_t>(0x80 | (salt[8] & 0x3F));
  return salt;
}

}  // namespace desktop
