// Start-up over a data folder, and the log it writes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/startup/log.hpp"
#include "hub/warehouses.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;

// Tests of start-up over a data folder, judged by what is left on disk and in the hub's slot. Most
// tests make a Hub with a scratch folder, put files in it that steer the start, run set_up, then
// look at the slot, the folder listing and the log. Two tests call desktop::setup themselves so
// that they can put their own steps in place of the worker, the update task or the opening stock.
// A start that fails must leave the slot empty, while a start that only logs must still fill it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted because a directory is listed in no set order, and the tests compare by position. A
// folder that cannot be opened gives an empty list through the error code instead of an exception.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Setup, FirstStartWritesDemoSettingsBooksWarehouseAndTheDaysBackup) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  auto state = hub.slot.get();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->config.demo);
  EXPECT_EQ(state->config.site, "DEMO1");
  EXPECT_EQ(state->db_path, hub.data() / "hub.sqlite");
  EXPECT_EQ(state->backups_dir, hub.data() / "backups");
  EXPECT_FALSE(state->sync_status) << "no cloud settings, no worker";
  EXPECT_FALSE(state->session);
  EXPECT_TRUE(fs::exists(hub.data() / "hub-config.json"));
  EXPECT_FALSE(fs::exists(hub.data() / "sync.log")) << "a start where nothing fails logs nothing";
  // 2026-01-01 01:00:00 at UTC+1.
  EXPECT_EQ(files_in(hub.data() / "backups"), std::vector<std::string>{"korvane-2026-01-01-010000-demo.sqlite"});

  // The store's connection is shared through the state, so the lock is held for as long as the
  // rows are read from it.
  std::lock_guard<std::mutex> held(state->books->lock);
  auto id = hub::warehouses::WarehouseId::parse(state->config.warehouse);
  ASSERT_TRUE(id);
  auto rows = hub::warehouses::list(state->books->store.connection());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, *id);
  EXPECT_EQ((*rows)[0].name, "Dépôt principal");
}

TEST(Setup, LaterStartsReadTheSameSettingsAndBackUpOncePerDay) {
  Hub first;
  ASSERT_TRUE(first.set_up());
  const std::string warehouse = first.slot.get()->config.warehouse;
  // Lets go of the books before the folder is copied, so that the copies below are not taken from
  // under a store this test still holds open.
  first.slot.get()->books.reset();

  struct Row {
    const char* name;
    std::int64_t at_ms;
    std::size_t backups;
  };
  // The first start is at 01:00 on 1 January at UTC+1. One hour later is the same day, so its copy
  // is enough; 23 hours later is 00:00 on 2 January there, though still 1 January in UTC, so a
  // second copy is due.
  const Row rows[] = {
      {"same business day", kStartMs + 3'600'000, 1},
      {"next business day at UTC+1", kStartMs + 82'800'000, 2},
  };
  for (const Row& r : rows) {
    Hub again;
    // Each row starts from the first hub's folder as it was, not from what the row before made of
    // it.
    fs::remove_all(again.scratch.path());
    fs::copy(first.scratch.path(), again.scratch.path(), fs::copy_options::recursive);
    again.clock.ms = r.at_ms;
    ASSERT_TRUE(again.set_up()) << r.name;
    EXPECT_EQ(again.slot.get()->config.warehouse, warehouse) << r.name;
    EXPECT_EQ(files_in(again.data() / "backups").size(), r.backups) << r.name;
    EXPECT_FALSE(fs::exists(again.data() / "sync.log")) << r.name;
  }
}

TEST(Setup, KeepsFourteenAutomaticCopiesAndEveryCopyMadeOnRequest) {
  Hub hub;
  const fs::path backups = hub.data() / "backups";
  fs::create_directories(backups);
  // Twenty daily copies and the one this start makes are 21 automatic copies. Keeping 14 removes
  // the seven oldest, 1 to 7 November, so the 8th is the first left.
  for (int day = 1; day <= 20; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "korvane-2025-11-%02d-080000.sqlite", day);
    std::ofstream(backups / name) << "x";
  }
  // The "-m" ending marks a copy made on request. It is older than all the others here, so a
  // cleanup that went by age alone would take it first.
  std::ofstream(backups / "korvane-2025-10-01-080000-m.sqlite") << "x";
  std::ofstream(backups / "notes.txt") << "x";
  ASSERT_TRUE(hub.set_up());
  const auto names = files_in(backups);
  // Fourteen automatic copies, 13 from November and today's, beside the copy on request and the
  // text file, which the cleanup must not touch.
  EXPECT_EQ(names.size(), 14u + 2u);
  EXPECT_EQ(names.front(), "korvane-2025-10-01-080000-m.sqlite");
  EXPECT_EQ(names[1], "korvane-2025-11-08-080000.sqlite") << "the oldest automatic copies went";
  EXPECT_EQ(names[names.size() - 2], "korvane-2026-01-01-010000-demo.sqlite");
  EXPECT_EQ(names.back(), "notes.txt");
}

TEST(Setup, StepsThatOnlyLogLeaveALineAndStartUpGoesOn) {
  Hub hub;
  fs::create_directories(hub.data());
  // A plain file under this name keeps the backup folder from being made, so the day's backup
  // fails while the rest of the start can go on.
  std::ofstream(hub.data() / "backups") << "a file where the folder belongs";
  ASSERT_TRUE(hub.set_up());
  EXPECT_TRUE(hub.slot.get());
  EXPECT_EQ(read_file(hub.data() / "sync.log"), "1767225600000 backup: folder\n");
}

TEST(Setup, FailuresPlaceNothing) {
  struct Row {
    const char* name;
    std::string config;  // the settings file's content
    std::string error_start;
  };
  // The second row's settings are those that start in
  // TheWorkerStartsExactlyWhenBothCloudKeysAreHeld, but for the capital letters in the warehouse
  // id, so the id's spelling alone gets them refused.
  const Row rows[] = {
      {"empty settings file", "", "config: EOF while parsing a value"},
      {"settings refused by the check",
       R"({"demo":true,"site":"S","warehouse":"0190AAAA-0000-7000-8000-000000000000","currency":"DZD","exponent":2,)"
       R"("number_format":{"version":1,"template":"{prefix}-{site}-{year}-{seq}","width":6,"reset_yearly":true,)"
       R"("prefixes":[["invoice","DFA"],["sale","DFA"],["credit_note","DAV"],["proforma","DPF"],)"
       R"(["delivery_note","DBL"],["order","DBC"]]}})",
       "config: warehouse id"},
  };
  for (const Row& r : rows) {
    Hub hub;
    fs::create_directories(hub.data());
    std::ofstream(hub.data() / "hub-config.json") << r.config;
    auto failed = hub.set_up();
    ASSERT_FALSE(failed) << r.name;
    // Only the start of the message is compared; what follows is the detail of the parser or the
    // check.
    EXPECT_EQ(std::string(failed.message()).rfind(r.error_start, 0), 0u) << r.name << ": " << failed.message();
    EXPECT_FALSE(hub.slot.get()) << r.name;
    EXPECT_EQ(read_file(hub.data() / "hub-config.json"), r.config) << r.name << ": the file is left alone";
  }
}

TEST(Setup, BooksThatWillNotOpenFailWithTheStoreErrorText) {
  Hub hub;
  // SQLite cannot open a directory as a database, so the start gets past the settings and fails at
  // the books.
  fs::create_directories(hub.data() / "hub.sqlite");  // a folder where the books belong
  auto failed = hub.set_up();
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::string(failed.message()).rfind("Sqlite(", 0), 0u) << failed.message();
  EXPECT_FALSE(hub.slot.get());
}

TEST(Setup, TheWorkerStartsExactlyWhenBothCloudKeysAreHeld) {
  struct Row {
    const char* name;
    const char* cloud;  // the two keys as written in the settings file
    bool started;
  };
  // A key that is null or absent is not held, but an empty string is: the last row starts the
  // worker with two empty values.
  const Row rows[] = {
      {"neither", "", false},
      {"address null", R"("cloud_url":null,"device_token":"t",)", false},
      {"token missing", R"("cloud_url":"https://relay.example",)", false},
      {"both, even empty", R"("cloud_url":"","device_token":"",)", true},
  };
  for (const Row& r : rows) {
    Hub hub;
    fs::create_directories(hub.data());
    std::ofstream(hub.data() / "hub-config.json")
        << R"({"demo":true,"site":"S","warehouse":"0190aaaa-0000-7000-8000-000000000000","currency":"DZD",)"
        << R"("exponent":2,)" << r.cloud
        << R"("number_format":{"version":1,"template":"{prefix}-{site}-{year}-{seq}","width":6,"reset_yearly":true,)"
        << R"("prefixes":[["invoice","DFA"],["sale","DFA"],["credit_note","DAV"],["proforma","DPF"],)"
        << R"(["delivery_note","DBL"],["order","DBC"]]}})";
    int starts = 0;
    int updates = 0;
    desktop::SetupSteps steps;
    steps.start_worker = [&](const desktop::HubConfig&, const fs::path& log, std::shared_ptr<desktop::Books> books,
                             std::shared_ptr<desktop::SharedSyncStatus> status) -> tl::expected<void, std::string> {
      ++starts;
      EXPECT_EQ(log, hub.data() / "sync.log");
      EXPECT_TRUE(books && status && !status->value.ok);
      return {};
    };
    steps.spawn_update_task = [&](const fs::path&) { ++updates; };
    // Called directly because the steps are passed here; the clock and the ids still come from the
    // hub.
    ASSERT_TRUE(desktop::setup(hub.data(), hub.slot, desktop::SetupSeams{hub.clock, [&] { return hub.ids.next(); }},
                               steps))
        << r.name;
    EXPECT_EQ(starts, r.started ? 1 : 0) << r.name;
    // The status is in the state exactly when a worker was started to fill it.
    EXPECT_EQ(static_cast<bool>(hub.slot.get()->sync_status), r.started) << r.name;
    EXPECT_EQ(updates, 1) << r.name << ": the update task starts on every start";
  }
}

TEST(Setup, AFailedOpeningStockFailsStartUp) {
  Hub hub;
  fs::create_directories(hub.data());
  desktop::SetupSteps steps;
  // Stands in for the step that books the opening stock. Its error must reach the caller word for
  // word, with no prefix, and no state may be placed.
  steps.opening_stock = [](hub::Store&, const desktop::HubConfig&) -> tl::expected<void, std::string> {
    return tl::unexpected(std::string("opening: Quantity"));
  };
  auto failed = desktop::setup(hub.data(), hub.slot, desktop::SetupSeams{hub.clock, [&] { return hub.ids.next(); }},
                               steps);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "opening: Quantity");
  EXPECT_FALSE(hub.slot.get());
}

TEST(Log, AppendsWholeLinesAndRecreatesTheFile) {
  ScratchFolder dir;
  const fs::path log = dir.path() / "sync.log";
  desktop::append_log(log, 1000, "backup: folder");
  // The text is written as it comes: a line break inside it is kept, so one entry can take two
  // lines of the file.
  desktop::append_log(log, 0, "two\nlines");
  EXPECT_EQ(read_file(log), "1000 backup: folder\n0 two\nlines\n");
  // Each call has to find or make the file anew; a handle kept open from the earlier calls would
  // write to the removed file.
  fs::remove(log);
  desktop::append_log(log, 5, "again");
  EXPECT_EQ(read_file(log), "5 again\n");
  desktop::append_log(dir.path() / "missing" / "sync.log", 5, "lost");  // never fails to its caller
}

TEST(NowMs, IsWholeSecondsAndNeverBefore1970) {
  // Milliseconds are cut, not rounded: 45,296,789 gives 45,296,000 and 999 gives 0. A clock set
  // before 1970 gives 0 instead of a negative time.
  const std::pair<std::int64_t, std::int64_t> rows[] = {
      {45'296'789, 45'296'000}, {999, 0}, {-1, 0}, {-86'400'000, 0}, {1'000, 1'000}};
  for (auto [clock_ms, want] : rows) {
    FakeClock clock;
    clock.ms = clock_ms;
    EXPECT_EQ(desktop::now_ms(clock), want) << clock_ms;
  }
}

}  // namespace
}  // namespace korvane_test
