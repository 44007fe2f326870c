// korvane-serve started again on the books a running copy holds: it prints
// the running door's address, or ends non-zero saying where the page is.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "shell/platform/instance.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

TEST(SecondInstance, PrintsTheRunningDoorsAddress) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  Serve first(env);
  expect_running(first);
  Serve second(env, std::nullopt, true);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.address(), first.address());
  const json session = call(second, "hub_session");
  EXPECT_TRUE(session.is_object() && session.value("ok", false)) << "the printed address: " << session.dump();
  EXPECT_NE(second.errors().find("Korvane is already running on this data folder"), std::string::npos);
}

// The books held by a copy that has no page to tell (a window), or that
// does not answer the hand-over at all: the later launch prints no
// address, says where to look, and ends with 1.
TEST(SecondInstance, EndsNonZeroWhenTheRunningCopyToldNoPage) {
  struct Row {
    const char* what;
    bool answers;
    const char* said;
  };
  const Row rows[] = {
      {"a window", true, "Korvane is already running on this data folder, in its window"},
      {"a copy that does not answer", false, "did not answer within 10 s: its page's address is the one it printed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir tmp;
    const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    auto held = shell::InstanceGuard::acquire(folder);
    ASSERT_TRUE(held && held->primary());
    std::atomic<bool> stop{false};
    std::thread window([&] {
      while (row.answers && !stop) {
        pollfd p{held->listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) held->take_handover(nullptr);
      }
    });
    Serve second(data_env(tmp.path / "share", tmp.path / "home"), std::nullopt, true);
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.address(), "");
    EXPECT_NE(second.errors().find(row.said), std::string::npos);
    stop = true;
    window.join();
  }
}

}  // namespace
}  // namespace korvane_test
