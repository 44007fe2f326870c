// The counter opened on the hub's snapshot answer: the session a snapshot
// alone makes, the other members handed back, the same refusal words.
#include "domain/counter_sale/answer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../counter_sale/fixture.hpp"

namespace fx = counter_fixture;

namespace {

// Splices the snapshot in byte for byte between two other members, so it may be any text, even a
// refused one. The escaped quotes, the Arabic and the uneven spaces around version test how those
// members come back.
std::string answer_with(const std::string& snapshot) {
  return R"({"demo":true,"names":{"p":["Eau \"plate\"","مياه"]},"snapshot":)" + snapshot + R"(, "version" : 3 })";
}

// Folds success and refusal into one string, so a table can hold "ok" beside the refusal words.
std::string word_of(const std::string& answer) {
  auto opened = wasm::open_answer(answer);
  return opened ? "ok" : opened.error();
}

}  // namespace

TEST(OpenAnswer, SessionOfTheSnapshotAndTheOtherMembersAsSent) {
  auto opened = wasm::open_answer(answer_with(fx::snapshot_text()));
  ASSERT_TRUE(opened) << opened.error();
  // The snapshot goes together with its comma. The spaces before "version", before its colon and
  // before the closing brace are gone, while the one after the colon stays, as do the escapes.
  EXPECT_EQ(opened->others, R"({"demo":true,"names":{"p":["Eau \"plate\"","مياه"]},"version": 3})");
  auto alone = wasm::Session::make(fx::snapshot_text());
  ASSERT_TRUE(alone);
  // Both sessions get the same events in the same order, so the checkouts below compare states
  // reached by the same path.
  for (const char* event : {R"({"scan":"111"})", R"({"scan":"112"})", R"({"set_count":[0,"4"]})"}) {
    EXPECT_EQ(opened->session.apply(event), alone->apply(event)) << event;
  }
  EXPECT_EQ(opened->session.checkout(false), alone->checkout(false));
  EXPECT_EQ(opened->tiles, wasm::tiles_json(*wasm::read_snapshot(fx::snapshot_text())));
}

TEST(OpenAnswer, RefusesWithTheSnapshotsWords) {
  std::string snapshot = fx::snapshot_text();
  // The pattern is 12 characters long, so only the exponent's digit changes. It must occur in the
  // fixture: replace throws when find returns npos.
  const std::string bad_currency = [&] {
    std::string s = snapshot;
    s.replace(s.find(R"("exponent":2)"), 12, R"("exponent":4)");
    return s;
  }();
  // A repeated snapshot member cannot hide a bad one: {} before a good one gives "snapshot", and a
  // good one before a bad currency gives "currency". Faults outside the snapshot, such as [1,] or
  // a trailing x, also answer "snapshot".
  const struct {
    std::string answer;
    const char* word;
  } cases[] = {
      {answer_with(snapshot), "ok"},
      {answer_with(bad_currency), "currency"},
      {answer_with("{}"), "snapshot"},
      {R"({"snapshot":{},"snapshot":)" + snapshot + "}", "snapshot"},
      {R"({"snapshot":)" + snapshot + R"(,"snapshot":)" + bad_currency + "}", "currency"},
      {R"({"demo":true})", "snapshot"},
      {"[" + snapshot + "]", "snapshot"},
      {snapshot, "snapshot"},
      {answer_with(snapshot) + " x", "snapshot"},
      {R"({"names":[1,],"snapshot":)" + snapshot + "}", "snapshot"},
  };
  for (const auto& c : cases) EXPECT_EQ(word_of(c.answer), c.word) << c.answer.substr(0, 80);
}

TEST(Tiles, OnePerLevelWithABarcodeInListOrder) {
  // Water: piece and carton barcodes, 10 on hand; flour by the kg; a third
  // product sharing barcode 333 is out (no stock).
  const std::string text = fx::snapshot_text();
  auto dto = wasm::read_snapshot(text);
  ASSERT_TRUE(dto);
  dto->on_hand.push_back({fx::kWater, "0.000"});  // the last pair counts
  const std::string tiles = wasm::tiles_json(*dto);
  // Cuts the list where the next product starts. The added 0.000 overrides water's 10 on hand, so
  // both its tiles end in 1, like the product without stock below.
  EXPECT_EQ(tiles.substr(0, tiles.find(R"(,"0190a000-0000-7000-8000-000000000002")")),
            R"(["0190a000-0000-7000-8000-000000000001","piece","111","50.00",1,)"
            R"("0190a000-0000-7000-8000-000000000001","carton","112","500.00",1)");
  EXPECT_NE(tiles.find(R"("0190a000-0000-7000-8000-000000000006","piece","666",null,1])"), std::string::npos) << tiles;
}
