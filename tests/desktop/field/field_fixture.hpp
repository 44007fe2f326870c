#pragma once
// The cloud hub of the field's tests: the counter's shelf (water at 50.00,
// 100 bottles), the drawer open, a van of its own loaded with 10 bottles
// ("Camion 9"), and helpers
// that sell through the counter session as the page does, count the van,
// seed the relay's van orders and run the worker's rounds by hand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/worker/worker.hpp"
#include "tests/desktop/cloud/cloud_fixture.hpp"

namespace korvane_test {

inline constexpr const char* kWater = "019b0000-0000-7000-8000-0000000000a1";

class FieldHub : public CloudHub {
 public:
  FieldHub();

  // A sale of `bottles` of water, as the page posts it: priced by the
  // counter session from the snapshot of `from` (the van, or the counter's
  // own warehouse when none), paid with `payment` ("cash" or "on_account")
  // by `customer` when given. The whole answer of hub_validate_sale.
  CloudAnswer sell(const std::string& command, std::optional<std::string> from, int bottles,
                   const std::string& payment = "cash", std::optional<std::string> customer = std::nullopt);
  // A fresh command id for a counter sale.
  std::string next_command();

  // The van's stock of water as its sheet shows it ("0" when none).
  std::string van_water();
  // Counts the van's water; the answer of hub_count_van.
  CloudAnswer count_van(const std::string& expected, int found);
  // The quantities of the water's movements in the van, in book order.
  std::vector<std::string> van_movements();

  // A van-sale order of `bottles` of water, pending at the relay.
  nlohmann::json van_order(const std::string& id, int bottles, const std::string& collected_method,
                           const std::string& amount, std::optional<std::string> customer_id = std::nullopt);

  // A customer whose terms are a limit of `limit`.
  std::string add_limited_customer(const std::string& name, const std::string& limit);

  // The worker's rounds over the relay, run by hand; the books' outbox goes
  // through them as the program's worker sends it. The first call sends what
  // the books queued before (the shelf, the van's load) and empties the
  // relay's inbox.
  desktop::worker::Rounds& rounds();
  // Runs rounds as the worker's loop does, a pause only after a round that
  // leaves nothing due, until `pauses` pauses; each pause moves the clock 15 s.
  // Answers the number of rounds.
  int run_rounds(int pauses);
  std::int64_t round_ms = 1'767'225'600'000;  // the clock the rounds read
  std::shared_ptr<desktop::SharedSyncStatus> status = std::make_shared<desktop::SharedSyncStatus>();

  std::string van;  // the van's warehouse id
  std::string counter_warehouse;

 private:
  int commands_ = 0;
  std::shared_ptr<desktop::worker::RoundSteps> steps_;
  std::unique_ptr<desktop::worker::Rounds> rounds_;
};

}  // namespace korvane_test
