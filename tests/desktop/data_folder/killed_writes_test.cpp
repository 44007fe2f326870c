// Settings and markers rewritten while the program is killed: every kill
// held at a step of the rewrite (part of the bytes written, before the
// flush, before the rename, after it) leaves at most the writer's temporary
// copy, and the next start removes every such copy, the device token in it,
// and reads whole settings.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "records/settings_file.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/patience.hpp"

namespace korvane_test {
namespace killed_writes {

namespace fs = std::filesystem;

constexpr const char* kWarehouse = "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b";
constexpr std::string_view kToken = "tok-3f9a-secret";

enum class Held { part_written, before_flush, before_rename, after_rename };

// Replaces as the system does, but at `held` tells `told` and then waits
// for a kill that never lets it go on.
class HeldSteps final : public desktop::FileSteps {
 public:
  HeldSteps(Held held, int told) : held_(held), told_(told) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (held_ != Held::part_written) return desktop::FileSteps::write(fd, data, size);
    const ssize_t put = desktop::FileSteps::write(fd, data, size / 2);
    hold();
    return put;
  }
  int fsync(int fd) override {
    if (held_ == Held::before_flush) hold();
    return desktop::FileSteps::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (held_ == Held::before_rename) hold();
    const int renamed = desktop::FileSteps::rename(from, to);
    if (held_ == Held::after_rename) hold();
    return renamed;
  }

 private:
  void hold() {
    const char byte = 'h';
    (void)::write(told_, &byte, 1);
    for (;;) ::pause();
  }
  Held held_;
  int told_;
};

// Starts a child that rewrites `file` with `bytes`, held at `held`, and
// kills it there. False, with a failure, when the child never got there.
bool kill_during_write(const fs::path& file, const std::string& bytes, Held held) {
  int told[2];
  if (::pipe(told) != 0) {
    ADD_FAILURE() << "no pipe";
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(told[0]);
    HeldSteps steps(held, told[1]);
    (void)desktop::replace_file(file, bytes, steps);
    ::_exit(3);  // never reached: the child is killed while held
  }
  ::close(told[1]);
  pollfd ready{told[0], POLLIN, 0};
  const Patience patience;
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, patience.left_ms());
  } while (polled < 0 && errno == EINTR);
  char byte = 0;
  const bool held_there = polled == 1 && ::read(told[0], &byte, 1) == 1;
  ::close(told[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!held_there) {
    ADD_FAILURE() << "waited " << patience.limit().count() << " ms for the writer to be held at step "
                  << static_cast<int>(held) << "; saw " << (polled == 0 ? "nothing" : "it end before");
  }
  return held_there;
}

std::set<std::string> dot_files(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".")) names.insert(name);
  }
  return names;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KilledWrites, FiftyKillsDuringSettingsWritesLeaveNothingAfterTheNextStart) {
  Hub hub;
  fs::create_directories(hub.data());
  desktop::HubConfig settings = desktop::default_hub_config(kWarehouse);
  settings.device_token = std::string(kToken);  // no address: no worker at the start
  ASSERT_TRUE(desktop::save_hub_config(hub.data() / "hub-config.json", settings));
  std::ofstream(hub.data() / ".notes.txt") << "the owner's own";

  // The settings, and the two markers the same writer leaves, at each step.
  struct Row {
    const char* file;
    Held held;
  };
  const Row rows[] = {
      {"hub-config.json", Held::part_written},      {"hub-config.json", Held::before_flush},
      {"hub-config.json", Held::before_rename},     {"hub-config.json", Held::after_rename},
      {"switch-to-real.json", Held::part_written},  {"reset-demo.json", Held::before_rename},
  };
  std::set<std::string> drawers;
  for (int kill = 0; kill < 50; ++kill) {
    const Row& row = rows[kill % std::size(rows)];
    std::string bytes = "{}";
    if (std::string_view(row.file) == "hub-config.json") {
      desktop::HubConfig next = settings;
      next.drawer = "COMPTOIR-" + std::to_string(kill);
      drawers.insert(next.drawer);
      bytes = *desktop::dto::write_hub_config(next);
    }
    ASSERT_TRUE(kill_during_write(hub.data() / row.file, bytes, row.held)) << "kill " << kill << " of " << row.file;
  }
  // A marker's rename is never let through, so none is there for the start to act on.
  ASSERT_FALSE(fs::exists(hub.data() / "switch-to-real.json"));
  ASSERT_FALSE(fs::exists(hub.data() / "reset-demo.json"));
  const auto before = dot_files(hub.data());
  ASSERT_GT(before.size(), 30u) << "the kills left the writer's copies";
  EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const std::string& name) {
    return slurp(hub.data() / name).find(kToken) != std::string::npos;
  })) << "the leftovers hold the device token";

  ASSERT_TRUE(hub.set_up());
  EXPECT_EQ(dot_files(hub.data()), std::set<std::string>{".notes.txt"});
  const auto state = hub.slot.get();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->config.device_token, std::optional<std::string>(kToken));
  EXPECT_TRUE(drawers.contains(state->config.drawer))
      << "whole settings of one of the writes: " << state->config.drawer;
}

}  // namespace killed_writes
}  // namespace korvane_test
