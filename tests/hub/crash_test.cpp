// A writer killed at random moments never leaves the books corrupt, and
// every transaction it saw committed is still there after the reopen.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hub/store.hpp"
#include "tests/hub/support.hpp"
#include "tests/random_seed.hpp"

namespace {

// The child: small immediate transactions forever, each one's number written
// to `report` once its commit has returned.
[[noreturn]] void writer(const std::filesystem::path& path, int report, std::int64_t next) {
  auto store = hub::open_store(path);
  if (!store) _exit(2);
  for (;; ++next) {
    auto tx = hub::begin_immediate(*store);
    if (!tx) _exit(3);
    auto insert = store->prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)");
    if (!insert || !insert->bind(1, std::string_view("seq-" + std::to_string(next))) ||
        !insert->bind(2, std::string_view(std::to_string(next))) || !insert->run()) {
      _exit(4);
    }
    insert = {};
    if (!hub::commit(std::move(*tx))) _exit(5);
    if (write(report, &next, sizeof next) != static_cast<ssize_t>(sizeof next)) _exit(6);
  }
}

}  // namespace

TEST(Crash, KilledWriterLosesNothingCommitted) {
  const auto seed = korvane_test::random_seed();
  std::mt19937 random(seed);

  hub::testing::TempDir dir;
  const auto path = dir.file("hub.sqlite");
  { ASSERT_TRUE(hub::open_store(path)); }

  std::int64_t seen = 0;  // the highest number the writer reported committed
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      writer(path, fds[1], seen + 1);
    }
    close(fds[1]);
    // The kill comes after the first commit of the round, so a slow machine
    // still sees writes cut at random points rather than none at all.
    std::int64_t first = 0;
    if (read(fds[0], &first, sizeof first) == static_cast<ssize_t>(sizeof first)) seen = first;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status) << ", seed " << seed;
    std::int64_t number = 0;
    while (read(fds[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) seen = number;
    close(fds[0]);

    auto store = hub::open_store(path);
    ASSERT_TRUE(store) << store.error() << ", seed " << seed;
    auto& conn = store->connection();
    EXPECT_EQ(hub::testing::text_of(conn, "PRAGMA integrity_check"), "ok") << "seed " << seed;
    // Numbers run 1..n without a gap, and n covers everything reported.
    const std::int64_t count = hub::testing::int_of(conn, "SELECT count(*) FROM settings WHERE key LIKE 'seq-%'");
    const std::int64_t top = hub::testing::int_of(conn, "SELECT COALESCE(max(CAST(value AS INTEGER)), 0) FROM settings");
    EXPECT_EQ(count, top) << "seed " << seed;
    EXPECT_GE(top, seen) << "round " << round << ", seed " << seed;
    seen = top;
  }
  EXPECT_GT(seen, 0) << "the writer never committed; seed " << seed;
}
