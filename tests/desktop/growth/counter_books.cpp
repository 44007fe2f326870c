/*
 * Prepares books with an owner, an open drawer and water in stock, then posts sales whose checkout
 * is written out by hand at fixed prices, without a counter session. SetUp comes first, as sale()
 * sends the catalogue version it keeps. The command a sale returns leads to its document, and the
 * raw SQLite handles let a test query the books directly.
 */
#include "tests/desktop/growth/counter_books.hpp"

#include <nlohmann/json.hpp>

#include "desktop/commands/common.hpp"
#include "desktop/startup/state.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {

void CounterBooks::SetUp() {
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(run_seed(hub, "counter_shelf"));
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  ASSERT_TRUE(hub.call("hub_open_drawer", R"({"sessionId":")" + fresh_id() + R"(","float":"5000,00"})").ok);
  // Water enough for the history: a sale is held to the stock.
  call("hub_post_purchase", R"({"form":{"command":")" + fresh_id() +
                                R"(","supplier":"019b0000-0000-7000-8000-0000000000d1","number":"FA 1","date":)"
                                R"("2026-01-01","total":"10000","lines":[{"product":")" + std::string(kWater) +
                                R"(","level":"U","count":"1000","price":"10"}]}})");
  // Read last, after the purchase; later sales send this number and nothing here refreshes it.
  version = nlohmann::json::parse(call("hub_snapshot", R"({"van":null})"))["version"];
}

std::string CounterBooks::fresh_id() {
  return nlohmann::json::parse(call("new_command_id", "{}")).get<std::string>();
}

// A refusal fails the test but does not stop it: the caller still gets the text.
std::string CounterBooks::call(const std::string& name, const std::string& args) {
  const Answer answer = hub.call(name, args);
  EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
  return answer.text;
}

// Amounts are in hundredths: for 3 bottles the net is 150.00, the tax 30.00 and the total 180.00.
std::string CounterBooks::sale(int count, const std::string& customer, std::string payment) {
  const std::string command = fresh_id();
  const auto money = [](int minor) {
    return std::to_string(minor / 100) + "." + (minor % 100 < 10 ? "0" : "") + std::to_string(minor % 100);
  };
  const std::string total = money(6000 * count);
  // The payment must hold a '$' where the total goes; without one, replace throws. Only the first
  // is filled in.
  payment.replace(payment.find('$'), 1, total);
  const std::string checkout =
      R"({"lines":[[")" + std::string(kWater) + R"(",")" + std::to_string(count) + R"("]],"total":")" + total +
      R"(","currency":"DZD","customer":)" + (customer.empty() ? "null" : "\"" + customer + "\"") +
      R"(,"payments":[)" + payment + R"(],"priced":[{"product":")" + kWater + R"(","level":"U","count":")" +
      std::to_string(count) + R"(","unit":"50.00","net":")" + money(5000 * count) +
      R"(","vat":"std"}],"taxes":[{"code":"std","bps":2000,"base":")" + money(5000 * count) + R"(","tax":")" +
      money(1000 * count) + R"("}]})";
  call("hub_validate_sale", R"({"command":")" + command + R"(","checkout":)" + checkout +
                                R"(,"atUnixSecs":1767225600,"catalogueVersion":)" + std::to_string(version) + "}");
  return command;
}

// Worked out from the command's bytes without asking the hub, so the command must be a well-formed
// id, such as sale() returns.
std::string CounterBooks::document_of(const std::string& command) {
  return desktop::derived_id(kernel::ids::ProductId::parse(command)->bytes(), 0);
}

// The store keeps the handle, so a caller must not close it. No lock is taken here.
sqlite3* CounterBooks::books() { return hub.slot.get()->books->store.connection().handle(); }

// Null when the books have no reader, so check before use.
sqlite3* CounterBooks::reader() {
  auto& reader = hub.slot.get()->books->reader;
  return reader ? reader->connection().handle() : nullptr;
}

}  // namespace korvane_test
