// The books' housekeeping: the demo flag, backups, the messaging link, and
// the three commands that end in a restart.
#include <memory>
#include <mutex>

#include "desktop/commands/backups.hpp"
#include "desktop/commands/housekeeping.hpp"
#include "desktop/commands/real_books.hpp"
#include "desktop/demo/reset.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

void hub_is_demo(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  call.responder.resolve_text(state->config.demo ? "true" : "false");
}

void hub_backups(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  if (auto refused = require_session(current_session(*state))) return call.responder.reject(*refused);
  const dto::BackupListDto listed{state->backups_dir.string(), backups(state->backups_dir)};
  answer(call, tl::expected<dto::BackupListDto, std::string>(listed));
}

// No lock: the body copies the books over a connection of its own, on a task
// of the cloud pool, so that the copy of big books holds up no other command.
void hub_backup_now(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  const bool demo = state->config.demo;
  auto copied =
      blocking([&] { return backup_now(state->db_path, session, state->backups_dir, now_ms(context.clock), demo); });
  if (!copied) return call.responder.reject("backup");
  answer(call, *copied);
}

void hub_whatsapp(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto phone = argument<std::string>(call, "phone");
  if (!phone) return;
  auto text = argument<std::string>(call, "text");
  if (!text) return;
  if (auto refused = require_session(current_session(*state))) return call.responder.reject(*refused);
  auto link = whatsapp(*phone, *text);
  if (!link) return call.responder.reject("phone");
  if (context.shell == nullptr || !context.shell->open_link(*link)) return call.responder.reject("open");
  call.responder.resolve_text("null");
}

// The data folder, or the call rejected with the resolver's text.
std::optional<std::filesystem::path> data_folder(CommandContext& context, Invocation& call) {
  if (context.shell == nullptr) {
    call.responder.reject("the data folder is not known");
    return std::nullopt;
  }
  auto folder = context.shell->data_folder();
  if (!folder) {
    call.responder.reject(folder.error());
    return std::nullopt;
  }
  return *folder;
}

// A refusal is answered and the program goes on; on success the call is
// never answered: the program restarts and the page goes with the window.
template <class T>
void restart_unless_refused(CommandContext& context, Invocation& call, const tl::expected<T, std::string>& result) {
  if (!result) return call.responder.reject(result.error());
  call.responder.release();
  context.shell->restart();
}

void hub_reset_demo(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  auto data = data_folder(context, call);
  if (!data) return;
  restart_unless_refused(context, call, demo::request_reset(*data, state->config, session));
}

void hub_switch_to_real(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::SwitchDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  auto data = data_folder(context, call);
  if (!data) return;
  restart_unless_refused(context, call, switch_to_real(*data, state->config, session, *form));
}

void hub_set_counter_warehouse(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto warehouse = argument<std::string>(call, "warehouse");
  if (!warehouse) return;
  const auto session = current_session(*state);
  auto data = data_folder(context, call);
  if (!data) return;
  auto changed = [&] {
    std::lock_guard<std::mutex> held(state->books->lock);
    return set_counter_warehouse(*data, state->config, state->books->store, session, *warehouse);
  }();
  restart_unless_refused(context, call, changed);
}

}  // namespace

void register_housekeeping_commands(Dispatcher& dispatcher, CommandContext& context) {
  auto bind = [&](const char* name, void (*handler)(CommandContext&, Invocation&)) {
    dispatcher.add(name, [&context, handler](Invocation&& call) { handler(context, call); });
  };
  bind("hub_is_demo", hub_is_demo);
  bind("hub_backups", hub_backups);
  // A copy of big books takes seconds: beside the other commands, not before them.
  add_task(dispatcher, context, "hub_backup_now", hub_backup_now);
  bind("hub_whatsapp", hub_whatsapp);
  bind("hub_reset_demo", hub_reset_demo);
  bind("hub_switch_to_real", hub_switch_to_real);
  bind("hub_set_counter_warehouse", hub_set_counter_warehouse);
}

}  // namespace desktop
