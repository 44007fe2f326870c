// What the window keeps for the counter, on disk: each key back after a
// stop, forgotten when asked, refusals that never reach the file, and a kill
// at any moment of a stream of writes leaving one whole version, never older
// than the last one its writer was told is on disk.
#include "shell/window/counter_keep.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/platform/platform.hpp"
#include "tests/random_seed.hpp"
#include "tests/shell/window_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using window_support::TempDir;

// Waits for the answers of puts, on the keep's thread.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> got;
  shell::CounterKeep::Done next() {
    return [this](bool written) {
      std::lock_guard lock(mutex);
      got.push_back(written);
      changed.notify_all();
    };
  }
  std::vector<bool> wait(std::size_t n) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, korvane_test::kPatience, [&] { return got.size() >= n; })) {
      korvane_test::gave_up(std::to_string(n) + " answers of the keep", std::to_string(got.size()));
    }
    return got;
  }
};

constexpr int kConfirmFd = 3;  // where the writer below says what is on disk
constexpr std::size_t kVersionBytes = 256u << 10;  // each write takes a while: a look or a kill often falls inside one

nlohmann::json kept_in(const fs::path& file) {
  shell::CounterKeep keep(file);
  return nlohmann::json::parse(keep.all());
}

TEST(CounterKeep, KeepsEachKeyAcrossAStopAndForgetsItWhenAsked) {
  TempDir dir;
  const fs::path file = dir.path / "counter-kept.json";
  {
    shell::CounterKeep keep(file);
    EXPECT_EQ(keep.all(), "{}") << "nothing kept yet";
    Answers answers;
    keep.put("korva-counter:a", R"({"cart":{"lines":[["p","unit","2"]]}})", answers.next());
    keep.put("korva-counter:b", "kept for b", answers.next());
    keep.put("korva-counter:a", "kept for a", answers.next());
    // Seen at once, on disk once answered.
    EXPECT_EQ(nlohmann::json::parse(keep.all())["korva-counter:a"], "kept for a");
    EXPECT_EQ(answers.wait(3), (std::vector<bool>{true, true, true}));
  }
  EXPECT_EQ(kept_in(file), (nlohmann::json{{"korva-counter:a", "kept for a"}, {"korva-counter:b", "kept for b"}}));

  {
    shell::CounterKeep keep(file);
    Answers answers;
    keep.put("korva-counter:a", std::nullopt, answers.next());
    keep.put("korva-counter:none", std::nullopt, answers.next());
    EXPECT_EQ(answers.wait(2), (std::vector<bool>{true, true}));
  }
  EXPECT_EQ(kept_in(file), (nlohmann::json{{"korva-counter:b", "kept for b"}}));
}

TEST(CounterKeep, RefusesWhatItCouldNotKeepAndLeavesTheRestAsItWas) {
  TempDir dir;
  const fs::path file = dir.path / "counter-kept.json";
  const struct {
    const char* what;
    std::string key;
    std::string text;
  } refused[] = {
      {"an empty key", "", "x"},
      {"a key past its bound", std::string(shell::CounterKeep::kMaxKeyBytes + 1, 'k'), "x"},
      {"a text past its bound", "korva-counter:a", std::string(shell::CounterKeep::kMaxTextBytes + 1, 'x')},
  };
  shell::CounterKeep keep(file);
  Answers first;
  keep.put("korva-counter:a", "before", first.next());
  ASSERT_EQ(first.wait(1), std::vector<bool>{true});
  for (const auto& row : refused) {
    Answers answers;
    keep.put(row.key, row.text, answers.next());
    EXPECT_EQ(answers.wait(1), std::vector<bool>{false}) << row.what;
    EXPECT_EQ(nlohmann::json::parse(keep.all()), (nlohmann::json{{"korva-counter:a", "before"}})) << row.what;
  }
  // A file that is not the keep's is no kept ticket: the counter starts empty.
  fs::path other = dir.path / "other.json";
  for (const char* text : {"", "[1,2]", "{\"korva-counter:a\": 12}", "{not json"}) {
    { std::FILE* f = std::fopen(other.c_str(), "w"); std::fputs(text, f); std::fclose(f); }
    EXPECT_EQ(shell::CounterKeep(other).all(), "{}") << text;
  }
}

// The writer the test below kills: it keeps versions of one key, each a
// large text, and prints the number of each version once told it is on
// disk. Run only by that test.
TEST(CounterKeepWriter, DISABLED_KeepsVersionsUntilKilled) {
  const char* file = std::getenv("KORVANE_TEST_KEEP_FILE");
  ASSERT_NE(file, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
  shell::CounterKeep keep(file);
  for (int version = 1;; ++version) {
    std::string text = std::to_string(version) + ":" + std::string(kVersionBytes, static_cast<char>('a' + version % 26));
    keep.put("korva-counter:a", text, [version](bool written) {
      const std::string line = std::to_string(version) + "\n";
      if (written && ::write(kConfirmFd, line.data(), line.size()) < 0) std::abort();
    });
    if (version % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(CounterKeep, AKillAtAnyMomentLeavesAWholeVersionAtLeastTheLastConfirmed) {
  TempDir dir;
  const fs::path file = dir.path / "counter-kept.json";
  std::mt19937 random(korvane_test::random_seed());
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, out[1], kConfirmFd);
    std::vector<std::string> env{"KORVANE_TEST_KEEP_FILE=" + file.string()};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string also = "--gtest_also_run_disabled_tests";
    std::string filter = "--gtest_filter=CounterKeepWriter.DISABLED_KeepsVersionsUntilKilled";
    char* argv[] = {self.data(), also.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Killed after some confirmed versions, at a moment the writes decide;
    // versions confirmed between the last one read and the kill count too.
    const int wanted = 1 + static_cast<int>(random() % 3);
    int confirmed = 0;
    std::string line;
    const auto read_line = [&]() {
      char c;
      while (::read(out[0], &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        confirmed = std::stoi(line);
        line.clear();
        return true;
      }
      return false;
    };
    while (confirmed < wanted && read_line()) {
    }
    // Looked at while the writes go on, the file is always one whole version.
    for (int look = 0; look < 40; ++look) {
      const std::optional<std::string> text = shell::read_small_file(file, 64u << 20);
      ASSERT_TRUE(text.has_value());
      const nlohmann::json seen = nlohmann::json::parse(*text, nullptr, false);
      ASSERT_TRUE(seen.is_object() && seen.contains("korva-counter:a")) << "look " << look << ": " << text->substr(0, 80);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (read_line()) {
    }
    ::close(out[0]);
    ASSERT_GT(confirmed, 0);

    const nlohmann::json kept = kept_in(file);
    ASSERT_TRUE(kept.contains("korva-counter:a")) << kept.dump().substr(0, 200);
    const std::string text = kept["korva-counter:a"];
    const int version = std::stoi(text.substr(0, text.find(':')));
    EXPECT_GE(version, confirmed);
    EXPECT_EQ(text, std::to_string(version) + ":" + std::string(kVersionBytes, static_cast<char>('a' + version % 26)))
        << "a torn version";
  }
  // A write cut by a kill leaves its fresh file behind: the next start clears it.
  { shell::CounterKeep keep(file); }
  for (const auto& entry : fs::directory_iterator(dir.path)) EXPECT_EQ(entry.path(), file);
}

}  // namespace
