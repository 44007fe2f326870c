#pragma once
// One demo counter sale, made the way the counter makes it: the counter
// session prices the scanned basket from the counter snapshot, and the sale
// body posts the checkout, so numbers, taxes and stock come out as at the
// counter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/demo/data.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop::demo {

struct DemoSale {
  std::vector<BasketLine> lines;
  std::int64_t at_secs = 0;             // the sale's moment, Unix seconds
  std::int64_t now_secs = 0;            // the clock the sale body checks the moment against
  bool transfer = false;                // paid by transfer; otherwise cash
  std::optional<std::string> customer;  // set: the whole total goes on this customer's account
  std::string command;                  // fresh version-7 id the sale is posted under
};

// True when posted; false when the session gives no checkout or the sale body
// refuses the customer's credit ("credit_limit"). Any other refusal is the
// error text: "scan <barcode>: <answer>", "count <barcode>: <answer>",
// "total", the snapshot's, the session's, the reader's or the sale body's.
// Nothing is written before the post.
tl::expected<bool, std::string> checkout(hub::Store& books, const HubConfig& settings, const DemoSale& sale);

}  // namespace desktop::demo
