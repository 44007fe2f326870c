// The commands that write a file of the data folder rather than the books,
// on a full disk: each answers "disk_full", as every posting does, and
// leaves the folder as it was; with room again the copy is made.
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/commands/backups.hpp"
#include "desktop/commands/housekeeping.hpp"
#include "desktop/commands/real_books.hpp"
#include "desktop/demo/reset.hpp"
#include "hub/warehouses.hpp"
#include "records/settings_file.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/small_disk.hpp"

namespace korvane_test {
namespace full_disk {

namespace fs = std::filesystem;

// Runs the commands that write files beside the books while the disk is full. The fixture puts a
// small file system under the data folder, then writes settings and opens books with two
// warehouses on it. Each test fills the disk, calls the commands, frees the disk and only then
// checks the answers and the folder's names. The order matters: the fixture's own files need room,
// and names or contents to compare with must be read before the filling.
constexpr const char* kCounter = "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b";
constexpr const char* kBackRoom = "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0c";
constexpr std::int64_t kNow = kStartMs;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything is written, so that the settings and the books lie on the small disk
    // and share its space.
    disk_.emplace(data(), 24);
    // A skip in SetUp also keeps the test's body from running, so no test meets the unset books_.
    if (!disk_->mounted()) GTEST_SKIP() << "no small file system can be made here (no mount namespace)";
    settings_ = desktop::default_hub_config(kCounter);
    ASSERT_TRUE(desktop::save_hub_config(data() / "hub-config.json", settings_));
    auto opened = hub::open_store(data() / "hub.sqlite");
    ASSERT_TRUE(opened) << hub::debug_text(opened.error());
    books_.emplace(std::move(*opened));
    for (const char* id : {kCounter, kBackRoom}) {
      auto parsed = hub::warehouses::WarehouseId::parse(id);
      ASSERT_TRUE(parsed);
      // Compares pointers, not text, which works because the loop goes over the constants
      // themselves.
      ASSERT_TRUE(hub::warehouses::ensure_default(*books_, *parsed, id == kCounter ? "Dépôt" : "Réserve", kNow));
    }
  }
  void TearDown() override { books_.reset(); }

  fs::path data() const { return scratch_.path() / "data"; }

  // Members go in reverse order: the books are closed before the disk under them goes, and the
  // scratch folder that holds both goes last. Keep this order when adding a member.
  ScratchFolder scratch_;
  std::optional<SmallDisk> disk_;
  desktop::HubConfig settings_;
  std::optional<hub::Store> books_;
  const std::optional<desktop::Session> owner_ =
      desktop::Session{"0190a0b0-0000-7000-8000-000000000001", "Amina", "owner"};
};

TEST_F(FullDisk, ACopyOnRequestAnswersDiskFullAndIsMadeOnceThereIsRoom) {
  const fs::path backups = data() / "backups";
  struct Row {
    const char* name;
    bool folder_there;
  };
  for (const Row row : {Row{"into the folder", true}, Row{"with its folder to make", false}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(backups);
    if (row.folder_there) fs::create_directories(backups);
    disk_->fill();
    const auto made = desktop::backup_now(data() / "hub.sqlite", owner_, backups, kNow, true);
    // Room is given back before the first assertion, since a failed one leaves the test at once.
    disk_->free();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "disk_full");
    // With the folder still to make, the full disk may stop the command before or after making it.
    // Both are accepted, as long as a folder that is there is empty.
    if (fs::exists(backups)) {
      EXPECT_EQ(names_in(backups), std::set<std::string>{}) << "neither a copy nor its temporary";
    }
  }
  // The last row removed the folder, so this call may have to make it as well as the copy. The
  // listing must then hold that one file and no temporary.
  const auto made = desktop::backup_now(data() / "hub.sqlite", owner_, backups, kNow, true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(names_in(backups), std::set<std::string>{made->file});
}

TEST_F(FullDisk, ACopyThatFillsTheDiskSaysSoAndLeavesNothing) {
  // Books of 3 MB with 1 MB left: the copy itself fills the disk.
  ASSERT_TRUE(books_->connection().execute_batch("CREATE TABLE pad(x); INSERT INTO pad VALUES (zeroblob(3000000));"));
  // Moves the pad table out of the write-ahead log into hub.sqlite and empties the log, so a copy
  // of the file's bytes has the full 3 MB to write.
  ASSERT_TRUE(books_->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
  const fs::path backups = data() / "backups";
  fs::create_directories(backups);
  struct Row {
    const char* name;
    std::function<tl::expected<std::string, std::string>()> copy;
  };
  const Row rows[] = {
      {"on request, page by page",
       [&]() -> tl::expected<std::string, std::string> {
         auto made = desktop::backup_now(data() / "hub.sqlite", owner_, backups, kNow, true);
         if (!made) return tl::unexpected(made.error());
         return made->file;
       }},
      {"the day's, the file's bytes at a start",
       [&]() -> tl::expected<std::string, std::string> {
         auto made = desktop::startup_backup(*books_, backups, kNow, 14);
         if (!made) return tl::unexpected(made.error());
         // A start may find no copy due, which is a success without a file; "none" makes that
         // readable if the assertion below fails.
         return *made ? (*made)->file : "none";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Holds back 1 MiB while the rest is filled, then gives it up. The copy can start but cannot
    // finish, unlike in the test above, where there is no room from the beginning.
    std::ofstream(data() / "room").write(std::string(1 << 20, 'r').data(), 1 << 20);
    disk_->fill();
    fs::remove(data() / "room");
    const auto made = row.copy();
    disk_->free();
    ASSERT_FALSE(made) << *made;
    EXPECT_EQ(made.error(), "disk_full");
    EXPECT_EQ(names_in(backups), std::set<std::string>{}) << "neither a copy nor its temporary";
  }
}

TEST_F(FullDisk, TheSettingsAndMarkerWritesAnswerDiskFullAndLeaveTheFolderAsItWas) {
  const std::string settings_text = slurp(data() / "hub-config.json");
  const auto before = names_in(data());
  disk_->fill();
  // kBackRoom was made in SetUp, so the move is to a warehouse that exists and the disk is what
  // stops it.
  auto moved = desktop::set_counter_warehouse(data(), settings_, *books_, owner_, kBackRoom);
  auto switched = desktop::switch_to_real(data(), settings_, owner_,
                                          desktop::SwitchDto{"SITE1", "FA", "AV", "PF", "BL", "BC", false, true});
  auto reset = desktop::demo::request_reset(data(), settings_, owner_);
  disk_->free();

  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "disk_full") << "the counter's warehouse";
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), "disk_full") << "the switch to real books";
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), "disk_full") << "the demo reset";
  EXPECT_EQ(slurp(data() / "hub-config.json"), settings_text);
  // One listing after all three calls covers each of them, as a file left by any would show here.
  EXPECT_EQ(names_in(data()), before) << "no marker and no temporary copy";
}

}  // namespace full_disk
}  // namespace korvane_test
