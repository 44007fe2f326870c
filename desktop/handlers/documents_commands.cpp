// Returns and deliveries: the credit note against a sale, and the delivery
// of a sale with its moves, lists and run sheets.
#include <mutex>

#include "desktop/commands/deliveries.hpp"
#include "desktop/commands/returns.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

// Runs `body` on the open books under their lock, lets the lock go, then
// answers. The clock is read inside `body`, after the lock is held.
template <class Body>
void on_books(Invocation& call, HubState& state, Body&& body) {
  // The inner lambda is called at once, so its guard is gone before answer writes the JSON. The
  // body must return a tl::expected with a string error that does not point into the books, since
  // the lock no longer covers it.
  auto result = [&] {
    std::lock_guard<std::mutex> held(state.books->lock);
    return body(state.books->store);
  }();
  answer(call, result);
}

// The session may be none and is passed on as it is, so any refusal over it comes back as the
// error text of return_sale. This body gets the time in seconds, where the delivery handlers pass
// milliseconds.
void hub_return_sale(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::ReturnFormDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  // Capturing by reference works because on_books runs the lambda before it returns.
  on_books(call, *state, [&](hub::Store& books) {
    return return_sale(books, state->config, session, *form, now_ms(context.clock) / 1000);
  });
}

// The from argument is read before to, so a call lacking both is rejected for from. Both go to
// deliveries as text, with no check here of their form or order.
void hub_deliveries(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto from = argument<std::string>(call, "from");
  if (!from) return;
  auto to = argument<std::string>(call, "to");
  if (!to) return;
  const auto session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) { return deliveries(books, state->config, session, *from, *to); });
}

void hub_delivery_of(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto sale = argument<std::string>(call, "sale");
  if (!sale) return;
  const auto session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) { return delivery_of(books, state->config, session, *sale); });
}

void hub_plan_delivery(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::DeliveryFormDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) {
    // Read outside the lambda, this time would be older by however long the call waited for the
    // lock.
    return plan_delivery(books, state->config, session, *form, now_ms(context.clock));
  });
}

void hub_move_delivery(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::DeliveryMoveDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) {
    return move_delivery(books, state->config, session, *form, now_ms(context.clock));
  });
}

// Both day and driver are required, so a call without a driver is rejected before the books are
// locked.
void hub_run_sheet(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto day = argument<std::string>(call, "day");
  if (!day) return;
  auto driver = argument<std::string>(call, "driver");
  if (!driver) return;
  const auto session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) { return run_sheet(books, state->config, session, *day, *driver); });
}

}  // namespace

void register_documents_commands(Dispatcher& dispatcher, CommandContext& context) {
  auto bind = [&](const char* name, void (*handler)(CommandContext&, Invocation&)) {
    // The stored lambda outlives bind, so it copies the handler pointer and refers only to
    // context, which must outlive the dispatcher.
    dispatcher.add(name, [&context, handler](Invocation&& call) { handler(context, call); });
  };
  bind("hub_return_sale", hub_return_sale);
  bind("hub_deliveries", hub_deliveries);
  bind("hub_delivery_of", hub_delivery_of);
  bind("hub_plan_delivery", hub_plan_delivery);
  bind("hub_move_delivery", hub_move_delivery);
  bind("hub_run_sheet", hub_run_sheet);
}

}  // namespace desktop
