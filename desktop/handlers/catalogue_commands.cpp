// The catalogue and stock commands: products, labels, imports, purchases,
// warehouses and transfers, vans, lots, promotions, variants, returnables.
#include <future>
#include <limits>
#include <memory>
#include <mutex>

#include "desktop/cloud/tasks.hpp"
#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/goods.hpp"
#include "desktop/commands/imports.hpp"
#include "domain/import/csv.hpp"
#include "desktop/commands/product_form.hpp"
#include "desktop/commands/promotions.hpp"
#include "desktop/commands/returnables.hpp"
#include "desktop/commands/shelf_labels.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace desktop {
namespace {

using CatalogueHandler = void (*)(CommandContext&, Invocation&);

// Now in whole Unix seconds, 0 before 1970 (the ms reading is already whole seconds).
std::int64_t now_secs(Clock& clock) { return now_ms(clock) / 1000; }

// The answer of a body that answers nothing: JSON null, or its error text.
void answer_null(Invocation& call, const tl::expected<void, std::string>& result) {
  // A void result has no value to turn into JSON, so the literal text is sent; the page can tell
  // it from a refusal because it arrives as a resolve.
  if (!result) {
    call.responder.reject(result.error());
    return;
  }
  call.responder.resolve_text("null");
}

// Runs `body` with the books held, then answers its result; the lock is let
// go before the answer is written.
template <class Body>
void under_books(HubState& state, Invocation& call, Body&& body) {
  // A unique_lock, because it has to be released halfway through the function; if the body throws
  // first, its destructor still releases it.
  std::unique_lock<std::mutex> books(state.books->lock);
  auto result = body(state.books->store);
  books.unlock();
  // Chosen at compile time from the body's return type. A body that returns expected<void,
  // std::string> has no value for the general answer, so the other branch is not even instantiated
  // for it.
  if constexpr (std::is_same_v<decltype(result), tl::expected<void, std::string>>) {
    answer_null(call, result);
  } else {
    answer(call, result);
  }
}

// ---- listings answered to any session, checked before the lock ----

void hub_catalogue(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // catalogue_text is given no session, so this is where a call without one is stopped. Any role
  // will do.
  if (!current_session(*state)) return call.responder.reject("login");
  // The state is captured by value because the local variable ends with this function; the answer
  // is sent through held for the same reason.
  answer_apart(call, [state](Invocation& held) {
    answer_written(held, read_apart(*state->books, [&](hub::Store& books) { return catalogue_text(books, state->config); }));
  });
}

void hub_stock(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // Stricter than hub_catalogue, which is content with any session. The stock body receives no
  // session either, so the role has to be settled before the work is handed on.
  if (auto refused = require_manager(current_session(*state))) return call.responder.reject(*refused);
  answer_apart(call, [state](Invocation& held) {
    answer(held, read_apart(*state->books, [&](hub::Store& books) { return stock(books, state->config); }));
  });
}

// ---- products and labels ----

void hub_save_product(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::ProductFormDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    // Drawn for each save and passed beside the form, not inside it; which of them is used is for
    // save_product to decide.
    const std::string id = context.ids.next();
    return save_product(books, state->config, session, *form, id);
  });
}

void hub_label(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // The arguments are read one after the other and the first failure ends the call, so a call
  // lacking both product and level gets as far as product.
  auto product = argument<std::string>(call, "product");
  if (!product) return;
  auto level = argument<std::string>(call, "level");
  if (!level) return;
  const auto session = current_session(*state);
  under_books(*state, call,
              [&](hub::Store& books) { return label(books, state->config, session, *product, *level); });
}

// The imports refuse, in order, no session, a role below manager and a text
// too large, all before the file is read; a text grown too large by the
// U+FFFD its reader put for bytes that are no UTF-8 (each byte of a file
// within the limit grows three times at most) is refused for that instead.
// The call runs on a task of the cloud pool, so the door or the window goes
// on serving the counter meanwhile; the file is read and written on the
// imports' thread, one file at a time, and only its write holds the books.
// The memory the file took is handed back before the answer.
template <class Read, class Write>
void import_command(CommandContext& context, Invocation& call, Read&& read, Write&& write) {
  // Works in three stages: refusals that need no parsing, then read and write on the import
  // thread, then the answer from the waiting task. The read callback turns text into a file object
  // without the books; the write callback stores that object with the books held.
  auto state = take_state(context, call);
  if (!state) return;
  auto text = argument<std::string>(call, "text");
  if (!text) return;
  // From here the text variable holds what is left of the import, and no further argument can be
  // read from the payload.
  call.payload = nullptr;  // its copy of the text
  const auto session = current_session(*state);
  if (auto refused = require_manager(session)) return call.responder.reject(*refused);
  // Ordered by cost. With a limit of 10 bytes, a text of 10 passes, one of 31 is refused by its
  // size alone, and one of 25 is scanned: without an encoding fault it is too large, with one it
  // goes on to its reader.
  if (text->size() > kMaxImportBytes &&
      (text->size() > 3 * kMaxImportBytes || !import::has_encoding_fault(*text))) {
    return call.responder.reject("too_large");
  }
  using Answer = tl::expected<dto::ImportResultDto, std::string>;
  auto done = std::make_shared<std::promise<Answer>>();
  std::future<Answer> outcome = done->get_future();
  // Held by the task alone: a task dropped unrun breaks it, and get() throws.
  const bool queued = import_thread().submit([&, done] {
    // Whatever read or write returns becomes the answer; an empty result from blocking is turned
    // into the plain text "failed" below.
    auto imported = blocking([&]() -> Answer {
      auto file = read(*state, *text);
      // Frees the text before the wait for the books. The object that read returned must therefore
      // own its strings: a view into the text would dangle by the time write uses it.
      text.reset();
      // A file that cannot be read ends here, before the lock is taken, so a refused file leaves
      // the books as they were.
      if (!file) return tl::unexpected(file.error());
      std::lock_guard<std::mutex> books(state->books->lock);
      // The session is set at this point, since require_manager has already refused a call without
      // one.
      return write(state->books->store, *file, *session);
    });
    give_back_memory();  // what the file took, before its answer goes
    // Must stay the last step of the task. It wakes the waiting call, whose frame may then end,
    // and with it everything captured by reference; the promise itself is held by value.
    done->set_value(imported ? std::move(*imported) : Answer(tl::unexpected(std::string("failed"))));
  });
  // When the pool did not take the task nobody will fill the promise, so the wait is skipped and
  // the call is refused at once.
  auto imported = queued ? blocking([&] { return outcome.get(); }) : std::nullopt;
  if (!imported) return call.responder.reject("failed");
  answer(call, *imported);
}

// The session is left unnamed: write_catalogue records neither a user nor a time, unlike
// write_partners.
void hub_import_catalogue(CommandContext& context, Invocation& call) {
  import_command(
      context, call, [](HubState& state, std::string_view text) { return read_catalogue(state.config, text); },
      [](hub::Store& books, const CatalogueFile& file, const Session&) { return write_catalogue(books, file); });
}

void hub_import_partners(CommandContext& context, Invocation& call) {
  import_command(
      context, call, [](HubState& state, std::string_view text) { return read_partners(state.config, text); },
      [&context](hub::Store& books, const PartnersFile& file, const Session& session) {
        // The clock is read inside the write, after the file has been parsed, so the seconds spent
        // reading a big file do not make the recorded time older than the write.
        return write_partners(books, file, session.user, now_ms(context.clock));
      });
}

// ---- purchases, warehouses, transfers, vans ----

void hub_post_purchase(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::PurchaseFormDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    // The purchase is dated by the clock at the moment the books are held, in whole seconds.
    return post_purchase(books, state->config, session, *form, now_secs(context.clock));
  });
}

// No role is checked before the lock; the possibly empty session goes to the body, as in the other
// commands built on under_books.
void hub_warehouses(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) { return warehouses(books, state->config, session); });
}

void hub_save_warehouse(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::WarehouseDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    // Time and id are taken in separate statements because C++ does not fix the order in which
    // call arguments are evaluated. Both are taken under the lock, so a later save cannot get an
    // earlier id than the save before it.
    const std::int64_t now = now_ms(context.clock);
    const std::string id = context.ids.next();
    return save_warehouse(books, state->config, session, *form, id, now);
  });
}

void hub_warehouse_stock(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  // The session is captured along with the state, since warehouse_stock is the one to judge it;
  // hub_stock settles that before handing on and captures the state alone.
  answer_apart(call, [state, session](Invocation& held) {
    answer(held, read_apart(*state->books, [&](hub::Store& books) { return warehouse_stock(books, session); }));
  });
}

void hub_transfer(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::TransferDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  // transfer takes no settings, so what it needs must come from the books, the session, the form
  // and the time.
  under_books(*state, call,
              [&](hub::Store& books) { return transfer(books, session, *form, now_secs(context.clock)); });
}

// The one command that copies the session while holding the books.
void hub_counter_vans(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // Because the books are already held, current_session must not lock them itself: std::mutex is
  // not recursive. The session is the one in force once the wait is over, so a change made during
  // the wait is seen.
  under_books(*state, call, [&](hub::Store& books) { return counter_vans(books, current_session(*state)); });
}

void hub_van_sheet(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto van = argument<std::string>(call, "van");
  if (!van) return;
  const auto session = current_session(*state);
  // The van is handed on as plain text; whether it names a known van is not looked at before the
  // books are held.
  under_books(*state, call, [&](hub::Store& books) { return van_sheet(books, session, *van); });
}

void hub_count_van(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::VanCountDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call,
              [&](hub::Store& books) { return count_van(books, session, *form, now_secs(context.clock)); });
}

// ---- lots ----

void hub_product_lots(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto product = argument<std::string>(call, "product");
  if (!product) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) { return product_lots(books, session, *product); });
}

void hub_record_lots(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // The movement is read before the list, so a bad movement is met first and the lots are not
  // parsed at all.
  auto movement = argument<std::string>(call, "movement");
  if (!movement) return;
  auto lots = argument<std::vector<dto::LotDto>>(call, "lots");
  if (!lots) return;
  const auto session = current_session(*state);
  under_books(*state, call,
              [&](hub::Store& books) { return record_lots(books, session, *movement, *lots, now_ms(context.clock)); });
}

void hub_expiring_lots(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  // No bound is set on the days here; a zero or negative number reaches the body unless argument
  // refuses it.
  auto days = argument<std::int32_t>(call, "days");
  if (!days) return;
  const auto session = current_session(*state);
  under_books(*state, call,
              [&](hub::Store& books) { return expiring_lots(books, session, *days, now_secs(context.clock)); });
}

// ---- promotions and variants ----

void hub_promotions(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) { return promotions(books, session); });
}

void hub_save_promotion(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::PromotionDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    // Same order as in hub_save_warehouse, time first and then the id, both with the books held.
    const std::int64_t now = now_ms(context.clock);
    const std::string id = context.ids.next();
    return save_promotion(books, session, *form, id, now);
  });
}

void hub_variants(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) { return variants(books, session); });
}

void hub_create_variants(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto model = argument<std::string>(call, "model");
  if (!model) return;
  auto labels = argument<std::vector<dto::VariantLabelDto>>(call, "labels");
  if (!labels) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    std::vector<std::string> ids;
    // One id for each label, in the labels' order: three labels give three increasing ids, with
    // ids[i] meant for labels[i]. An empty list gives no ids, and create_variants is still called.
    for (std::size_t i = 0; i < labels->size(); ++i) ids.push_back(context.ids.next());
    return create_variants(books, session, *model, *labels, ids);
  });
}

// ---- returnables ----

void hub_returnables(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) { return returnables(books, session); });
}

void hub_save_returnable(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::ReturnableDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call, [&](hub::Store& books) {
    const std::string id = context.ids.next();
    // The form and the fresh id travel separately, and no time is passed, unlike for warehouses
    // and promotions.
    return save_returnable(books, session, *form, id);
  });
}

// The shared path of the two commands that take a ReturnablesBackDto. They differ just in the body
// handed in, which must accept the books, the session, the form and a time in seconds.
template <class Body>
void returnables_move(CommandContext& context, Invocation& call, Body&& body) {
  auto state = take_state(context, call);
  if (!state) return;
  auto form = argument<dto::ReturnablesBackDto>(call, "form");
  if (!form) return;
  const auto session = current_session(*state);
  under_books(*state, call,
              [&](hub::Store& books) { return body(books, session, *form, now_secs(context.clock)); });
}

void hub_adjust_returnables(CommandContext& context, Invocation& call) {
  // The body is passed as a plain function, so it must not be overloaded: the template could not
  // tell which version to deduce.
  returnables_move(context, call, adjust_returnables);
}

void hub_return_returnables(CommandContext& context, Invocation& call) {
  returnables_move(context, call, return_returnables);
}

void hub_returnable_balances(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const auto session = current_session(*state);
  // Covers the balances as a whole: no argument narrows the listing, and the clock is not read.
  under_books(*state, call, [&](hub::Store& books) { return returnable_balances(books, session); });
}

}  // namespace

// A single thread, so two imports queue up instead of parsing side by side and holding two big
// files in memory at once. The pool is built at the first call, and C++ makes that safe when
// several threads arrive together.
TaskPool& import_thread() {
  static TaskPool pool(1);
  return pool;
}

// Most commands are bound directly and run on the thread that dispatches them, at least until they
// hand work on; the two imports go through add_task. The context is kept by reference and must
// outlive the dispatcher.
void register_catalogue_commands(Dispatcher& dispatcher, CommandContext& context) {
  auto bind = [&](const char* name, CatalogueHandler handler) {
    dispatcher.add(name, [&context, handler](Invocation&& call) { handler(context, call); });
  };
  bind("hub_catalogue", hub_catalogue);
  bind("hub_stock", hub_stock);
  bind("hub_save_product", hub_save_product);
  bind("hub_label", hub_label);
  // Reading a big file takes seconds: beside the other commands, not before them.
  add_task(dispatcher, context, "hub_import_catalogue", hub_import_catalogue);
  // import_command waits for the import thread's result, so binding it like its neighbours would
  // block the dispatching thread for the whole import.
  add_task(dispatcher, context, "hub_import_partners", hub_import_partners);
  bind("hub_post_purchase", hub_post_purchase);
  bind("hub_warehouses", hub_warehouses);
  bind("hub_save_warehouse", hub_save_warehouse);
  bind("hub_warehouse_stock", hub_warehouse_stock);
  bind("hub_transfer", hub_transfer);
  bind("hub_counter_vans", hub_counter_vans);
  bind("hub_van_sheet", hub_van_sheet);
  bind("hub_count_van", hub_count_van);
  bind("hub_product_lots", hub_product_lots);
  bind("hub_record_lots", hub_record_lots);
  bind("hub_expiring_lots", hub_expiring_lots);
  bind("hub_promotions", hub_promotions);
  bind("hub_save_promotion", hub_save_promotion);
  bind("hub_variants", hub_variants);
  bind("hub_create_variants", hub_create_variants);
  bind("hub_returnables", hub_returnables);
  bind("hub_save_returnable", hub_save_returnable);
  bind("hub_adjust_returnables", hub_adjust_returnables);
  bind("hub_return_returnables", hub_return_returnables);
  // At 23 bytes this is the longest name here, two short of the dispatcher's limit of 25; a name
  // over the limit would be refused by add.
  bind("hub_returnable_balances", hub_returnable_balances);
}

}  // namespace desktop
