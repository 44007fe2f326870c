// Settings, the hub clock and the backup copy.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>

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

// The start-up copy takes the file itself when nobody else uses the books and
// copies as VACUUM INTO does when another connection holds the log; either
// way the copy is whole, checks clean and opens in the rollback journal mode.
TEST_F(SettingsTest, CopyAloneIsWholeBesideAReaderOrNot) {
  ASSERT_TRUE(save_setting(*store, "company", "Sarl Korvane"));
  const std::filesystem::path books = sqlite3_db_filename(store->connection().handle(), "main");
  struct Case {
    const char* file;
    bool reader;  // another connection reads an older state meanwhile
    const char* company;
  };
  for (const Case c : {Case{"alone.sqlite", false, "Sarl Korvane"}, Case{"beside.sqlite", true, "Sarl Korvane Ouest"}}) {
    std::optional<Connection> reader;
    if (c.reader) {
      reader = testing::raw_open(books);
      testing::exec(*reader, "BEGIN");
      testing::text_of(*reader, "SELECT value FROM settings WHERE key = 'company'");
      ASSERT_TRUE(save_setting(*store, "company", c.company));
    }
    const auto copy = dir.file(c.file);
    ASSERT_TRUE(backup_alone_into(*store, copy)) << c.file;
    if (reader) testing::exec(*reader, "COMMIT");
    EXPECT_EQ(testing::file_bytes(copy).substr(18, 2), std::string("\x01\x01", 2)) << c.file;
    Connection backup = testing::raw_open(copy);
    EXPECT_EQ(testing::text_of(backup, "PRAGMA quick_check"), "ok") << c.file;
    EXPECT_EQ(testing::text_of(backup, "PRAGMA journal_mode"), "delete") << c.file;
    EXPECT_EQ(testing::text_of(backup, "SELECT value FROM settings WHERE key = 'company'"), c.company) << c.file;
  }
  EXPECT_EQ(backup_alone_into(*store, dir.file("alone.sqlite")).error(), HubError::conflict());
  // The books' own connection goes on writing, with its wait for a busy file back.
  ASSERT_TRUE(save_setting(*store, "company", "b"));
  EXPECT_EQ(testing::text_of(conn(), "SELECT value FROM settings WHERE key = 'company'"), "b");
}

}  // namespace
}  // namespace hub
