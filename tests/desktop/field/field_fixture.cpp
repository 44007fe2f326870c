/*
 * Drives the hub through its own commands and reads their answers as JSON, so a test's stock moves
 * by the path a user's does. The constructor leaves the ids of the van and of the counter's
 * warehouse, which the later sales, counts and orders are built on. A sale goes from a snapshot
 * through a counter session to a posted checkout. The worker's rounds are built on first use over
 * the same books, and run_rounds moves round_ms only, so a test that needs the hub's clock to
 * follow sets it itself.
 */
#include "tests/desktop/field/field_fixture.hpp"

#include <cstdio>

#include "domain/counter_sale/session.hpp"
#include "hub/query.hpp"
#include "relay/transport.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {

using nlohmann::json;

FieldHub::FieldHub() {
  EXPECT_TRUE(run_seed(hub, "counter_shelf"));
  ok("hub_open_drawer", R"({"sessionId":"019b7000-0000-7000-8000-000000000001","float":"0"})");
  ok("hub_save_warehouse", R"({"form":{"id":"","name":"Camion 9","active":true,"van":true}})");
  // The van was saved with an empty id, so the id it was given is found by its name; the transfer
  // below needs both ids.
  for (const auto& w : ok("hub_warehouses")) {
    if (w.at("name") == "Camion 9") van = w.at("id");
    if (w.at("counter") == true) counter_warehouse = w.at("id");
  }
  EXPECT_FALSE(van.empty());
  ok("hub_transfer", json{{"form",
                           {{"command", "019b7200-0000-7000-8000-000000000001"},
                            {"from", counter_warehouse},
                            {"to", van},
                            {"lines", json::array({json{{"product", kWater}, {"level", "U"}, {"count", "10"}}})},
                            {"note", ""}}}}
                         .dump());
}

// The counter fills the last twelve digits: the first id ends in 000000000001. It belongs to the
// fixture, so another FieldHub starts from 1 again. An id is 36 characters, which fits the buffer
// with its end.
std::string FieldHub::next_command() {
  char id[40];
  std::snprintf(id, sizeof id, "019b7300-0000-7000-8000-%012d", ++commands_);
  return id;
}

// Passing a command already used sends that sale again, which is how a test checks that a repeat
// changes nothing.
CloudAnswer FieldHub::sell(const std::string& command, std::optional<std::string> from, int bottles,
                           const std::string& payment, std::optional<std::string> customer) {
  // Taken anew for each sale, so the prices and the catalogueVersion posted below come from one
  // snapshot. Without a van the argument is an explicit null.
  const json snapshot = ok("hub_snapshot", json{{"van", from ? json(*from) : json()}}.dump());
  auto session = wasm::Session::make(snapshot.at("snapshot").dump());
  EXPECT_TRUE(session) << session.error();
  if (!session) return {};
  // Three strings in braces make a JSON array, not an object: 3 bottles give
  // {"add":[kWater,"U","3"]}.
  const json view = json::parse(session->apply(json{{"add", {kWater, "U", std::to_string(bottles)}}}.dump()));
  EXPECT_FALSE(view.contains("error")) << view.dump();
  const json out = json::parse(session->checkout(true));
  EXPECT_TRUE(out.contains("checkout")) << out.dump();
  json checkout = out.at("checkout");
  // One payment covers the whole total, so nothing is left to pay: 3 bottles on account put 180.00
  // on the customer's balance.
  checkout["payments"] = json::array({json{{payment, {{"amount", checkout.at("total")}}}}});
  checkout["warehouse"] = from ? json(*from) : json();
  checkout["customer"] = customer ? json(*customer) : json();
  return call("hub_validate_sale", json{{"command", command},
                                        {"checkout", checkout},
                                        {"catalogueVersion", snapshot.at("version")}}
                                       .dump());
}

// The sheet's figure is text and goes back unchanged as the `expected` of count_van.
std::string FieldHub::van_water() {
  for (const auto& line : ok("hub_van_sheet", json{{"van", van}}.dump())) {
    if (line.at("product") == kWater) return line.at("expected");
  }
  return "0";
}

// The difference is what gets booked: 9 expected and 6 found give the movement "count -3", while
// equal figures add none. Each call takes a new command, so a second count is never a repeat of
// the first.
CloudAnswer FieldHub::count_van(const std::string& expected, int found) {
  return call("hub_count_van",
              json{{"form",
                    {{"command", next_command()},
                     {"van", van},
                     {"lines", json::array({json{{"product", kWater},
                                                 {"level", "U"},
                                                 {"count", std::to_string(found)},
                                                 {"expected", expected}}})},
                     {"note", ""}}}}
                  .dump());
}

// Reads the table itself under the books' lock, since the sheet shows only a balance. The division
// is between integers: -3000 reads as -3, and a part of a unit would be cut off.
std::vector<std::string> FieldHub::van_movements() {
  auto state = hub.slot.get();
  std::lock_guard<std::mutex> hold(state->books->lock);
  auto rows = hub::read_list(state->books->store.connection(),
                             "SELECT kind || ' ' || (qty_milli / 1000) FROM stock_movements"
                             " WHERE warehouse = ?1 AND product = ?2 ORDER BY rowid",
                             {std::string_view(van), std::string_view(kWater)},
                             [](const hub::Statement& row) -> hub::HubResult<std::string> {
                               auto cells = hub::read_columns<hub::col::Text>(row);
                               if (!cells) return tl::unexpected(hub::map_sql_error(cells.error()));
                               return std::move(*cells);
                             });
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<std::string>{};
}

// Only builds the JSON; the test seeds the relay with it. The amount is taken as given, not worked
// out from the bottles. The reception time is two hours before the start of round_ms.
json FieldHub::van_order(const std::string& id, int bottles, const std::string& collected_method,
                         const std::string& amount, std::optional<std::string> customer_id) {
  return json{{"id", id},
              {"phone", "0661 00 11 22"},
              {"customer", "Épicerie Nour"},
              {"customer_id", customer_id ? json(*customer_id) : json()},
              {"online", false},
              {"van_id", van},
              {"collected", {{"method", collected_method}, {"amount", amount}}},
              {"note", ""},
              {"lines", json::array({json{{"product", kWater}, {"level", "U"}, {"count", std::to_string(bottles)}}})},
              {"state", "pending"},
              {"received_at", "2025-12-31T22:00:00Z"}};
}

std::string FieldHub::add_limited_customer(const std::string& name, const std::string& limit) {
  return ok("hub_save_partner",
            json{{"form",
                  {{"id", nullptr}, {"kind", "customer"}, {"name", name}, {"phone", ""}, {"address", ""},
                   {"nif", ""}, {"nis", ""}, {"rc", ""}, {"ai", ""}, {"terms", "limit"}, {"limit", limit},
                   {"active", true}}}}
                .dump())
      .at("id");
}

// Call this before adding a relay switch or queueing a test's sales: the opening round would use
// them up. That round also leaves round_ms 15 s further on.
desktop::worker::Rounds& FieldHub::rounds() {
  if (!rounds_) {
    auto state = hub.slot.get();
    steps_ = desktop::worker::relay_steps(
        desktop::worker::WorkerStart{state->config, hub.data() / "sync.log", state->books, status, {}},
        std::shared_ptr<relay::Transport>(relay::make_curl_transport()));
    // Must be set before run_rounds below, which calls rounds() again and would otherwise recurse
    // without end.
    rounds_ = std::make_unique<desktop::worker::Rounds>(*steps_, status, hub.data() / "sync.log");
    state->sync_status = status;  // what hub_sync_status reads, as when set-up starts the worker
    // What the books queued before the test (the shelf, the van's load) goes first.
    run_rounds(1);
    relay.seed(nlohmann::json{{"inbox", nlohmann::json::array()}});
  }
  return *rounds_;
}

// With 50 entries queued in one lane and one sent per round, a single pause takes 50 rounds. The
// opening round that rounds() may run is not in the number answered.
int FieldHub::run_rounds(int pauses) {
  // Rounds that follow one another stop once nothing is due: a backlog of a
  // few hundred entries at most here, so that many rounds means they never would.
  constexpr int kMostRounds = 10'000;
  int rounds_run = 0;
  while (pauses > 0) {
    if (rounds_run >= kMostRounds) {
      ADD_FAILURE() << "waited for the worker's rounds to stop following one another; " << rounds_run
                    << " rounds ran and more were still due";
      break;
    }
    rounds().run(desktop::worker::RoundTime{round_ms, 0});
    ++rounds_run;
    // The clock stands still between rounds that follow one another; an entry waiting for a later
    // time becomes due only through a pause.
    if (rounds().more_due()) continue;
    round_ms += 15'000;
    --pauses;
  }
  return rounds_run;
}

}  // namespace korvane_test
