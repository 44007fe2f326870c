// Faults seen from outside the built program: korvane-serve launched as a
// user launches it, its files looked at on disk, its door spoken to over
// HTTP. Each test stands for one way the program was once caught out.
#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <optional>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// A later launch ends with 0 and opens no door of its own: the address it
// prints is the first copy's.
void expect_hands_over(const std::vector<std::string>& env, Serve& first, const std::string& what) {
  Serve second(env);
  EXPECT_EQ(second.wait_exit(), 0) << what;
  EXPECT_EQ(second.address(), first.address()) << what << ": not the running door's address";
  EXPECT_EQ(first.wait_exit(0ms), -1) << what << ": the first copy ended";
}

// Launches differing in their runtime folder, or naming the data folder
// through a link, still meet the one running copy of those books.
TEST(SingleInstance, OneCopyPerDataFolderWhateverTheEnvironment) {
  TempDir tmp;
  fs::create_directories(tmp.path / "home");
  fs::create_directories(tmp.path / "share");
  fs::create_directory_symlink(tmp.path / "share", tmp.path / "share-link");
  std::vector<std::string> first_env = data_env(tmp.path / "share", tmp.path / "home");
  first_env.push_back("XDG_RUNTIME_DIR=" + (tmp.path / "run-a").string());
  Serve first(first_env);
  expect_running(first);

  struct Row {
    const char* what;
    std::vector<std::string> env;
  };
  const Row rows[] = {
      {"no runtime folder", data_env(tmp.path / "share", tmp.path / "home")},
      {"another runtime folder",
       {"XDG_DATA_HOME=" + (tmp.path / "share").string(), "HOME=" + (tmp.path / "home").string(),
        "XDG_RUNTIME_DIR=" + (tmp.path / "run-b").string()}},
      {"the data folder through a link", data_env(tmp.path / "share-link", tmp.path / "home")},
      {"no XDG variable, the same folder under HOME", {"HOME=" + (tmp.path / "home").string()}},
  };
  // The last row's folder is HOME/.local/share: make it the same one.
  fs::create_directories(tmp.path / "home" / ".local");
  fs::create_directory_symlink(tmp.path / "share", tmp.path / "home" / ".local" / "share");
  for (const Row& row : rows) expect_hands_over(row.env, first, row.what);
}

// A start that fails leaves its one line in the temporary folder and ends
// with 1; the next failure replaces it, and neither a good start nor a
// second launch touches it.
TEST(StartupFailure, TheReasonIsLeftInTheTemporaryFolder) {
  TempDir tmp;
  fs::create_directories(tmp.path / "home");
  fs::create_directories(tmp.path / "tmp");
  fs::create_directories(tmp.path / "share" / "dz.korva.desktop");
  std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  env.push_back("TMPDIR=" + (tmp.path / "tmp").string());
  const fs::path config = tmp.path / "share" / "dz.korva.desktop" / "hub-config.json";
  const fs::path failure = tmp.path / "tmp" / "korvane-startup-error.txt";

  struct Row {
    const char* what;
    const char* settings;
    const char* line;
  };
  const Row rows[] = {
      {"settings that are not JSON", "{", "Korvane could not start: config: EOF while parsing an object at line 1 column 1\n"},
      {"an empty settings file, the second failure", "",
       "Korvane could not start: config: EOF while parsing a value at line 1 column 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(config, std::ios::binary | std::ios::trunc) << row.settings;
    Serve failed(env);
    EXPECT_EQ(failed.wait_exit(), 1);
    EXPECT_EQ(slurp(failure), row.line);
    EXPECT_EQ(slurp(config), row.settings) << "a failed read never rewrites the settings";
  }

  fs::remove(config);
  Serve good(env);
  expect_running(good);
  expect_hands_over(env, good, "a second launch");
  EXPECT_EQ(slurp(failure), rows[1].line);
}

// Paths far beyond what a socket file's name may hold.
TEST(SingleInstance, ADataFolderOfAnyLength) {
  TempDir tmp;
  const std::string long_name(100, 'd');
  struct Row {
    const char* what;
    std::vector<std::string> env;
  };
  const fs::path long_data = tmp.path / long_name / long_name;
  const fs::path long_home = tmp.path / (long_name + "-home");
  const Row rows[] = {
      {"a long data folder", data_env(long_data, tmp.path / "home")},
      {"a long runtime folder",
       {"XDG_DATA_HOME=" + (tmp.path / "data").string(), "HOME=" + (tmp.path / "home").string(),
        "XDG_RUNTIME_DIR=" + (tmp.path / long_name / "run").string()}},
      {"a long home and no XDG variable", {"HOME=" + long_home.string()}},
  };
  for (const Row& row : rows) {
    Serve first(row.env);
    const std::string address = first.address();
    ASSERT_NE(address.find("http://127.0.0.1:"), std::string::npos) << row.what << ": " << address;
    expect_hands_over(row.env, first, row.what);
  }
}

// A data folder made earlier with 0755 (and a umask of 022): the folder is
// tightened and every file and folder of the books is the owner's alone.
TEST(BooksFiles, OwnerOnlyInAFolderThatWasOpen) {
  TempDir tmp;
  const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);

  EXPECT_EQ(mode_of(folder), 0700u);
  std::set<std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    seen.insert(name.rfind("backups/korvane-", 0) == 0 ? "backups/<copy>" : name);
    EXPECT_EQ(mode_of(entry.path()) & 077, 0u) << name << " is open to others";
  }
  for (const char* name : {"hub.sqlite", "hub.sqlite-wal", "hub.sqlite-shm", "hub-config.json", "backups",
                           "backups/<copy>"}) {
    EXPECT_EQ(seen.count(name), 1u) << name << " was not found";
  }
}

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const fs::path& p, int flags = SQLITE_OPEN_READONLY) { sqlite3_open_v2(p.c_str(), &db, flags, nullptr); }
  ~Db() { sqlite3_close(db); }
  // The first column of the first row as text, or the error's text.
  std::string text(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } else if (rc != SQLITE_DONE) {
      out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return out;
  }
};

// The day's copy is killed half way: what is left never passes for the
// day's backup, and the next start makes a whole one.
TEST(DayBackup, AKillDuringTheCopyLeavesNoBackupBehind) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
  const fs::path backups = folder / "backups";
  {
    Serve first(env);
    expect_running(first);
  }
  {
    // Books big enough for the copy to take a while.
    Db books(folder / "hub.sqlite", SQLITE_OPEN_READWRITE);
    ASSERT_EQ(books.text("CREATE TABLE ballast (b BLOB)"), "");
    ASSERT_EQ(books.text("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 96) "
                         "INSERT INTO ballast SELECT randomblob(2000000) FROM n"),
              "");
  }
  fs::remove_all(backups);

  {
    Serve killed(env);
    wait_until(
        [&] {
          return killed.wait_exit(0ms) >= 0 || !backup_names(backups, false).empty() ||
                 !backup_names(backups, true).empty();
        },
        "the day's copy begun, or the program's end", [] { return std::string("neither"); });
    killed.kill_now();
  }
  for (const std::string& name : backup_names(backups, false)) {
    Db copy(backups / name);
    EXPECT_EQ(copy.text("SELECT count(*) FROM ballast"), "96") << name << " is a cut copy under a backup's name";
  }

  Serve again(env);
  expect_running(again);
  const auto copies = backup_names(backups, false);
  ASSERT_EQ(copies.size(), 1u);
  Db copy(backups / copies[0]);
  EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(copy.text("SELECT count(*) FROM ballast"), "96");
  EXPECT_EQ(backup_names(backups, true), std::vector<std::string>{}) << "a cut copy's temporary was left";
}

// A command request without the launch's token (or from another origin) is
// refused on its head: the door never waits for, nor holds, its body.
TEST(Door, ARequestWithoutTheTokenIsRefusedBeforeItsBody) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  struct Row {
    const char* what;
    std::string headers;
  };
  const Row rows[] = {
      {"no token", ""},
      {"a foreign origin", "X-Korvane-Token: " + serve.token() + "\r\nOrigin: http://evil.example\r\n"},
  };
  const std::string chunk(1 << 20, 'x');
  for (const Row& row : rows) {
    const int fd = connect_to(serve.port());
    ASSERT_GE(fd, 0);
    const std::string head = "POST /ipc/hub_session HTTP/1.1\r\nHost: 127.0.0.1\r\n" + row.headers +
                             "Content-Length: " + std::to_string(48u << 20) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A door that waited for the body would answer nothing until it gave
    // up on the connection.
    const std::string answer = read_response(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << row.what << ": " << answer.substr(0, 40);
  }
}

// More connections than the process may hold descriptors for: the door
// keeps below its limit, ending at once those it has no place for rather
// than running out, sleeps between events instead of spinning, and answers
// a command beside them. (What it costs beside a flood is bench/door's.)
TEST(Door, AFloodOfConnectionsPastTheDescriptorLimit) {
  constexpr rlim_t kFiles = 64;
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"), kFiles);
  expect_running(serve);
  std::vector<int> flood;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(serve.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    flood.push_back(fd);
  }
  // Measured once the door has ended all it could not hold.
  std::vector<bool> open(flood.size(), true);
  std::size_t ended = 0;
  const Patience patience;
  while (ended < flood.size() - kFiles) {
    if (patience.over()) {
      gave_up("the door to end all it could not hold", std::to_string(ended) + " ended");
      break;
    }
    std::vector<pollfd> ps;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < flood.size(); ++i) {
      if (!open[i]) continue;
      ps.push_back({flood[i], POLLIN, 0});
      which.push_back(i);
    }
    if (::poll(ps.data(), ps.size(), patience.left_ms()) <= 0) continue;
    for (std::size_t k = 0; k < ps.size(); ++k) {
      char c;
      if (ps[k].revents == 0 || ::recv(ps[k].fd, &c, 1, MSG_DONTWAIT) > 0) continue;
      open[which[k]] = false;
      ++ended;
    }
  }
  // A loop that spins is never seen asleep: its poll returns at once.
  int asleep = 0;
  wait_until([&] { return (asleep = serve.thread_state() == 'S' ? asleep + 1 : 0) >= 5; },
             "the door's loop asleep in five looks in a row",
             [&] { return std::string("it in state ") + serve.thread_state() + " ('R': running)"; });
  EXPECT_LT(serve.open_descriptors(), kFiles);

  const json answer = call(serve, "new_command_id");
  EXPECT_EQ(answer.is_object() && answer.value("ok", false), true) << answer.dump();
  for (int fd : flood) ::close(fd);
}

// --- The counter sale through the door ---

std::string this_month() { return books_time_text("%Y-%m"); }

class Counter : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_.emplace(data_env(tmp_.path / "share", tmp_.path / "home"));
    expect_running(*serve_);
    ASSERT_EQ(ok(call(*serve_, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})), true);
    ASSERT_EQ(ok(call(*serve_, "hub_open_drawer", {{"sessionId", fresh_id()}, {"float", "0"}})), true);
    const json product = call(*serve_, "hub_save_product", unit_product("Lait", "حليب"));
    ASSERT_EQ(ok(product), true) << product.dump();
    product_ = product["value"].get<std::string>();
    ASSERT_EQ(ok(stock_up(*serve_, product_, 10)), true);
  }
  static bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }
  std::string fresh_id() { return call(*serve_, "new_command_id")["value"].get<std::string>(); }

  // One unit sold at `net` with its 20 % tax line, paid cash.
  json checkout(const std::string& net, const std::string& tax, const std::string& total) const {
    return {{"lines", json::array({json::array({product_, "1"})})},
            {"total", total},
            {"currency", "DZD"},
            {"customer", nullptr},
            {"payments", json::array({{{"cash", {{"amount", total}}}}})},
            {"priced", json::array({{{"product", product_},
                                     {"level", "U"},
                                     {"count", "1"},
                                     {"unit", net},
                                     {"net", net},
                                     {"vat", "std"}}})},
            {"taxes", json::array({{{"code", "std"}, {"bps", 2000}, {"base", net}, {"tax", tax}}})}};
  }
  json sell(const json& checkout) {
    return call(*serve_, "hub_validate_sale", {{"command", fresh_id()}, {"checkout", checkout}});
  }

  TempDir tmp_;
  std::optional<Serve> serve_;
  std::string product_;
};

// No one amount of a sale may pass 100,000,000,000.00 (10^13 minor units),
// so no later read of the books can fail on their sums; each field is refused
// with its own word.
TEST_F(Counter, AmountsAboveTheCeilingAreRefused) {
  // A product at the price that makes a sale of one the ceiling.
  const json product = call(*serve_, "hub_save_product", unit_product("Or", "ذهب", "83333333333.33"));
  ASSERT_EQ(ok(product), true) << product.dump();
  product_ = product["value"].get<std::string>();
  ASSERT_EQ(ok(stock_up(*serve_, product_, 2)), true);
  const json at_ceiling = checkout("83333333333.33", "16666666666.67", "100000000000.00");
  struct Row {
    const char* what;
    std::function<void(json&)> change;
    std::string error;
  };
  const std::string above = "100000000000.01";
  const Row rows[] = {
      {"total", [&](json& c) { c["total"] = above; }, "total"},
      {"payment", [&](json& c) { c["payments"][0]["cash"]["amount"] = above; }, "payment"},
      {"the largest amount as total and payment",
       [&](json& c) {
         c["total"] = "92233720368547758.07";
         c["payments"][0]["cash"]["amount"] = "92233720368547758.07";
       },
       "payment"},
      {"unit price", [&](json& c) { c["priced"][0]["unit"] = above; }, "pricing"},
      {"line net", [&](json& c) { c["priced"][0]["net"] = above; }, "pricing"},
      {"tax base", [&](json& c) { c["taxes"][0]["base"] = above; }, "pricing"},
      {"tax amount", [&](json& c) { c["taxes"][0]["tax"] = above; }, "pricing"},
  };
  for (const Row& row : rows) {
    json c = at_ceiling;
    row.change(c);
    EXPECT_EQ(sell(c), (json{{"ok", false}, {"error", row.error}})) << row.what;
  }
  // At the ceiling a sale posts, twice, and the books still read.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ok(sell(at_ceiling)), true);
  const json drawer = call(*serve_, "hub_drawer");
  ASSERT_EQ(ok(drawer), true) << drawer.dump();
  EXPECT_EQ(drawer["value"]["expected"], "200000000000.00") << drawer.dump();
  EXPECT_EQ(ok(call(*serve_, "hub_dashboard")), true);
  const json vat = call(*serve_, "hub_vat", {{"month", this_month()}});
  ASSERT_EQ(ok(vat), true) << vat.dump();
  EXPECT_EQ(vat["value"]["tax"], "33333333333.34");
}

// A tax line stands only for a rate of the books' pack at its own rate; the
// month's VAT never lists another.
TEST_F(Counter, ATaxLineOutsideThePackIsRefused) {
  struct Row {
    const char* what;
    std::string code;
    std::uint64_t bps;
  };
  const Row rows[] = {
      {"the largest rate", "std", 4294967295u},
      {"another rate for the pack's code", "std", 1900},
      {"a code absent from the pack", "tva9", 2000},
  };
  for (const Row& row : rows) {
    json c = checkout("100.00", "20.00", "120.00");
    c["priced"][0]["vat"] = row.code;
    c["taxes"][0]["code"] = row.code;
    c["taxes"][0]["bps"] = row.bps;
    EXPECT_EQ(sell(c), (json{{"ok", false}, {"error", "pricing"}})) << row.what;
  }
  EXPECT_EQ(ok(sell(checkout("100.00", "20.00", "120.00"))), true);
  const json vat = call(*serve_, "hub_vat", {{"month", this_month()}});
  ASSERT_EQ(ok(vat), true) << vat.dump();
  EXPECT_EQ(vat["value"]["rates"],
            json::parse(R"([{"code":"std","bps":2000,"base":"100.00","tax":"20.00","total":"120.00"}])"));
}

// Amount texts are read as they stand: a blank around one refuses it.
TEST_F(Counter, AmountTextsAreNotTrimmed) {
  struct Row {
    const char* what;
    std::function<void(json&)> change;
    std::string error;
  };
  const Row rows[] = {
      {"total", [](json& c) { c["total"] = " 120.00"; }, "total"},
      {"payment", [](json& c) { c["payments"][0]["cash"]["amount"] = "120.00 "; }, "payment"},
      {"unit price", [](json& c) { c["priced"][0]["unit"] = " 100.00"; }, "pricing"},
      {"tax amount", [](json& c) { c["taxes"][0]["tax"] = "20.00\t"; }, "pricing"},
  };
  for (const Row& row : rows) {
    json c = checkout("100.00", "20.00", "120.00");
    row.change(c);
    EXPECT_EQ(sell(c), (json{{"ok", false}, {"error", row.error}})) << row.what;
  }
}

}  // namespace
}  // namespace korvane_test
