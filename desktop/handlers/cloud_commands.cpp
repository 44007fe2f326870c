// The sync badge and the commands that reach the relay. A cloud command's
// call moves into a task of the cloud pool at once: the window thread (or
// the door's loop) never waits on the network. Inside the task the books are
// locked only for the local steps, never across a relay request.
#include <memory>
#include <mutex>
#include <utility>

#include "desktop/cloud/guards.hpp"
#include "desktop/cloud/integrity.hpp"
#include "desktop/cloud/orders.hpp"
#include "desktop/cloud/outbox_entries.hpp"
#include "desktop/cloud/pairing.hpp"
#include "desktop/cloud/sync_status.hpp"
#include "desktop/cloud/tasks.hpp"
#include "desktop/handlers/register.hpp"
#include "records/capture_forms.hpp"
#include "records/order_end.hpp"
#include "desktop/startup/setup.hpp"
#include "hub/anchors.hpp"
#include "hub/outbox.hpp"
#include "hub/partners.hpp"
#include "hub/values.hpp"
#include "hub/vans.hpp"
#include "relay/captures.hpp"
#include "relay/ids.hpp"
#include "relay/links.hpp"
#include "relay/orders.hpp"

namespace desktop {
namespace {

using Client = relay::CloudClient;
// The error string of a Result is what the handlers hand to reject, so a code such as "cloud" or
// "login" reaches the caller as it was returned.
template <class T>
using Result = tl::expected<T, std::string>;

// ---- the badge ----

void hub_sync_status(CommandContext& context, Invocation& call) {
  // Without a state the handler stops and sends no answer of its own; take_state is given the call
  // along with the context.
  auto state = take_state(context, call);
  if (!state) return;
  std::uint64_t pending = 0;
  std::uint64_t rejected = 0;
  {
    // Both counts are read under one hold of the lock, so they belong to the same moment. The
    // block ends before the status lock is taken, which keeps the two locks from being nested
    // here.
    std::lock_guard<std::mutex> books(state->books->lock);
    auto counted = hub::outbox_counts(state->books->store);
    if (!counted) return call.responder.reject(error_text(counted.error()));
    pending = counted->pending;
    rejected = counted->rejected;
  }
  // Stays empty when the state carries no sync_status; the badge is then worked out from the two
  // counts and the clock alone.
  std::optional<SyncStatus> worker;
  if (state->sync_status) {
    std::lock_guard<std::mutex> held(state->sync_status->lock);
    worker = state->sync_status->value;
  }
  answer(call, Result<dto::SyncStatusDto>(sync_status(worker, pending, rejected, now_ms(context.clock))));
}

// ---- the entries the relay refused ----

void hub_refused_entries(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const std::optional<Session> session = current_session(*state);
  // Declared outside the block so that the lock is released before the answer goes out; the books
  // are held only while the list is read.
  Result<std::vector<dto::RefusedEntryDto>> listed;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    listed = refused_entries(state->books->store, session);
  }
  answer(call, listed);
}

// hub_resend_entry and hub_set_aside_entry: one entry, by its outbox id.
void on_refused_entry(CommandContext& context, Invocation& call,
                      Result<void> (*act)(hub::Store&, const std::optional<Session>&, std::string_view, std::int64_t)) {
  auto state = take_state(context, call);
  if (!state) return;
  auto entry = argument<std::string>(call, "entry");
  if (!entry) return;
  const std::optional<Session> session = current_session(*state);
  Result<void> done;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    // The two commands differ only in act, which is picked at registration; argument, session,
    // lock and answer are shared. A refusal comes back as the error text and is passed on after
    // the lock is released.
    done = act(state->books->store, session, *entry, now_ms(context.clock));
  }
  if (!done) return call.responder.reject(done.error());
  // There is no value to return, so success is answered with the JSON text null.
  call.responder.resolve_text("null");
}

// hub_van_orders: what the van count names of the van's orders.
void hub_van_orders(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto van = argument<std::string>(call, "van");
  if (!van) return;
  const std::optional<Session> session = current_session(*state);
  Result<dto::VanOrdersDto> listed;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    listed = van_orders(state->books->store, session, *van);
  }
  answer(call, listed);
}

// ---- the frame of a task ----

// One relay step on the blocking side; "cloud" when it did not finish.
template <class F>
auto relay_call(F&& step) -> std::invoke_result_t<F> {
  // Two layers come back: done says whether the step ran to its end, and *done is the step's own
  // Result. Folding them into one lets callers test once. Since the return type is that of the
  // step, the step must return an expected whose error can be built from a string.
  auto done = blocking(std::forward<F>(step));
  if (!done) return tl::unexpected(std::string(relay::code::cloud));
  return std::move(*done);
}

// For relay steps that succeed without a value: an error is rejected with its own text, success
// becomes null.
void answer_null(Invocation& call, const Result<void>& result) {
  if (!result) return call.responder.reject(result.error());
  call.responder.resolve_text("null");
}

// The guard with a fresh copy of the session.
using Guard = Result<Client> (*)(const std::optional<Session>&, const HubConfig&);
// The session is read again at each use, so a sign-out since the command began is seen by the
// guard just before the relay is asked. A refusal is an error text to reject with; otherwise the
// caller owns the Client it gets.
Result<Client> guarded(HubState& state, Guard guard) { return guard(current_session(state), state.config); }

// A command with no argument whose one relay call lists or asks for a record.
template <class T>
void simple(CommandContext& context, Invocation& call, Guard guard, Result<T> (*step)(const Client&)) {
  // The guard comes before the relay call, so a refused session costs no request. Guard and step
  // are plain function pointers, which is why each command using this is a short wrapper that
  // names the two.
  auto state = take_state(context, call);
  if (!state) return;
  auto client = guarded(*state, guard);
  if (!client) return call.responder.reject(client.error());
  answer(call, relay_call([&] { return step(*client); }));
}

// A command whose one argument is the id its relay call acts on.
void by_id(CommandContext& context, Invocation& call, std::string_view key,
           Result<void> (*step)(const Client&, std::string_view)) {
  auto state = take_state(context, call);
  if (!state) return;
  // The argument is read before the guard, so a call without a usable id ends without touching the
  // relay. The string lives until the handler returns, which keeps the view handed to step valid.
  auto id = argument<std::string>(call, key);
  if (!id) return;
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  answer_null(call, relay_call([&] { return step(*client, *id); }));
}

// ---- phones, accountant, retailers ----

void hub_pairing_code(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  std::optional<bool> owner;
  if (!optional_argument(call, "owner", owner)) return;
  // Leaving out owner means false: any signed-in session may go on to the guard, while owner set
  // to true needs the owner role and otherwise ends with "owner_only" before any request.
  const bool for_owner = owner.value_or(false);
  // A copy taken before the request; the QR answer is built from it once the relay's code has come
  // back.
  const HubConfig settings = state->config;
  const std::optional<Session> session = current_session(*state);
  if (!session) return call.responder.reject("login");
  if (for_owner && session->role != "owner") return call.responder.reject("owner_only");
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  auto code = relay_call([&] { return relay::pairing_code(*client, for_owner); });
  if (!code) return call.responder.reject(code.error());
  // The relay supplies only the code; turning it into what is shown happens locally, together with
  // the settings.
  answer(call, Result<dto::PairingCodeDto>(pairing_code_qr(*code, settings)));
}

void hub_phones(CommandContext& context, Invocation& call) {
  simple(context, call, cloud_guard, relay::list_phones);
}
void hub_revoke_phone(CommandContext& context, Invocation& call) {
  by_id(context, call, "phone", relay::revoke_phone);
}
void hub_accountant_invite(CommandContext& context, Invocation& call) {
  simple(context, call, cloud_guard, relay::invite_accountant);
}
void hub_accountants(CommandContext& context, Invocation& call) {
  simple(context, call, cloud_guard, relay::list_accountants);
}
void hub_unlink_accountant(CommandContext& context, Invocation& call) {
  by_id(context, call, "accountant", relay::unlink_accountant);
}
void hub_retailers(CommandContext& context, Invocation& call) {
  simple(context, call, cloud_guard, relay::list_retailers);
}
void hub_revoke_retailer(CommandContext& context, Invocation& call) {
  by_id(context, call, "retailer", relay::revoke_retailer);
}

void hub_retailer_invite(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto customer = argument<std::string>(call, "customer");
  if (!customer) return;
  std::string name;
  {
    // The customer is checked and the name copied out in this block, so the lock is free again
    // before the guard and the relay request.
    std::lock_guard<std::mutex> books(state->books->lock);
    auto partner = hub::partners::by_id(state->books->store, *customer);
    if (!partner) return call.responder.reject(error_text(partner.error()));
    // An unknown id and a partner of another kind get the same answer, "customer", so only a
    // customer in the books can be invited.
    if (!*partner || (*partner)->kind != hub::partners::PartnerKind::customer) {
      return call.responder.reject("customer");
    }
    name = (*partner)->name;
  }
  // A local copy that outlives the relay call, because the request is given a view into this
  // string, or nothing when no address is configured.
  const std::optional<std::string> cloud_url = state->config.cloud_url;
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  answer(call, relay_call([&] {
           return relay::invite_retailer(*client, *customer, name,
                                         cloud_url ? std::optional<std::string_view>(*cloud_url) : std::nullopt);
         }));
}

// ---- orders ----

// The relay's record is the one asked for: both ids read as the same UUID.
bool same_record(std::string_view answered, std::string_view asked) {
  // An answered id that cannot be read gives false at once. Without the first test, two unreadable
  // ids would both be empty and compare as equal.
  const auto a = relay::read_any_uuid(answered);
  return a && a == relay::read_any_uuid(asked);
}

void hub_orders(CommandContext& context, Invocation& call) {
  simple(context, call, orders_guard, relay::list_orders);
}

// The number of a sale already recorded for the order, read under the books' lock.
Result<std::optional<std::string>> recorded_order(HubState& state, std::string_view order) {
  // Must not be called with the books already locked: a std::mutex cannot be taken twice by one
  // thread. That is why hub_close_order calls order_recorded directly where it holds the lock
  // itself. The number is returned as an owned string, so it stays usable after the unlock.
  std::lock_guard<std::mutex> books(state.books->lock);
  return order_recorded(state.books->store, order);
}

// Looks in the books first, then claims at the relay, then merges the two into one answer: a sale
// in the books wins, next a sale the relay reports as served, and otherwise the order is open to
// be served under the returned command.
void hub_claim_order(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto order = argument<std::string>(call, "order");
  if (!order) return;
  // The page's word that the order is a van's sale: the relay's list says
  // what the books keep of it.
  std::optional<std::string> van;
  if (!optional_argument(call, "van", van)) return;
  // An order id that gives no command is rejected here, before books or relay are asked; the
  // answer later carries this command back.
  auto command = order_command(*order);
  if (!command) return call.responder.reject(command.error());
  auto recorded = recorded_order(*state, *order);
  if (!recorded) return call.responder.reject(recorded.error());
  auto client = guarded(*state, orders_guard);
  if (!client) return call.responder.reject(client.error());
  // Filled only when van was given and the books hold no sale for the order. It lives outside the
  // step because the note for the books is made from it after the claim.
  std::optional<relay::Order> listed;
  auto claimed = relay_call([&]() -> Result<relay::Claimed> {
    // Only the presence of van counts here; its value is not read. The list is fetched before the
    // claim, so an order missing from it ends as not_found with nothing claimed that would have to
    // be given back.
    if (van && !*recorded) {
      auto orders = relay::list_orders(*client);
      if (!orders) return tl::unexpected(orders.error());
      const auto asked = relay::read_any_uuid(*order);
      for (auto& o : *orders) {
        if (relay::read_any_uuid(o.id) == asked) listed = std::move(o);
      }
      if (!listed) return tl::unexpected(std::string(relay::code::not_found));
    }
    auto got = relay::claim_order(*client, *order);
    // The check applies only when the relay's answer names an id; an answer without one is
    // accepted as it is.
    if (got && got->id && !same_record(*got->id, *order)) {
      // Another order's answer: the claim goes back, nothing is served.
      static_cast<void>(relay::end_order(*client, *order, dto::OrderEnd{dto::OrderReleased{true}}));
      return tl::unexpected(std::string(relay::code::cloud));
    }
    if (got && *recorded) {
      // The books already hold the sale: tell the relay again, whatever it says.
      static_cast<void>(relay::end_order(*client, *order, dto::OrderEnd{dto::OrderServed{**recorded}}));
    }
    // The claim's own result decides, not that of the end_order above: a relay that fails to note
    // the sale a second time does not turn a good claim into an error.
    return got;
  });
  if (!claimed) return call.responder.reject(claimed.error());
  dto::OrderClaimDto out{*command, std::nullopt, false};
  // The books come before the relay's state: if they hold sale A for this order, done is A,
  // whatever state or number the relay answered with.
  if (*recorded) {
    out.done = *recorded;
  } else if (claimed->state == "served") {
    // The relay may say served without giving a number; done then stays empty and elsewhere stays
    // false.
    out.done = claimed->sale_number;
    if (out.done) {
      std::lock_guard<std::mutex> books(state->books->lock);
      auto held = holds_sale(state->books->store, *out.done);
      if (!held) return call.responder.reject(held.error());
      // True when the relay names a sale that this store does not hold. If it answers served with
      // number N, finding N in the books gives false and not finding it gives true.
      out.elsewhere = !*held;
    }
  } else if (listed) {
    // Reached only for a van order that is neither in the books nor served at the relay. When
    // van_order_note yields nothing, nothing is kept and the claim is answered as usual.
    if (auto note = van_order_note(*listed, *command, now_ms(context.clock))) {
      std::lock_guard<std::mutex> books(state->books->lock);
      if (auto kept = hub::vans::keep_van_order(state->books->store, *note); !kept) {
        return call.responder.reject(error_text(kept.error()));
      }
    }
  }
  answer(call, Result<dto::OrderClaimDto>(std::move(out)));
}

// Settles what the books say before the relay hears anything. A recorded sale that contradicts the
// request turns into "served" at the relay and a rejection here; otherwise the requested end is
// sent as asked.
void hub_close_order(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto order = argument<std::string>(call, "order");
  if (!order) return;
  auto end = argument<dto::OrderEnd>(call, "end");
  if (!end) return;
  // Points into end itself, so the number written through it further down is the one that
  // end_order sends. It is null when the order is released or refused.
  auto* served = std::get_if<dto::OrderServed>(&end->value);
  std::optional<std::string> recorded;
  if (served) {
    // Served with the books' number, never with one they do not hold.
    std::lock_guard<std::mutex> books(state->books->lock);
    auto found = order_recorded(state->books->store, *order);
    if (!found) return call.responder.reject(found.error());
    if (*found) {
      // The same number is no conflict. With sale 12 in the books, a request served with 12 leaves
      // recorded empty and goes on normally; one with 13 sets recorded to 12, tells the relay 12
      // and is rejected.
      if (**found != served->value) recorded = std::move(*found);
    } else {
      // No sale is linked to this order yet, so the number given is looked up in the books and
      // replaced by the form found there. A number that fails the lookup ends the call before the
      // relay is asked.
      auto number = typed_sale_number(state->books->store, served->value);
      if (!number) return call.responder.reject(number.error());
      served->value = std::move(*number);
    }
  } else {
    // Releasing or refusing is stopped by any recorded sale, so here every number found counts as
    // a conflict.
    auto found = recorded_order(*state, *order);
    if (!found) return call.responder.reject(found.error());
    recorded = std::move(*found);
  }
  auto client = guarded(*state, orders_guard);
  if (!client) return call.responder.reject(client.error());
  if (recorded) {
    // A sale of this order is in the books: whatever was asked, it was served.
    auto told = relay_call([&]() -> Result<void> {
      // The claim's result is dropped because the order may already be claimed or ended; whether
      // the relay was told depends on end_order alone.
      static_cast<void>(relay::claim_order(*client, *order));
      return relay::end_order(*client, *order, dto::OrderEnd{dto::OrderServed{*recorded}});
    });
    // The call is rejected in both cases, as the requested end was not carried out:
    // "already_recorded" when the relay took the correction, the relay's own error when it did
    // not.
    return call.responder.reject(told ? std::string("already_recorded") : told.error());
  }
  auto done = relay_call([&]() -> Result<void> {
    if (served) {
      auto claimed = relay::claim_order(*client, *order);
      // A claim refused as not_pending does not stop the step, since the order may have been
      // claimed earlier; end_order then decides. Other claim errors end it here.
      if (!claimed && claimed.error() != relay::code::not_pending) return tl::unexpected(claimed.error());
    }
    return relay::end_order(*client, *order, *end);
  });
  // Runs only after the relay has accepted the end, so a failed request leaves the van's note in
  // the books as it was.
  if (done && !served) {
    // Given back or refused: the books no longer keep it as at the counter.
    if (auto command = order_command(*order)) {
      std::lock_guard<std::mutex> books(state->books->lock);
      // The result is dropped: the relay has already ended the order, and a note that could not be
      // removed does not change that answer.
      static_cast<void>(hub::vans::drop_van_order(state->books->store, *command));
    }
  }
  answer_null(call, done);
}

// ---- collections ----

void hub_collections(CommandContext& context, Invocation& call) {
  simple(context, call, collections_guard, relay::list_collections);
}

// Takes the books' lock itself, so callers must have released it, as hub_receive_collection does
// before its second look.
Result<std::optional<std::string>> recorded_collection(HubState& state, std::string_view collection) {
  std::lock_guard<std::mutex> books(state.books->lock);
  return collection_recorded(state.books->store, collection);
}

// Tells the relay how the collection ended, with a fresh guard and client.
Result<void> end_collection(HubState& state, std::string_view collection, const relay::CollectionEnd& end) {
  // Built anew because posting to the books may lie between the claim and this call. If the guard
  // refuses by now, its error is returned and the relay is not told.
  auto client = guarded(state, collections_guard);
  if (!client) return tl::unexpected(client.error());
  return relay_call([&] { return relay::end_collection(*client, collection, end); });
}

// Order matters: claim at the relay, check the books, post if needed, then report the receipt. The
// claim comes before the posting so that a collection the relay will not hand over is not booked.
void hub_receive_collection(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto id = argument<std::string>(call, "collection");
  if (!id) return;
  auto client = guarded(*state, collections_guard);
  if (!client) return call.responder.reject(client.error());
  auto claimed = relay_call([&] { return relay::claim_collection(*client, *id); });
  if (!claimed) return call.responder.reject(claimed.error());
  if (!same_record(claimed->id, *id)) {
    // Another collection's record: nothing of it is booked, the claim goes back.
    static_cast<void>(end_collection(*state, *id, relay::CollectionEnd{relay::CollectionReleased{true}}));
    return call.responder.reject(std::string(relay::code::cloud));
  }

  // Read after the claim, so a repeated call finds the earlier receipt and answers with its number
  // instead of posting again.
  auto recorded = recorded_collection(*state, *id);
  if (!recorded) return call.responder.reject(recorded.error());
  // Sends the final answer, so the handler returns right after it. Once the money is in the books
  // the command succeeds even if the relay cannot be told: receipt R then answers with R and
  // closed false.
  auto received = [&](const std::string& number, bool replayed) {
    const bool closed = end_collection(*state, *id, relay::CollectionEnd{relay::CollectionReceived{number}}).has_value();
    answer(call, Result<dto::CollectionReceivedDto>(dto::CollectionReceivedDto{number, replayed, closed}));
  };
  if (*recorded) return received(**recorded, true);

  // The relay may count it received while the books do not hold it: post it.
  if (claimed->state == "received") claimed->state = "receiving";
  Result<dto::PostedDto> posted;
  {
    std::lock_guard<std::mutex> books(state->books->lock);
    // The clock gives milliseconds and this call takes whole seconds; the integer division drops
    // the rest, so 5999 becomes 5.
    posted = receive_collection(state->books->store, state->config, current_session(*state), *claimed,
                                now_ms(context.clock) / 1000);
  }
  if (posted) return received(posted->number, posted->replayed);

  // A failed posting does not prove that the books are empty of it, so they are asked again. The
  // claim is given back only if no receipt is found; releasing a booked collection would open it
  // to being received twice.
  auto after = recorded_collection(*state, *id);
  if (!after) return call.responder.reject(after.error());
  if (!*after) {
    // Nothing in the books: give the claim back; its outcome does not change the answer.
    static_cast<void>(end_collection(*state, *id, relay::CollectionEnd{relay::CollectionReleased{true}}));
  }
  // The caller gets the reason the posting failed, whether or not the claim was given back.
  call.responder.reject(posted.error());
}

void hub_refuse_collection(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto id = argument<std::string>(call, "collection");
  if (!id) return;
  auto reason = argument<std::string>(call, "reason");
  if (!reason) return;
  // The books are asked before the relay, so a collection already booked cannot be refused there.
  auto recorded = recorded_collection(*state, *id);
  if (!recorded) return call.responder.reject(recorded.error());
  if (*recorded) {
    // The relay is told the recorded receipt instead of the refusal. The call is still rejected,
    // with "already_received" once the relay has taken it, or with the relay's error.
    auto told = end_collection(*state, *id, relay::CollectionEnd{relay::CollectionReceived{**recorded}});
    return call.responder.reject(told ? std::string("already_received") : told.error());
  }
  answer_null(call, end_collection(*state, *id, relay::CollectionEnd{relay::CollectionRefused{*reason}}));
}

// ---- captured documents ----

void hub_entry_list(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  const HubConfig settings = state->config;
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  answer(call, relay_call([&] { return relay::list_entries(*client, settings); }));
}

void hub_entry_photo(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto capture = argument<std::string>(call, "capture");
  if (!capture) return;
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  auto photo = relay_call([&] { return relay::entry_photo(*client, *capture); });
  if (!photo) return call.responder.reject(photo.error());
  // The photo goes out as raw bytes, not as JSON, and is moved to spare a copy of the image.
  call.responder.resolve_bytes(std::move(photo->bytes));
}

void hub_submit_entry(CommandContext& context, Invocation& call) {
  auto state = take_state(context, call);
  if (!state) return;
  auto capture = argument<std::string>(call, "capture");
  if (!capture) return;
  // Both arguments are parsed before the guard and the request, so malformed fields end the call
  // with nothing sent.
  auto fields = argument<dto::EntryFieldsDto>(call, "fields");
  if (!fields) return;
  const HubConfig settings = state->config;
  auto client = guarded(*state, cloud_guard);
  if (!client) return call.responder.reject(client.error());
  answer(call, relay_call([&] { return relay::submit_entry(*client, settings, *capture, *fields); }));
}

// ---- the journal against the relay ----

void hub_integrity(CommandContext& context, Invocation& call) {
  // Runs in three stages: fetch the relay's points from the kept cursor, check the local journal
  // against them, then store the outcome and perhaps move the cursor. The books are locked for the
  // short reads and writes only, not during the walk or the check.
  auto state = take_state(context, call);
  if (!state) return;
  const std::optional<Session> session = current_session(*state);
  if (auto refused = require_owner(session)) return call.responder.reject(*refused);

  // Stays NoCloud when no relay is configured; the local check still runs and is answered.
  PointsOutcome points = NoCloud{};
  std::string relay_url;
  if (relay_configured(state->config)) {
    // Both the address and the device token are dereferenced without a further test, so
    // relay_configured must be true only when both are set.
    relay_url = *state->config.cloud_url;
    std::int64_t from = 0;
    {
      std::lock_guard<std::mutex> books(state->books->lock);
      // The cursor is looked up by the relay's address, and the same address is used when it is
      // stored again below.
      from = kept_cursor(state->books->store, relay_url);
    }
    const Client client = Client::make(relay_url, *state->config.device_token);
    auto walked = blocking([&] { return walk_points(client, from); });
    // A walk that did not finish ends the command. One that finished with an error does not: the
    // error becomes the points, and the check goes on and takes it into account.
    if (!walked) return call.responder.reject(relay::code::cloud);
    if (*walked) {
      points = std::move(**walked);
    } else {
      points = std::move(walked->error());
    }
  }
  const std::filesystem::path db_path = state->db_path;
  {
    // This block exists for its end: checked is destroyed there, before give_back_memory runs, so
    // that its memory can be returned too. The check is given the database path rather than the
    // open store, and so needs no hold on the books' lock.
    auto checked = blocking([&] { return integrity(db_path, session, points); });
    if (!checked) return call.responder.reject("failed");
    if (!*checked) return call.responder.reject(checked->error());
    {
      std::lock_guard<std::mutex> books(state->books->lock);
      // One reading of the clock supplies both the day and the time of the record, so the two
      // cannot fall on different sides of midnight.
      const std::int64_t now = now_ms(context.clock);
      // A check that cannot be queued is still answered.
      static_cast<void>(hub::journal::record_check(state->books->store, (*checked)->verification,
                                                   (*checked)->comparison, kernel::day::Day{hub::day_of_ms(now)},
                                                   now));
      const auto* walked = std::get_if<CloudPoints>(&points);
      // The cursor is handed on only when the walk brought points and a comparison was made from
      // them. After a failed walk it stays put, and the next check starts from the same place.
      if (walked && (*checked)->comparison) {
        keep_cursor(state->books->store, relay_url, *walked, *(*checked)->comparison);
      }
    }
    // Sent after the lock is released, and the answer is moved out only once verification and
    // comparison have been used.
    answer(call, Result<dto::IntegrityDto>(std::move((*checked)->answer)));
  }
  // What the check read with (its connections' caches, on this thread and
  // its helpers') and what its answer took go back to the system: checks
  // are far apart, and several at once would otherwise each leave their
  // share behind.
  give_back_memory();
}

}  // namespace

// The handlers keep a reference to context, so it must outlive the dispatcher's use of them.
void register_cloud_commands(Dispatcher& dispatcher, CommandContext& context) {
  // After a burst of cloud calls, once their threads have ended, what they
  // held goes back to the system.
  cloud_tasks().when_settled(give_back_memory);
  // The commands added directly work on local state alone and run within the dispatcher's call.
  // One that needs the relay belongs among the tasks below, or its caller would wait on the
  // network.
  dispatcher.add("hub_sync_status", [&context](Invocation&& call) { hub_sync_status(context, call); });
  dispatcher.add("hub_van_orders", [&context](Invocation&& call) { hub_van_orders(context, call); });
  dispatcher.add("hub_refused_entries", [&context](Invocation&& call) { hub_refused_entries(context, call); });
  // This and the next command share a handler and differ only in the function passed as act.
  dispatcher.add("hub_resend_entry",
                 [&context](Invocation&& call) { on_refused_entry(context, call, resend_entry); });
  dispatcher.add("hub_set_aside_entry",
                 [&context](Invocation&& call) { on_refused_entry(context, call, set_aside_entry); });

  // Each call becomes a task of the cloud pool; the dispatcher answers
  // "handled" before anything of it has run.
  auto task = [&](const char* name, void (*handler)(CommandContext&, Invocation&)) {
    // The handler is a plain function pointer and cannot carry captures, so whatever sets one
    // command apart from another must be inside the named function.
    add_task(dispatcher, context, name, handler);
  };
  task("hub_pairing_code", hub_pairing_code);
  task("hub_phones", hub_phones);
  task("hub_revoke_phone", hub_revoke_phone);
  task("hub_entry_list", hub_entry_list);
  task("hub_entry_photo", hub_entry_photo);
  task("hub_submit_entry", hub_submit_entry);
  task("hub_accountant_invite", hub_accountant_invite);
  task("hub_accountants", hub_accountants);
  task("hub_unlink_accountant", hub_unlink_accountant);
  task("hub_retailer_invite", hub_retailer_invite);
  task("hub_retailers", hub_retailers);
  task("hub_revoke_retailer", hub_revoke_retailer);
  task("hub_orders", hub_orders);
  task("hub_claim_order", hub_claim_order);
  task("hub_close_order", hub_close_order);
  task("hub_collections", hub_collections);
  task("hub_receive_collection", hub_receive_collection);
  task("hub_refuse_collection", hub_refuse_collection);
  task("hub_integrity", hub_integrity);
}

}  // namespace desktop
