// The demo reset: the owner's request leaves the marker; the next start
// rebuilds, then deletes it, and a failure only leaves a log line.

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/commands/backups.hpp"
#include "desktop/commands/staff.hpp"
#include "desktop/demo/reset.hpp"
#include "hub/carry_over.hpp"
#include "records/settings_file.hpp"
#include "desktop/startup/setup.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::testing::TempDir;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_settings(const std::filesystem::path& data, bool demo) {
  auto config = desktop::default_hub_config("019ad000-0000-7000-8000-0000000000aa");
  config.demo = demo;
  ASSERT_TRUE(desktop::save_hub_config(data / "hub-config.json", config));
}

TEST(DemoReset, RequestChecksInOrder) {
  const desktop::Session owner{"019ad000-0000-7000-8000-000000000001", "Gérant", "owner"};
  const desktop::Session manager{"019ad000-0000-7000-8000-000000000002", "Samira", "manager"};
  auto demo = desktop::default_hub_config("019ad000-0000-7000-8000-0000000000aa");
  auto real = demo;
  real.demo = false;
  struct Row {
    const char* what;
    std::optional<desktop::Session> session;
    const desktop::HubConfig* settings;
    const char* error;  // nullptr: the marker is written
  };
  const Row rows[] = {
      {"no session", std::nullopt, &demo, "login"},
      {"no session on real books", std::nullopt, &real, "login"},
      {"manager", manager, &demo, "not_allowed"},
      {"owner of real books", owner, &real, "not_demo"},
      {"owner of demo books", owner, &demo, nullptr},
  };
  for (const auto& row : rows) {
    TempDir dir;
    auto asked = desktop::demo::request_reset(dir.path(), *row.settings, row.session);
    const auto marker = dir.path() / "reset-demo.json";
    if (row.error) {
      ASSERT_FALSE(asked) << row.what;
      EXPECT_EQ(asked.error(), row.error) << row.what;
      EXPECT_FALSE(std::filesystem::exists(marker)) << row.what;
    } else {
      ASSERT_TRUE(asked) << row.what << ": " << asked.error();
      EXPECT_EQ(read_file(marker), "{}") << row.what;
    }
  }
}

TEST(DemoReset, RequestThatCannotWriteFailsWithTheFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "reset-demo.json");
  { std::ofstream(dir.path() / "reset-demo.json" / "held") << "x"; }
  const desktop::Session owner{"019ad000-0000-7000-8000-000000000001", "Gérant", "owner"};
  auto asked = desktop::demo::request_reset(dir.path(), desktop::default_hub_config("x"), owner);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().rfind("reset: ", 0), 0u) << asked.error();
}

TEST(DemoReset, NoMarkerDoesNothing) {
  TempDir dir;
  auto done = desktop::reset_demo_if_requested(dir.path());
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DemoReset, MarkerIsDeletedOnceTheBooksAreRebuilt) {
  TempDir dir;
  write_settings(dir.path(), true);
  { std::ofstream(dir.path() / "reset-demo.json") << "{}"; }
  auto done = desktop::reset_demo_if_requested(dir.path());
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(*done);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "reset-demo.json"));
  auto conn = hub::testing::raw_open(dir.path() / "hub.sqlite");
  EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM documents WHERE kind = 'sale'"), 25);
}

// A marker left in real books: consumed, the rebuild refuses, set-up logs it
// and starts on the real books it found.
TEST(DemoReset, FailedRebuildIsLoggedAndStartUpGoesOn) {
  TempDir dir;
  write_settings(dir.path(), false);
  { std::ofstream(dir.path() / "reset-demo.json") << "{}"; }

  desktop::StateSlot slot;
  desktop::SetupSteps steps;
  steps.reset_demo_if_requested = [](const std::filesystem::path& data) { return desktop::reset_demo_if_requested(data); };
  auto started = desktop::setup(dir.path(), slot, desktop::SetupSeams{desktop::system_clock(), [] { return std::string(); }},
                                steps);
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "reset-demo.json"));
  const std::string log = read_file(dir.path() / "sync.log");
  EXPECT_NE(log.find(" demo reset: this hub is not a demo hub: nothing done\n"), std::string::npos) << log;
  EXPECT_TRUE(slot.get());
}

// A start killed during the rebuild leaves the marker with the instant the
// books were set aside at; the next start rebuilds from those books, so the
// staff and the identity are the ones from before the reset.
TEST(DemoReset, AStartCutShortDuringTheRebuildIsTakenUpByTheNext) {
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path& data)> cut;  // after the books were set aside
  };
  const Row rows[] = {
      {"right after the books were set aside", [](const std::filesystem::path&) {}},
      {"with new books begun", [](const std::filesystem::path& data) { ASSERT_TRUE(hub::open_store(data / "hub.sqlite")); }},
  };
  // The installation id and the staff ids of the books in use.
  auto identity = [](const std::filesystem::path& data) {
    std::vector<std::string> ids;
    auto books = hub::open_store(data / "hub.sqlite");
    if (!books) return ids;
    ids.push_back(hub::installation_id(*books).value_or(""));
    for (const auto& member : desktop::staff(*books).value_or(std::vector<desktop::dto::StaffDto>{})) {
      ids.push_back(member.id);
    }
    return ids;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    ASSERT_TRUE(desktop::demo::rebuild(dir.path()));
    const auto before = identity(dir.path());
    ASSERT_EQ(before.size(), 4u) << "the id and three staff";
    const auto marker = dir.path() / "reset-demo.json";
    const auto aside = desktop::demo::set_aside_path(dir.path(), 1000);
    { std::ofstream(marker) << "{}"; }
    ASSERT_TRUE(desktop::stamp_marker(marker, 1000));
    std::filesystem::rename(dir.path() / "hub.sqlite", aside);
    row.cut(dir.path());

    auto done = desktop::reset_demo_if_requested(dir.path());
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(*done);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(identity(dir.path()), before);
    std::size_t set_aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("hub.sqlite.before-seed-", 0) == 0) ++set_aside;
    }
    EXPECT_EQ(set_aside, 1u) << "the unfinished books were set aside as well";
    EXPECT_TRUE(std::filesystem::exists(aside));
  }
}

// A marker that cannot be deleted as a file (a folder of that name, empty or
// not): no rebuild, the error comes back, and the marker stays for the next
// start.
TEST(DemoReset, UndeletableMarkerStopsBeforeTheRebuild) {
  for (const bool holding : {true, false}) {
    SCOPED_TRACE(holding ? "a folder holding a file" : "an empty folder");
    TempDir dir;
    write_settings(dir.path(), true);
    std::filesystem::create_directory(dir.path() / "reset-demo.json");
    if (holding) std::ofstream(dir.path() / "reset-demo.json" / "held") << "x";
    auto done = desktop::reset_demo_if_requested(dir.path());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "reset: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "reset-demo.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "hub.sqlite"));
  }
}

}  // namespace
