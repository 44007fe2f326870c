// The books as another program on the machine meets them while korvane-serve
// runs: the program keeps its lock on them through its own copies, and a copy
// made on request holds up no other command.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/hub/outside_reader.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// Whether process `pid` holds the lock SQLite's readers take on `file`, the
// one that keeps any other program from taking the books for itself: the
// kernel is asked whether a write lock on SQLite's shared bytes could be
// taken, and by whom it is held. (/proc/locks is no witness: a list longer
// than a page is read a page at a time while other processes' locks come and
// go, and a lock held throughout can be missed.)
bool holds_lock(pid_t pid, const fs::path& file) {
  constexpr off_t kSharedFirst = 0x40000000 + 2;  // SQLite's pending byte, then its reserved one
  constexpr off_t kSharedSize = 510;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kSharedFirst;
  probe.l_len = kSharedSize;
  const bool asked = ::fcntl(fd, F_GETLK, &probe) == 0;
  ::close(fd);  // this process holds no lock on the books here: the close drops none
  return asked && probe.l_type == F_RDLCK && probe.l_pid == pid;
}

// One unit of `product` sold for 120.00 with its 20 % tax line, paid cash.
json cash_sale(const Serve& serve, const std::string& product) {
  const json checkout = one_unit_cash_checkout(product);
  return call(serve, "hub_validate_sale", {{"command", call(serve, "new_command_id")["value"]}, {"checkout", checkout}});
}

// After the day's first start (which copies the books) and after a later
// start the same day, another program reads the books and closes them: the
// log stays in place, the program still holds its lock, and a sale answered
// afterwards outlives a kill of the program.
TEST(BooksLock, HeldAfterEachStart) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
  const fs::path books = folder / "hub.sqlite";
  std::string user, product;
  for (const char* start : {"the day's first start", "a later start the same day"}) {
    SCOPED_TRACE(start);
    Serve serve(env);
    expect_running(serve);
    if (user.empty()) {
      user = create_owner(serve);
      ASSERT_NE(user, "");
      ASSERT_TRUE(ok(call(serve, "hub_open_drawer", {{"sessionId", call(serve, "new_command_id")["value"]}, {"float", "0"}})));
      const json saved = call(serve, "hub_save_product", unit_product("Lait", "حليب"));
      ASSERT_TRUE(ok(saved)) << saved.dump();
      product = saved["value"].get<std::string>();
      const json stocked = stock_up(serve, product, 10);
      ASSERT_TRUE(ok(stocked)) << stocked.dump();
    } else {
      ASSERT_TRUE(ok(call(serve, "hub_login", {{"user", user}, {"pin", "2468"}})));
    }
    ASSERT_TRUE(ok(cash_sale(serve, product)));

    ASSERT_EQ(read_outside(books, "SELECT count(*) FROM staff"), "1");
    EXPECT_TRUE(fs::exists(folder / "hub.sqlite-wal")) << "another program's close took the books' log away";
    EXPECT_TRUE(holds_lock(serve.pid(), books)) << "the program holds no lock on its books";

    const json sale = cash_sale(serve, product);
    ASSERT_TRUE(ok(sale)) << sale.dump();
    const std::string number = sale["value"]["number"].get<std::string>();
    serve.kill_now();
    EXPECT_EQ(read_outside(books, "SELECT count(*) FROM documents WHERE number = '" + number + "'"), "1")
        << "sale " << number << " was answered, then lost";
  }
}

// A copy of big books made on request takes a while; a second client's
// command meanwhile is answered (how soon is bench/backup_beside_bench's),
// and the copy comes whole.
TEST(BackupNow, AnotherClientIsAnsweredWhileItRuns) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
  const fs::path backups = folder / "backups";
  std::string user;
  {
    Serve first(env);
    expect_running(first);
    user = create_owner(first);
    ASSERT_NE(user, "");
  }
  ASSERT_EQ(read_outside(folder / "hub.sqlite",
                         "CREATE TABLE ballast (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 128) INSERT INTO ballast SELECT randomblob(2000000) FROM n"),
            "");

  Serve serve(env);
  expect_running(serve);
  ASSERT_TRUE(ok(call(serve, "hub_login", {{"user", user}, {"pin", "2468"}})));
  const int copying = start_call(serve, "hub_backup_now");
  ASSERT_GE(copying, 0);
  pollfd answered{copying, POLLIN, 0};
  while (backup_names(backups, true).empty() && ::poll(&answered, 1, 1) == 0) {
  }
  ASSERT_FALSE(backup_names(backups, true).empty()) << "the copy was over before another command could be sent";

  const json session = call(serve, "hub_session");
  EXPECT_TRUE(ok(session)) << session.dump();

  const json copied = finish_call(copying);
  ASSERT_TRUE(ok(copied)) << copied.dump();
  const std::string file = copied["value"]["file"].get<std::string>();
  EXPECT_TRUE(file.ends_with("-m.sqlite")) << file;
  EXPECT_EQ(read_outside(backups / file, "SELECT count(*) FROM ballast"), "128");
  EXPECT_EQ(backup_names(backups, true), std::vector<std::string>{}) << "the copy's temporary was left";
}

}  // namespace
}  // namespace korvane_test
