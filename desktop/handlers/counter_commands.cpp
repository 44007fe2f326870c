// hub_snapshot, hub_validate_sale, hub_ticket, hub_drawer, hub_open_drawer,
// hub_close_drawer; and the identity and sale documents: hub_company,
// hub_save_company, hub_sale_reprint, hub_invoice.
#include <mutex>

#include "desktop/cloud/orders.hpp"
#include "desktop/commands/backups.hpp"
#include "desktop/commands/company.hpp"
#include "desktop/commands/counter.hpp"
#include "desktop/commands/drawer.hpp"
#include "desktop/commands/ticket.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

// The session copy, or the call rejected with "login" and none.
std::optional<Session> require_login(HubState& state, Invocation& call) {
  // This is only a lookup: a missing session is rejected here, so callers must just return and not
  // answer again.
  auto session = current_session(state);
  if (!session) call.responder.reject("login");
  return session;
}

// Integer division drops the milliseconds, so 1,999 ms gives 1 s.
std::int64_t now_secs(Clock& clock) { return now_ms(clock) / 1000; }

// Settles the state, the van argument and the login before the call moves to another task. Each
// helper has already rejected the call when it yields nothing, so a plain return is enough.
void hub_snapshot(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  std::optional<std::string> van;
  if (!optional_argument(call, "van", van)) return;
  if (!require_login(*state, call)) return;
  // From here the call belongs to the task, so nothing after this may answer through it. The
  // lambda copies state and van because this function may return before it runs; the shared
  // pointer keeps the hub state alive, while context is only referenced.
  answer_apart(call, [&context, state, van](Invocation& held) {
    // The lambda must read only through the store it is given, which is either the separate reader
    // or the books themselves. It returns finished JSON text, hence answer_written and not answer.
    answer_written(held, read_apart(*state->books, [&](hub::Store& books) {
                     return van_snapshot_text(books, state->config, van, now_secs(context.clock));
                   }));
  });
}

// Arguments are read in a fixed order, so a call with both command and checkout bad is rejected
// for command alone.
void hub_validate_sale(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  SaleRequest request;
  auto command = argument<std::string>(call, "command");
  if (!command) return;
  request.command = std::move(*command);
  auto checkout = argument<dto::CheckoutDto>(call, "checkout");
  if (!checkout) return;
  request.checkout = std::move(*checkout);
  std::optional<std::int64_t> at;
  if (!optional_argument(call, "atUnixSecs", at)) return;
  if (!optional_argument(call, "catalogueVersion", request.catalogue_version)) return;
  if (!require_login(*state, call)) return;
  tl::expected<dto::SalePostedDto, std::string> result;
  {
    // One lock covers both the van order lookup and validate_sale, so no other holder of this lock
    // can change the books between the two.
    std::lock_guard<std::mutex> books(state->books->lock);
    // Read after the lock is held, so time spent waiting for the books does not make it stale.
    // With no atUnixSecs and a clock at 1,700,000,500,250 ms, now_secs and at_secs both become
    // 1,700,000,500; a given atUnixSecs replaces only at_secs.
    request.now_secs = now_secs(context.clock);
    request.at_secs = at.value_or(request.now_secs);
    // The books' own word that the sale records a van-sale order.
    auto van_order = van_order_of_sale(state->books->store, request.command, request.checkout.warehouse);
    // This rejects while the lock is still held; the guard lets it go on return, and validate_sale
    // never runs.
    if (!van_order) return call.responder.reject(van_order.error());
    request.van_order = std::move(*van_order);
    result = validate_sale(state->books->store, state->config, request);
  }
  // Answering after the block keeps the JSON writing outside the books' lock.
  answer(call, result);
}

void hub_ticket(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto lines = argument<dto::TicketDto>(call, "ticket");
  if (!lines) return;
  if (!require_login(*state, call)) return;
  // A default tl::expected holds a value and not an error, so the block must assign it before it
  // is answered.
  tl::expected<std::vector<dto::TicketTextLineDto>, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = ticket(state->books->store, state->config, *lines);
  }
  answer(call, result);
}

// An empty optional in the result counts as success, so it goes out as a normal answer and not as
// a rejection.
void hub_drawer(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  if (!require_login(*state, call)) return;
  tl::expected<std::optional<dto::CashSessionDto>, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = drawer(state->books->store, state->config);
  }
  answer(call, result);
}

// The session is kept here and not just tested, because open_drawer takes its user. The amount
// goes on as the text received, and the time in milliseconds, where a sale gets seconds.
void hub_open_drawer(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto session_id = argument<std::string>(call, "sessionId");
  if (!session_id) return;
  auto amount = argument<std::string>(call, "float");
  if (!amount) return;
  auto session = require_login(*state, call);
  if (!session) return;
  tl::expected<dto::CashSessionDto, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = open_drawer(state->books->store, state->config, session->user, *session_id, *amount,
                         now_ms(context.clock));
  }
  answer(call, result);
}

// Closing and anchoring share one lock, and the anchor is tried only when the close succeeded. Its
// result is dropped, so the caller still gets the session report if the anchor fails.
void hub_close_drawer(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto session_id = argument<std::string>(call, "sessionId");
  if (!session_id) return;
  auto counted = argument<std::string>(call, "counted");
  if (!counted) return;
  auto session = require_login(*state, call);
  if (!session) return;
  tl::expected<dto::SessionReportDto, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = close_drawer(state->books->store, state->config, session->user, *session_id, *counted,
                          now_ms(context.clock));
    // The close stands whatever the anchor does.
    if (result) (void)close_drawer_anchor(state->books->store, now_ms(context.clock));
  }
  answer(call, result);
}

void hub_company(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  if (!require_login(*state, call)) return;
  tl::expected<CompanyDto, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = company(state->books->store, state->config);
  }
  answer(call, result);
}

// The session is passed on even when there is none, in place of the require_login check, so any
// refusal over it comes back as the error text of save_company.
void hub_save_company(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto identity = argument<CompanyDto>(call, "company");
  if (!identity) return;
  const std::optional<Session> session = current_session(*state);
  tl::expected<CompanyDto, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = save_company(state->books->store, session, *identity);
  }
  answer(call, result);
}

// hub_sale_reprint and hub_invoice: the body guards (owner or manager).
template <class Answer>
void sale_document(CommandContext& context, Invocation& call,
                   tl::expected<std::optional<Answer>, std::string> (*body)(hub::Store&, const HubConfig&,
                                                                            const std::optional<Session>&,
                                                                            std::string_view)) {
  auto state = take_state(context, call);
  if (!state) return;
  auto document = argument<std::string>(call, "document");
  if (!document) return;
  const std::optional<Session> session = current_session(*state);
  tl::expected<std::optional<Answer>, std::string> result;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    result = body(state->books->store, state->config, session, *document);
  }
  answer(call, result);
}

void hub_sale_reprint(CommandContext& context, Invocation& call) {
  sale_document<dto::SaleDto>(context, call, sale_reprint);
}

void hub_invoice(CommandContext& context, Invocation& call) { sale_document<dto::InvoiceDto>(context, call, invoice); }

using HandlerFn = void (*)(CommandContext&, Invocation&);

void bind_all(Dispatcher& dispatcher, CommandContext& context,
              std::initializer_list<std::pair<const char*, HandlerFn>> handlers) {
  for (const auto& [name, handler] : handlers) {
    // The init-capture copies the function pointer out of the structured binding, which C++17
    // lambdas cannot capture by name. Context is held by reference for as long as the dispatcher
    // keeps the entry.
    dispatcher.add(name, [&context, handler = handler](Invocation&& call) { handler(context, call); });
  }
}

}  // namespace

void register_counter_commands(Dispatcher& dispatcher, CommandContext& context) {
  bind_all(dispatcher, context,
           {{"hub_snapshot", hub_snapshot},
            {"hub_validate_sale", hub_validate_sale},
            {"hub_ticket", hub_ticket},
            {"hub_drawer", hub_drawer},
            {"hub_open_drawer", hub_open_drawer},
            {"hub_close_drawer", hub_close_drawer}});
}

void register_company_commands(Dispatcher& dispatcher, CommandContext& context) {
  bind_all(dispatcher, context,
           {{"hub_company", hub_company},
            {"hub_save_company", hub_save_company},
            {"hub_sale_reprint", hub_sale_reprint},
            {"hub_invoice", hub_invoice}});
}

}  // namespace desktop
