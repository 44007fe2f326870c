// Copies of the open books: never over an existing name, whole and
// consistent whatever other connections do, and never at the cost of the
// locks the books' own connection holds.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "hub/backup.hpp"
#include "hub/settings.hpp"
#include "hub/store.hpp"
#include "tests/hub/outside_reader.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using BackupTest = testing::FreshBooks;
using Copy = HubResult<void> (*)(Store&, const std::filesystem::path&);

TEST_F(BackupTest, BackupNeverOverwrites) {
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
// copies page by page when another connection holds the log, as the copy on
// request always does over a connection of its own beside the books' (whose
// open write it leaves out); every way the copy is whole, checks clean and
// opens in the rollback journal mode.
TEST_F(BackupTest, CopyAloneIsWholeBesideAReaderOrNot) {
  ASSERT_TRUE(save_setting(*store, "company", "Sarl Korvane"));
  const std::filesystem::path books = sqlite3_db_filename(store->connection().handle(), "main");
  enum class Beside { nobody, reader, writer };
  struct Case {
    const char* file;
    Copy copy;
    Beside beside;        // reader: another connection reads an older state meanwhile; writer: the
                          // books' connection holds an open write while a second connection copies
    const char* company;  // what the copy holds
  };
  const Case cases[] = {{"alone.sqlite", backup_alone_into, Beside::nobody, "Sarl Korvane"},
                        {"beside.sqlite", backup_alone_into, Beside::reader, "Sarl Korvane Ouest"},
                        {"online.sqlite", backup_into, Beside::writer, "Sarl Korvane Ouest"}};
  for (const Case& c : cases) {
    std::optional<Connection> reader;
    if (c.beside == Beside::reader) {
      reader = testing::raw_open(books);
      testing::exec(*reader, "BEGIN");
      testing::text_of(*reader, "SELECT value FROM settings WHERE key = 'company'");
      ASSERT_TRUE(save_setting(*store, "company", c.company));
    }
    const auto copy = dir.file(c.file);
    if (c.beside == Beside::writer) {
      auto second = open_store(books);
      ASSERT_TRUE(second) << debug_text(second.error());
      testing::exec(conn(), "BEGIN IMMEDIATE; UPDATE settings SET value = 'not yet' WHERE key = 'company';");
      ASSERT_TRUE(c.copy(*second, copy)) << c.file;
      testing::exec(conn(), "ROLLBACK");
    } else {
      ASSERT_TRUE(c.copy(*store, copy)) << c.file;
    }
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

// After a copy, another program that reads the books and closes them (the
// sqlite3 shell, a database browser) finds them in use, as they are: it
// leaves their log in place, and what the books' connection commits next is
// in the books for the next reader. A copy that opened the file a second time
// and closed it would have dropped the connection's locks with it.
TEST_F(BackupTest, TheBooksKeepTheirLocksThroughACopy) {
  const std::filesystem::path books = dir.file("hub.sqlite");
  const std::string company = "SELECT value FROM settings WHERE key = 'company'";
  ASSERT_TRUE(save_setting(*store, "company", "Sarl Korvane"));
  const std::pair<const char*, Copy> ways[] = {{"alone", backup_alone_into}, {"online", backup_into}};
  for (const auto& [way, copy] : ways) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(copy(*store, dir.file(std::string(way) + ".sqlite")));
    EXPECT_TRUE(korvane_test::read_outside(books, company).has_value());
    EXPECT_TRUE(std::filesystem::exists(dir.file("hub.sqlite-wal"))) << "another program's close took the log away";
    ASSERT_TRUE(save_setting(*store, "company", way));
    EXPECT_EQ(korvane_test::read_outside(books, company), std::optional<std::string>(way));
  }
}

}  // namespace
}  // namespace hub
