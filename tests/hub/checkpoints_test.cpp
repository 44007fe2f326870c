// The log's checkpoints off the writer: a commit past the mark wakes the
// checkpointer's thread and returns without copying the log, and when the
// thread cannot help the commits keep the log bounded themselves.
#include "hub/checkpoints.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/hub/support.hpp"
#include "tests/patience.hpp"

namespace hub {
namespace {

using korvane_test::kPatience;

class Checkpoints : public testing::FreshBooks {
 protected:
  // A transaction of about 100 pages.
  void write_pages() {
    testing::exec(conn(), "BEGIN IMMEDIATE");
    testing::exec(conn(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                          " INSERT INTO scratch SELECT randomblob(4000) FROM n");
    testing::exec(conn(), "COMMIT");
  }
  std::uintmax_t size_of(const char* name) { return std::filesystem::file_size(dir.file(name)); }
};

TEST_F(Checkpoints, TheThreadCopiesTheLogAndTheCommitDoesNot) {
  testing::exec(conn(), "CREATE TABLE scratch (b BLOB)");
  {
    WalCheckpointer checkpoints(*store);
    const auto books_before = size_of("hub.sqlite");
    for (int n = 0; n < 15; ++n) write_pages();  // about 1,500 pages: past the mark, far below the writer's
    EXPECT_EQ(checkpoints.writer_runs(), 0u);
    ASSERT_TRUE(checkpoints.wait_for_background_runs(1, kPatience))
        << "the thread ran no checkpoint in the two minutes after the mark: " << checkpoints.background_runs()
        << " by the thread, " << checkpoints.writer_runs() << " by the commits, the log at "
        << size_of("hub.sqlite-wal") << " bytes";
    // Only a checkpoint writes pages into the books file itself.
    EXPECT_GT(size_of("hub.sqlite"), books_before + 500 * 4096);
  }
  // Once it is gone, the commits checkpoint as SQLite's own rule has them.
  const auto books_before = size_of("hub.sqlite");
  for (int n = 0; n < 25; ++n) write_pages();
  EXPECT_GT(size_of("hub.sqlite"), books_before + 500 * 4096);
}

TEST_F(Checkpoints, WithoutTheThreadTheCommitsKeepTheLogBounded) {
  testing::exec(conn(), "CREATE TABLE scratch (b BLOB)");
  WalCheckpointer checkpoints(*store, dir.file("nowhere.sqlite").string());
  const std::uintmax_t page = 4096 + 24;  // a log frame: the page and its header
  std::uintmax_t largest = 0;
  for (int n = 0; n < 200; ++n) {  // about 20,000 pages
    write_pages();
    largest = std::max(largest, size_of("hub.sqlite-wal"));
  }
  EXPECT_GE(checkpoints.writer_runs(), 1u);
  EXPECT_LE(largest, 32 + (kWriterCheckpointPages + 200) * page);
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.sqlite")));
}

}  // namespace
}  // namespace hub
