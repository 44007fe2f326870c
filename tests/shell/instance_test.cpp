#include "shell/platform/instance.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "korvane-inst-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
  // A data folder inside, made as the program makes it.
  fs::path folder(const fs::path& name) const {
    fs::create_directories(path / name);
    return path / name;
  }
};

// The running copy's loop: take hand-overs until told to stop.
// `address`: the page's, when the running copy serves one.
struct Running {
  shell::InstanceGuard& guard;
  std::string address;
  std::atomic<int> focused{0};
  std::atomic<bool> stop{false};
  std::thread loop;
  explicit Running(shell::InstanceGuard& g, std::string page = {}) : guard(g), address(std::move(page)) {
    loop = std::thread([this] {
      while (!stop) {
        pollfd p{guard.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) guard.take_handover([this] { ++focused; }, address);
      }
    });
  }
  ~Running() {
    stop = true;
    loop.join();
  }
};

// Brought forward each time, and the page's address told when the running
// copy serves one.
TEST(InstanceGuard, SecondLaunchHandsOverToTheFirst) {
  for (const std::string& page : {std::string(), "http://127.0.0.1:8080/#token=" + std::string(64, 'a')}) {
    TempDir tmp;
    auto first = shell::InstanceGuard::acquire(tmp.folder("data"));
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->primary());
    Running running(*first, page);
    for (int launch = 1; launch <= 2; ++launch) {
      auto second = shell::InstanceGuard::acquire(tmp.path / "data");
      ASSERT_TRUE(second.has_value());
      EXPECT_FALSE(second->primary());
      EXPECT_EQ(second->hand_over(5s), std::optional<std::string>(page));
      EXPECT_EQ(running.focused, launch);
    }
  }
}

TEST(InstanceGuard, OtherDataFolderIsAnotherInstance) {
  TempDir tmp;
  auto a = shell::InstanceGuard::acquire(tmp.folder("data-a"));
  auto b = shell::InstanceGuard::acquire(tmp.folder("data-b"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->primary());
  EXPECT_TRUE(b->primary());
}

// A running copy whose loop is busy: the second launch gives up at its limit.
TEST(InstanceGuard, HandOverGivesUpAtItsLimit) {
  TempDir tmp;
  auto first = shell::InstanceGuard::acquire(tmp.folder("data"));
  auto second = shell::InstanceGuard::acquire(tmp.path / "data");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(second->hand_over(300ms));
}

TEST(InstanceGuard, LockIsFreedWhenTheFirstCopyEnds) {
  TempDir tmp;
  {
    auto first = shell::InstanceGuard::acquire(tmp.folder("data"));
    ASSERT_TRUE(first && first->primary());
  }
  auto again = shell::InstanceGuard::acquire(tmp.path / "data");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->primary());
  Running running(*again);
  auto second = shell::InstanceGuard::acquire(tmp.path / "data");
  EXPECT_TRUE(second->hand_over(5s));
}

// The lock and the hand-over name follow the folder, not its spelling: a
// path through a link reaches the same copy, and a path far longer than a
// socket file's name could be works.
TEST(InstanceGuard, FolderReachedByAnyPathIsOneInstance) {
  TempDir tmp;
  fs::path deep = tmp.path;
  for (int i = 0; i < 12; ++i) deep /= std::string(24, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::create_directory_symlink(deep, tmp.path / "link");
  auto first = shell::InstanceGuard::acquire(deep);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->primary());
  ASSERT_GE(first->listen_fd(), 0);
  Running running(*first);
  for (const fs::path& spelling : {deep, tmp.path / "link"}) {
    auto second = shell::InstanceGuard::acquire(spelling);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_FALSE(second->primary()) << spelling;
    EXPECT_TRUE(second->hand_over(5s)) << spelling;
  }
  EXPECT_EQ(running.focused, 2);
}

}  // namespace
