// Copies of the open books: never over an existing name, whole and
// consistent whatever other connections do, and never at the cost of the
// locks the books' own connection holds.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "hub/backup.hpp"
#include "hub/settings.hpp"
#include "hub/store.hpp"
#include "tests/hub/outside_reader.hpp"
#include "tests/hub/support.hpp"

namespace hub {

void PrintTo(CopyWay way, std::ostream* out) { *out << (way == CopyWay::file ? "file" : "pages"); }

namespace {

using BackupTest = testing::FreshBooks;
using Copy = HubResult<CopyWay> (*)(Store&, const std::filesystem::path&);

// Runs `write` once, on another connection, when the books' own connection
// next starts "BEGIN IMMEDIATE": a writer that comes in after the copy alone
// emptied the log and before it holds the lock.
class WriterBeforeTheLock {
 public:
  WriterBeforeTheLock(Connection& books, std::filesystem::path file, std::string write)
      : books_(books), file_(std::move(file)), write_(std::move(write)) {
    sqlite3_trace_v2(books_.handle(), SQLITE_TRACE_STMT, &WriterBeforeTheLock::on_statement, this);
  }
  ~WriterBeforeTheLock() { sqlite3_trace_v2(books_.handle(), 0, nullptr, nullptr); }
  WriterBeforeTheLock(const WriterBeforeTheLock&) = delete;
  WriterBeforeTheLock& operator=(const WriterBeforeTheLock&) = delete;

  bool wrote() const { return wrote_; }

 private:
  static int on_statement(unsigned, void* self, void*, void* sql) {
    auto& me = *static_cast<WriterBeforeTheLock*>(self);
    if (me.wrote_ || std::string_view(static_cast<const char*>(sql)) != "BEGIN IMMEDIATE") return 0;
    me.wrote_ = true;
    Connection other = testing::raw_open(me.file_);
    testing::exec(other, me.write_.c_str());
    return 0;
  }

  Connection& books_;
  std::filesystem::path file_;
  std::string write_;
  bool wrote_ = false;
};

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

// The start-up copy takes the file itself when nobody else uses the books,
// and copies page by page when another connection holds the log or writes
// between the log's emptying and the lock, as the copy on request always
// does over a connection of its own beside the books' (whose open write it
// leaves out); every way the copy is whole, checks clean, holds the last
// write committed and opens in the rollback journal mode.
TEST_F(BackupTest, CopyAloneIsWholeBesideAReaderOrNot) {
  ASSERT_TRUE(save_setting(*store, "company", "Sarl Korvane"));
  const std::filesystem::path books = sqlite3_db_filename(store->connection().handle(), "main");
  enum class Beside { nobody, reader, late_writer, writer };
  struct Case {
    const char* file;
    Copy copy;
    Beside beside;        // reader: another connection reads an older state meanwhile; late_writer: another
                          // connection commits just before the copy takes the lock; writer: the books'
                          // connection holds an open write while a second connection copies
    const char* company;  // what the copy holds
    CopyWay way;          // how it was made
  };
  const Case cases[] = {
      {"alone.sqlite", backup_alone_into, Beside::nobody, "Sarl Korvane", CopyWay::file},
      {"beside.sqlite", backup_alone_into, Beside::reader, "Sarl Korvane Ouest", CopyWay::pages},
      {"late.sqlite", backup_alone_into, Beside::late_writer, "Sarl Korvane Est", CopyWay::pages},
      {"online.sqlite", backup_into, Beside::writer, "Sarl Korvane Est", CopyWay::pages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<Connection> reader;
    if (c.beside == Beside::reader) {
      reader = testing::raw_open(books);
      testing::exec(*reader, "BEGIN");
      testing::text_of(*reader, "SELECT value FROM settings WHERE key = 'company'");
      ASSERT_TRUE(save_setting(*store, "company", c.company));
    }
    const auto copy = dir.file(c.file);
    HubResult<CopyWay> made = tl::unexpected(HubError::conflict());
    if (c.beside == Beside::writer) {
      auto second = open_store(books);
      ASSERT_TRUE(second) << debug_text(second.error());
      testing::exec(conn(), "BEGIN IMMEDIATE; UPDATE settings SET value = 'not yet' WHERE key = 'company';");
      made = c.copy(*second, copy);
      testing::exec(conn(), "ROLLBACK");
    } else if (c.beside == Beside::late_writer) {
      WriterBeforeTheLock late(conn(), books,
                               std::string("UPDATE settings SET value = '") + c.company + "' WHERE key = 'company'");
      made = c.copy(*store, copy);
      EXPECT_TRUE(late.wrote());
    } else {
      made = c.copy(*store, copy);
    }
    ASSERT_TRUE(made) << debug_text(made.error());
    EXPECT_EQ(*made, c.way);
    if (reader) testing::exec(*reader, "COMMIT");
    EXPECT_EQ(testing::file_bytes(copy).substr(18, 2), std::string("\x01\x01", 2));
    Connection backup = testing::raw_open(copy);
    EXPECT_EQ(testing::text_of(backup, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(testing::text_of(backup, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(testing::text_of(backup, "SELECT value FROM settings WHERE key = 'company'"), c.company);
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
