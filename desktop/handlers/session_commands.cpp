// hub_login, hub_logout, hub_session, hub_staff, hub_create_owner, hub_add_staff.
#include <mutex>

#include "desktop/commands/staff.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

// Locks for the assignment alone. hub_login and hub_create_owner call it with the books held,
// which is allowed because the session lock comes last in the lock order.
void set_session(HubState& state, std::optional<Session> session) {
  std::lock_guard<std::mutex> held(state.session_lock);
  state.session = std::move(session);
}

// Reads both arguments before touching the session, so a call that lacks one leaves the current
// login as it was.
void hub_login(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto user = argument<std::string>(call, "user");
  if (!user) return;
  auto pin = argument<std::string>(call, "pin");
  if (!pin) return;
  // From here on nobody is logged in, whatever the outcome.
  set_session(*state, std::nullopt);
  tl::expected<Session, std::string> result;
  {
    // Books before login locks, as in hub_add_staff; opposite orders could leave two handlers
    // waiting for each other.
    std::lock_guard<std::mutex> books(state->books->lock);
    std::lock_guard<std::mutex> locks(state->login_locks_lock);
    // Read once the locks are held, so a long wait for the books does not leave login with a stale
    // time.
    const std::int64_t now = now_ms(context.clock);
    result = login(state->books->store, state->login_locks, *user, *pin, now, context.monotonic.now());
    // Stored before the books are let go: when two logins both succeed, the session that stays is
    // that of the one checked last.
    if (result) set_session(*state, *result);
  }
  answer(call, result);
}

void hub_logout(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  set_session(*state, std::nullopt);
  call.responder.resolve_text("null");
}

// No session is a successful answer holding an empty optional, not an error.
void hub_session(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  answer(call, tl::expected<std::optional<Session>, std::string>(current_session(*state)));
}

void hub_staff(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  tl::expected<std::vector<dto::StaffDto>, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = staff(state->books->store);
  }
  answer(call, result);
}

void hub_create_owner(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto name = argument<std::string>(call, "name");
  if (!name) return;
  auto pin = argument<std::string>(call, "pin");
  if (!pin) return;
  tl::expected<Session, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    // Drawn after the arguments are read, so a call that lacks one uses up no id.
    const std::string id = context.ids.next();
    result = create_owner(state->books->store, id, *name, *pin, new_salt(context.random));
    // The new owner is logged in at once, replacing any session.
    if (result) set_session(*state, *result);
  }
  answer(call, result);
}

void hub_add_staff(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  NewStaff member;
  // Pairs each argument's key with the field it fills. The first one missing ends the call, and
  // the half-filled member is simply dropped.
  for (auto [key, field] : {std::pair{"name", &member.name}, std::pair{"role", &member.role},
                            std::pair{"pin", &member.pin}, std::pair{"approverPin", &member.approver_pin}}) {
    auto value = argument<std::string>(call, key);
    if (!value) return;
    *field = std::move(*value);
  }
  if (!optional_argument(call, "approver", member.approver)) return;
  // Copied before the books are locked, so the session lock is not held while waiting for them;
  // add_staff works from this copy.
  const std::optional<Session> session = current_session(*state);
  tl::expected<dto::StaffDto, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    std::lock_guard<std::mutex> locks(state->login_locks_lock);
    member.id = context.ids.next();
    member.salt = new_salt(context.random);
    const std::int64_t now = now_ms(context.clock);
    result = add_staff(state->books->store, state->login_locks, session, member, now, context.monotonic.now());
  }
  answer(call, result);
}

}  // namespace

void register_session_commands(Dispatcher& dispatcher, CommandContext& context) {
  // The stored lambdas keep a reference to context, which must therefore outlive the dispatcher's
  // use of them. The handler pointer is captured by value, as it is gone when bind returns.
  auto bind = [&](const char* name, void (*handler)(CommandContext&, Invocation&)) {
    dispatcher.add(name, [&context, handler](Invocation&& call) { handler(context, call); });
  };
  bind("hub_login", hub_login);
  bind("hub_logout", hub_logout);
  bind("hub_session", hub_session);
  bind("hub_staff", hub_staff);
  bind("hub_create_owner", hub_create_owner);
  bind("hub_add_staff", hub_add_staff);
}

}  // namespace desktop
