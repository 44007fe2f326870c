// Queue ids of outbox entry ids, and the stored state texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/kernel/ids.hpp"
#include "hub/outbox.hpp"

namespace hub {
namespace {

using korvane::sync::ItemState;

// A version 7 UUID in lower case, whose first 13 characters, "01890a5d-ac96", hold its 48-bit
// time. The expected hashed ids below start with the same characters, so changing this value means
// working out those vectors again.
constexpr const char* kU = "01890a5d-ac96-774b-bcce-b302099a8057";
constexpr const char* kV = "0190b2c3-d4e5-7f60-9abc-def012345678";

// Turns a refused id into "none", so that accepted and refused ids share one table and are
// compared as text.
std::string queue_id_text(const std::string& id) {
  auto q = outbox_queue_id(id);
  return q ? kernel::uuid_text(*q) : "none";
}

// The "command:" prefix gives back its UUID unchanged, while other prefixes, even an empty one,
// give a hashed id that keeps the time of the UUID in the text. "cheque:x:y" holds no UUID and
// gets a zero time. The two receipts of kV differ just in their last number, 3 or 4, and must get
// different ids. Text without a colon, or with a malformed UUID after "command:", gives none.
TEST(OutboxQueueId, Vectors) {
  const std::string u = kU;
  const std::string v = kV;
  struct Case {
    std::string id;
    std::string expected;  // uuid text of the queue id, or "none"
  };
  // Hashed ids computed independently (FNV-1a 64 of the whole text, step 5 layout).
  const Case cases[] = {
      {"command:" + u, u},
      {"movement:" + u, "01890a5d-ac96-712a-802a-80bfefa8da54"},
      {"transfer:" + u, "01890a5d-ac96-7f09-9709-970303902832"},
      {":" + u, "01890a5d-ac96-71a3-97a3-9755e3320cdb"},
      {"opening-12:" + u, "01890a5d-ac96-701e-b01e-b0bd969e98a3"},
      // Cheque moves: "cheque:" + cheque key + ":" + seq, the key holding ":" itself.
      {"cheque:sale:" + u + ":2:14", "01890a5d-ac96-787d-bf7d-ffa9a7d55df8"},
      {"cheque:receipt:" + v + ":3", "0190b2c3-d4e5-7a86-9986-59346d60fe8e"},
      {"cheque:receipt:" + v + ":4", "0190b2c3-d4e5-7a86-9c86-5c346d6103a7"},
      {"cheque:x:y", "00000000-0000-73e9-80e9-c0600f8d9631"},
      {"command:01890a5d-ac96-474b-bcce-b302099a8057", "none"},  // version 4
      {"command:01890A5D-AC96-774B-BCCE-B302099A8057", "none"},  // upper case
      {"command:01890a5d-ac96-774b-7cce-b302099a8057", "none"},  // variant bits
      {u, "none"},
      {"command:" + u + "x", "none"},
      {"command:", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue_id_text(c.id), c.expected) << c.id;
    // Both functions must agree on refused ids too, so the results are compared as they are, not
    // as text.
    EXPECT_EQ(outbox_queue_id_of(c.id), outbox_queue_id(c.id)) << c.id;
  }
}

TEST(OutboxQueueId, HashedIdsAreVersion7AndKeepTheTime) {
  for (const std::string& id : {"expense:" + std::string(kU), "cheque:sale:" + std::string(kU) + ":1:9"}) {
    auto q = outbox_queue_id(id);
    // Stops the test before the lines below dereference an empty result.
    ASSERT_TRUE(q) << id;
    EXPECT_TRUE(kernel::is_uuid7(*q)) << id;
    EXPECT_EQ(kernel::uuid_text(*q).substr(0, 13), std::string(kU).substr(0, 13)) << id;
  }
}

TEST(OutboxState, TextsReadBackOrFail) {
  struct Case {
    const char* text;
    std::optional<StoredState> expected;
  };
  // The code after "rejected:" must fit 0 to 65535. 65536 fails instead of wrapping to 0, and
  // 70000 instead of wrapping to 4464. A leading plus is accepted, but a minus, a space, trailing
  // letters or no digits are not. State names are case-sensitive.
  const Case cases[] = {
      {"pending", StoredState{ItemState::Pending, 0}},
      {"in_flight", StoredState{ItemState::InFlight, 0}},
      {"acked", StoredState{ItemState::Acked, 0}},
      {"resolved", StoredState{ItemState::Resolved, 0}},
      {"rejected:409", StoredState{ItemState::Rejected, 409}},
      {"rejected:+42", StoredState{ItemState::Rejected, 42}},
      {"rejected:0", StoredState{ItemState::Rejected, 0}},
      {"rejected:65535", StoredState{ItemState::Rejected, 65535}},
      {"rejected:", std::nullopt},
      {"rejected:+", std::nullopt},
      {"rejected:-1", std::nullopt},
      {"rejected:65536", std::nullopt},
      {"rejected:70000", std::nullopt},
      {"rejected:4x", std::nullopt},
      {"rejected: 4", std::nullopt},
      {"Pending", std::nullopt},
      {"", std::nullopt},
      {"rejected", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_outbox_state(c.text), c.expected) << c.text;

  EXPECT_EQ(outbox_state_text(ItemState::Rejected, 503), "rejected:503");
  // The code 7 is dropped, because an in-flight entry is written without one.
  EXPECT_EQ(outbox_state_text(ItemState::InFlight, 7), "in_flight");
}

}  // namespace
}  // namespace hub
