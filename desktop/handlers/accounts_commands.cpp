// The accounts and reports commands: partners and statements, customer
// receipts and supplier payments, expenses, cheques, the sales history,
// reminders, the month's VAT and the dashboard.
#include <mutex>

#include "desktop/commands/cheques.hpp"
#include "desktop/commands/dashboard.hpp"
#include "desktop/commands/expenses.hpp"
#include "desktop/commands/history.hpp"
#include "desktop/commands/partners.hpp"
#include "desktop/commands/payments.hpp"
#include "desktop/commands/vat.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

// Whole seconds of the clock, 0 before 1970.
std::int64_t now_secs(Clock& clock) { return now_ms(clock) / 1000; }

// Runs `body` on the open books under their lock, lets the lock go, then
// answers. The clock is read inside `body`, after the lock is held.
template <class Body>
void on_books(Invocation& call, HubState& state, Body&& body) {
  // Held by value, so the result outlives the lock. If the body throws, unwinding releases the
  // lock and dispatch_command rejects the call with the exception's text.
  auto result = [&] {
    std::lock_guard<std::mutex> held(state.books->lock);
    return body(state.books->store);
  }();
  answer(call, result);
}

// A command with one argument `key` of kind T, handed to `body` with the
// state, the session copy and the books.
template <class T, class Body>
void with_argument(CommandContext& context, Invocation& call, std::string_view key, Body&& body) {
  // The early returns here send nothing themselves. A call that is still open when its invocation
  // is destroyed is rejected by the responder's destructor.
  auto state = take_state(context, call);
  if (!state) return;
  auto value = argument<T>(call, key);
  if (!value) return;
  // Copied before the wait for the books: the body judges the session as it stood when the call
  // came in, even if it changes while another command holds the lock.
  const std::optional<Session> session = current_session(*state);
  // Capturing by reference is enough, because on_books runs the body before it returns. The
  // session may be empty; it is passed on as it is, and the body has to deal with that.
  on_books(call, *state, [&](hub::Store& books) { return body(books, *state, session, *value); });
}

// A command without arguments.
template <class Body>
void without_arguments(CommandContext& context, Invocation& call, Body&& body) {
  auto state = take_state(context, call);
  if (!state) return;
  const std::optional<Session> session = current_session(*state);
  on_books(call, *state, [&](hub::Store& books) { return body(books, *state, session); });
}

// The kind is handed over as the page sent it; this wrapper compares it with nothing.
void hub_partners(CommandContext& context, Invocation& call) {
  with_argument<std::string>(context, call, "kind", [](hub::Store& books, HubState& state, const auto& session,
                                                       const std::string& kind) {
    return partners(books, state.config, session, kind);
  });
}

void hub_save_partner(CommandContext& context, Invocation& call) {
  with_argument<dto::PartnerFormDto>(context, call, "form", [&context](hub::Store& books, HubState& state,
                                                                       const auto& session, const auto& form) {
    // Drawn while the books are held, so saves take their ids in the order in which they get the
    // books. An id is drawn at each save, whatever the form holds.
    const std::string id = context.ids.next();
    return save_partner(books, state.config, session, form, id, now_ms(context.clock));
  });
}

void hub_customer_credit(CommandContext& context, Invocation& call) {
  with_argument<std::string>(context, call, "customer", [](hub::Store& books, HubState& state, const auto& session,
                                                           const std::string& customer) {
    return customer_credit(books, state.config, session, customer);
  });
}

void hub_statement(CommandContext& context, Invocation& call) {
  with_argument<std::string>(context, call, "partner", [](hub::Store& books, HubState& state, const auto& session,
                                                          const std::string& partner) {
    return statement(books, state.config, session, partner);
  });
}

// Shares its form type with hub_pay_supplier; the body called is what tells money coming in from
// money going out, so the two must not be swapped.
void hub_receive_payment(CommandContext& context, Invocation& call) {
  with_argument<dto::AccountPaymentDto>(context, call, "form", [&context](hub::Store& books, HubState& state,
                                                                          const auto& session, const auto& form) {
    return receive_payment(books, state.config, session, form, now_secs(context.clock));
  });
}

void hub_pay_supplier(CommandContext& context, Invocation& call) {
  with_argument<dto::AccountPaymentDto>(context, call, "form", [&context](hub::Store& books, HubState& state,
                                                                          const auto& session, const auto& form) {
    // The moment is read once the books are held: a payment that waited three seconds for the lock
    // carries the time at which it got it, not the time of the click.
    return pay_supplier(books, state.config, session, form, now_secs(context.clock));
  });
}

void hub_record_expense(CommandContext& context, Invocation& call) {
  with_argument<dto::ExpenseFormDto>(context, call, "form", [&context](hub::Store& books, HubState& state,
                                                                       const auto& session, const auto& form) {
    return record_expense(books, state.config, session, form, now_secs(context.clock));
  });
}

// Takes the month from the page and does not read the clock, so a past month is asked for in the
// same way as the current one.
void hub_expenses(CommandContext& context, Invocation& call) {
  with_argument<std::string>(context, call, "month", [](hub::Store& books, HubState& state, const auto& session,
                                                        const std::string& month) {
    return expenses(books, state.config, session, month);
  });
}

void hub_cheques(CommandContext& context, Invocation& call) {
  without_arguments(context, call, [&context](hub::Store& books, HubState& state, const auto& session) {
    // The listing depends on the present moment as well as on the books, so two calls on unchanged
    // books may differ.
    return cheques(books, state.config, session, now_secs(context.clock));
  });
}

void hub_move_cheque(CommandContext& context, Invocation& call) {
  with_argument<dto::ChequeMoveDto>(context, call, "form", [&context](hub::Store& books, HubState& state,
                                                                      const auto& session, const auto& form) {
    return move_cheque(books, state.config, session, form, now_secs(context.clock));
  });
}

void hub_reminders(CommandContext& context, Invocation& call) {
  without_arguments(context, call, [&context](hub::Store& books, HubState& state, const auto& session) {
    // Reminders are given a day rather than a moment. It is worked out under the lock, so a call
    // that waits past midnight uses the new day.
    return reminders(books, state.config, session, local_day(now_secs(context.clock)));
  });
}

void hub_sales(CommandContext& context, Invocation& call) {
  with_argument<std::int32_t>(context, call, "days", [&context](hub::Store& books, HubState& state,
                                                                const auto& session, std::int32_t days) {
    // The number of days is passed on without a bound set here; zero and negative values are left
    // to the body.
    return sales(books, state.config, session, days, now_secs(context.clock));
  });
}

// The counter's tiles ask for it at every opening: read apart from the books.
void hub_top_sellers(CommandContext& context, Invocation& call) {
  // Does by hand what with_argument does, because the work goes through answer_apart and
  // read_apart instead of on_books and its lock.
  auto state = take_state(context, call);
  if (!state) return;
  auto days = argument<std::int32_t>(call, "days");
  if (!days) return;
  const std::optional<Session> session = current_session(*state);
  // State, session and days are captured by value, so the work needs nothing from this function's
  // frame. The context is captured by reference and must outlive the work.
  answer_apart(call, [&context, state, session, days = *days](Invocation& held) {
    // The answer goes through held, the invocation passed to the work, and not through call, which
    // this lambda does not capture.
    answer(held, read_apart(*state->books, [&](hub::Store& books) {
             return top_sellers(books, session, days, now_secs(context.clock));
           }));
  });
}

void hub_sale_detail(CommandContext& context, Invocation& call) {
  // The state is left unnamed because sale_detail needs the books, the session and the document,
  // but no settings.
  with_argument<std::string>(context, call, "document", [](hub::Store& books, HubState&, const auto& session,
                                                           const std::string& document) {
    return sale_detail(books, session, document);
  });
}

void hub_vat(CommandContext& context, Invocation& call) {
  with_argument<std::string>(context, call, "month", [](hub::Store& books, HubState& state, const auto& session,
                                                        const std::string& month) {
    return vat(books, state.config, session, month);
  });
}

// The role is checked here, before the books are waited for.
void hub_dashboard(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // The dashboard body is given no session and so cannot check the role itself: this check must
  // stay ahead of on_books.
  if (auto refused = require_manager(current_session(*state))) {
    call.responder.reject(*refused);
    return;
  }
  on_books(call, *state, [&](hub::Store& books) { return dashboard(books, state->config, now_secs(context.clock)); });
}

}  // namespace

// Each name must have 7 to 25 bytes and be unbound so far, or add refuses it; hub_vat, with 7, is
// just long enough. The result of add is not passed on, so a new entry should be checked against
// the dispatcher's names().
void register_accounts_commands(Dispatcher& dispatcher, CommandContext& context) {
  auto bind = [&](const char* name, void (*handler)(CommandContext&, Invocation&)) {
    // The context is kept by reference and must outlive the dispatcher. The handler gets the
    // invocation as an lvalue, so unless it moves the call elsewhere, the call stays with
    // dispatch_command and ends when that returns.
    dispatcher.add(name, [&context, handler](Invocation&& call) { handler(context, call); });
  };
  bind("hub_partners", hub_partners);
  bind("hub_save_partner", hub_save_partner);
  bind("hub_customer_credit", hub_customer_credit);
  bind("hub_statement", hub_statement);
  bind("hub_receive_payment", hub_receive_payment);
  bind("hub_pay_supplier", hub_pay_supplier);
  bind("hub_record_expense", hub_record_expense);
  bind("hub_expenses", hub_expenses);
  bind("hub_cheques", hub_cheques);
  bind("hub_move_cheque", hub_move_cheque);
  bind("hub_reminders", hub_reminders);
  bind("hub_sales", hub_sales);
  bind("hub_top_sellers", hub_top_sellers);
  bind("hub_sale_detail", hub_sale_detail);
  bind("hub_vat", hub_vat);
  bind("hub_dashboard", hub_dashboard);
}

}  // namespace desktop
