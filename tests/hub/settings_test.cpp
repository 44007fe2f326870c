// Settings, the hub clock and the backup copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hub/settings.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using SettingsTest = testing::FreshBooks;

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
  const Step steps[] = {{1000, 1000, 1000}, {500, 1000, 1000}, {2000, 2000, 2000}, {-5, 2000, 2000}, {2001, 2001, 2001}};
  for (const auto& s : steps) {
    auto high = advance_clock(*store, s.now);
    ASSERT_TRUE(high) << high.error();
    EXPECT_EQ(*high, s.answer) << "now " << s.now;
    EXPECT_EQ(testing::int_of(store->connection(), "SELECT high_ms FROM hub_clock WHERE id = 1"), s.stored);
  }
}

TEST_F(SettingsTest, BackupNeverOverwrites) {
  ASSERT_TRUE(save_setting(*store, "company", "Sarl Korvane"));
  const auto copy = dir.file("copy.sqlite");
  ASSERT_TRUE(backup_into(*store, copy));
  Connection backup = testing::raw_open(copy);
  EXPECT_EQ(testing::text_of(backup, "SELECT value FROM settings WHERE key = 'company'"), "Sarl Korvane");

  const auto existing = dir.file("existing.bin");
  { std::ofstream(existing) << "keep me"; }
  EXPECT_EQ(backup_into(*store, existing).error(), HubError::conflict());
  EXPECT_EQ(testing::file_bytes(existing), "keep me");
  EXPECT_EQ(backup_into(*store, dir.path()).error(), HubError::conflict());
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("link"));
  EXPECT_EQ(backup_into(*store, dir.file("link")).error(), HubError::conflict());
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

  EXPECT_EQ(backup_into(*store, dir.file("bad\xff.sqlite")).error(), HubError(HubErrorKind::Corrupt));
  auto missing_folder = backup_into(*store, dir.file("no/such/folder.sqlite"));
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().kind(), HubErrorKind::Sqlite);
}

}  // namespace
}  // namespace hub
