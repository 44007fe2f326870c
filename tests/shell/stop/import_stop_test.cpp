// korvane-serve stopped while a command it runs is under way: the stop waits
// for the command, and the call is sent the command's own answer, not the
// door's word that its answer is lost.
#include <signal.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// Whether `signal` is still pending for the whole process `pid`, not yet
// taken by the thread that waits for it.
bool pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// The books' write lock taken by this process, as another program on the
// machine would take it: a write waits for it (within SQLite's busy wait).
class WriteHeld {
 public:
  explicit WriteHeld(const fs::path& books) {
    sqlite3_open_v2(books.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteHeld() { release(); }
  bool held() const { return held_; }
  void release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// A catalogue import held at its write while SIGTERM comes: the program
// ends once it has written, and the call gets the import's answer; the
// product is in the books at the next start.
TEST(Stop, ASigtermDuringAnImportGetsTheImportsOwnAnswer) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  const fs::path books = tmp.path / "share" / "dz.korva.desktop" / "hub.sqlite";
  const json file = {{"text",
                      "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\r\n"
                      "EAU15;Eau minérale 1,5 L;مياه معدنية 1,5 ل;std;non;piece;1;;45,00;1\r\n"}};
  std::string owner;
  {
    Serve serve(env);
    expect_running(serve);
    owner = create_owner(serve);
    ASSERT_NE(owner, "");
    WriteHeld held(books);
    ASSERT_TRUE(held.held());
    const int call = start_call(serve, "hub_import_catalogue", file);
    // Read whole by the door, the import is under way: held at its write.
    ASSERT_TRUE(door_read_or_ended(call)) << "the door to read the import";
    ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] { return !pending(serve.pid(), SIGTERM); }, "the program to take the stop"));
    held.release();
    const json answer = finish_call(call);
    EXPECT_EQ(answer, (json{{"ok", true}, {"value", {{"created", 1}, {"updated", 0}, {"unchanged", 0}, {"problems", json::array()}}}}))
        << "the import's answer (null: the door's word that it is lost)";
    EXPECT_EQ(serve.wait_exit(), 0);
  }
  Serve again(env);
  expect_running(again);
  ASSERT_TRUE(ok(call(again, "hub_login", {{"user", owner}, {"pin", "2468"}})));
  EXPECT_NE(call(again, "hub_catalogue").dump().find("Eau minérale 1,5 L"), std::string::npos)
      << "the import is not in the books";
}

}  // namespace
}  // namespace korvane_test
