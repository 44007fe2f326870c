// Settings and the hub clock.
#include <gtest/gtest.h>

#include "hub/settings.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using SettingsTest = testing::FreshBooks;

// An empty key and an empty value are both stored as they are, and a saved empty value reads back
// as "", distinct from the nullopt of a key never saved.
TEST_F(SettingsTest, SavedValueReplacesTheEarlierOne) {
  EXPECT_EQ(setting(*store, "company").value(), std::nullopt);
  ASSERT_TRUE(save_setting(*store, "company", "a"));
  ASSERT_TRUE(save_setting(*store, "company", "b"));
  ASSERT_TRUE(save_setting(*store, "", ""));
  EXPECT_EQ(setting(*store, "company").value(), "b");
  EXPECT_EQ(setting(*store, "").value(), "");
  EXPECT_EQ(testing::int_of(store->connection(), "SELECT count(*) FROM settings WHERE key = 'company'"), 1);
}

TEST_F(SettingsTest, ClockNeverGoesBack) {
  struct Step {
    std::int64_t now, answer, stored;
  };
  // Each step builds on the mark left by the one before. After 1000, a reading of 500 is answered
  // with 1000 and leaves the mark alone; 2000 raises it, and -5 does not lower it.
  const Step steps[] = {{1000, 1000, 1000}, {500, 1000, 1000}, {2000, 2000, 2000}, {-5, 2000, 2000}, {2001, 2001, 2001}};
  for (const auto& s : steps) {
    auto high = advance_clock(*store, s.now);
    ASSERT_TRUE(high) << high.error();
    EXPECT_EQ(*high, s.answer) << "now " << s.now;
    EXPECT_EQ(testing::int_of(store->connection(), "SELECT high_ms FROM hub_clock WHERE id = 1"), s.stored);
  }
}

}  // namespace
}  // namespace hub
