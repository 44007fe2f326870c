// The books kept through what happens around them: odd files beside the
// backups, launches during a restart, a kill during the switch to real books.
#include <atomic>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace books_keeping {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// A file in backups/ whose name is no UTF-8 (left there by another system or
// a copy by hand) is left out of the listing; the copies are still listed.
TEST(BackupsListing, ANameThatIsNoUtf8IsLeftOut) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_TRUE(ok(call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})));
  const fs::path backups = tmp.path / "share" / "dz.korva.desktop" / "backups";
  const json before = call(serve, "hub_backups");
  ASSERT_TRUE(ok(before)) << before.dump();
  ASSERT_EQ(before["value"][1].size(), 1u) << "the day's copy: " << before.dump();

  std::ofstream(backups / "korvane-2026-01-01-000000-\xff\xfe.sqlite") << "x";
  const json after = call(serve, "hub_backups");
  ASSERT_TRUE(ok(after)) << after.dump();
  EXPECT_EQ(after["value"], before["value"]);
}

// Launches that keep coming while the program restarts itself five times:
// each of them hands over and ends, printing the running door's address or
// saying it did not answer, and the restarted program always comes back
// with the books.
TEST(RestartLock, LaunchesDuringARestartNeverTakeTheBooks) {
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  Serve serve(env);
  expect_running(serve);
  const json owner = call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
  ASSERT_TRUE(ok(owner)) << owner.dump();
  const std::string user = owner["value"]["user"].get<std::string>();
  const std::string depots[] = {"019b0000-0000-7000-8000-0000000000b4", "019b0000-0000-7000-8000-0000000000b5"};
  for (const std::string& id : depots) {
    ASSERT_TRUE(ok(call(serve, "hub_save_warehouse",
                        {{"form", {{"id", id}, {"name", "Dépôt " + id.substr(35)}, {"active", true}, {"van", false}}}})));
  }

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> faults;  // guarded by mutex
  std::atomic<int> launches{0};
  std::vector<std::thread> launchers;
  for (int i = 0; i < 3; ++i) {
    launchers.emplace_back([&] {
      while (!stop) {
        Serve second(env, std::nullopt, true);
        // A door's address of its own says it took the books; else it ends.
        const bool serving = second.address().find("http://127.0.0.1:") != std::string::npos &&
                             second.port() != serve.port();
        const int code = serving ? -1 : second.wait_exit();
        launches++;
        const std::string said = code > 0 ? second.errors() : "";
        if (code != 0 && (code != 1 || said.find("Korvane is already running on this data folder") != 0)) {
          std::lock_guard<std::mutex> lock(mutex);
          faults.push_back(code < 0 ? "a second launch ran on (it took the books)" :
                                      "a second launch ended with " + std::to_string(code) + ": " + said);
        }
      }
    });
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round + 1));
    if (round > 0) {
      ASSERT_TRUE(ok(call(serve, "hub_login", {{"user", user}, {"pin", "2468"}})));
    }
    EXPECT_TRUE(call(serve, "hub_set_counter_warehouse", {{"warehouse", depots[round % 2]}}).is_null())
        << "a restarting command was answered";
    const std::string address = serve.next_address();
    ASSERT_NE(address.find("http://127.0.0.1:"), std::string::npos)
        << "the restarted program did not come back: " << address;
    const json demo = call(serve, "hub_is_demo");
    EXPECT_TRUE(ok(demo)) << demo.dump();
  }
  stop = true;
  for (auto& t : launchers) t.join();
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(serve.wait_exit(0ms), -1) << "the restarted program ended";
  EXPECT_GT(launches.load(), 0);
}

// The switch to real books killed at one moment of its course, then the
// program started again: the books are always either the demo books as they
// were or the real books with what the owner asked to keep, never demo
// settings over emptied books.
TEST(SwitchToReal, AKillAtAnyMomentEndsBeforeOrDone) {
  struct Moment {
    std::string what;
    std::function<bool(const fs::path& folder)> reached;  // empty: a delay after the request
    std::chrono::milliseconds after{0};
  };
  auto present = [](std::string name) {
    return [name](const fs::path& folder) { return fs::exists(folder / name); };
  };
  std::vector<Moment> moments = {
      {"the request written", present("switch-to-real.json")},
      {"the archive's folder made", present("demo-archive")},
      {"the demo books set aside",
       [](const fs::path& folder) {
         std::error_code ec;
         for (fs::directory_iterator it(folder / "demo-archive", ec), end; !ec && it != end; it.increment(ec)) {
           if (it->path().extension() == ".sqlite") return true;
         }
         return false;
       }},
      {"the books' name empty", [](const fs::path& folder) { return !fs::exists(folder / "hub.sqlite"); }},
      {"new books being made", present("hub.sqlite.new")},
      {"the settings real",
       [](const fs::path& folder) { return slurp(folder / "hub-config.json").find("\"demo\": false") != std::string::npos; }},
  };
  for (int ms = 0; ms <= 400; ms += 50) moments.push_back({"after " + std::to_string(ms) + " ms", {}, std::chrono::milliseconds(ms)});

  for (const Moment& moment : moments) {
    SCOPED_TRACE("killed at: " + moment.what);
    TempDir tmp;
    const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
    const fs::path folder = tmp.path / "share" / "dz.korva.desktop";
    std::string user;
    {
      Serve serve(env);
      expect_running(serve);
      const json owner = call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
      ASSERT_TRUE(ok(owner)) << owner.dump();
      user = owner["value"]["user"].get<std::string>();
      const json product = call(serve, "hub_save_product", unit_product("Lait", "حليب"));
      ASSERT_TRUE(ok(product)) << product.dump();

      const std::string form =
          R"({"form":{"site":"ALG1","invoice":"FA","credit_note":"AV","proforma":"PF","delivery_note":"BL",)"
          R"("order":"BC","catalogue":true,"accountant":true}})";
      // Sent without waiting: the answer never comes, the program restarts.
      const int fd = connect_to(serve.port());
      ASSERT_GE(fd, 0);
      const std::string raw = "POST /ipc/hub_switch_to_real HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " +
                              serve.token() + "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
      ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
      if (moment.reached) {
        // The moment, or the restarted program's address when the switch
        // went by too fast to see it.
        const Patience patience;
        while (!moment.reached(folder) && serve.next_address(1ms).empty() && serve.wait_exit(0ms) < 0) {
          if (patience.over()) {
            gave_up("the moment, the restarted program's address or the program's end", "none of them");
            break;
          }
          std::this_thread::sleep_for(1ms);
        }
      } else {
        std::this_thread::sleep_for(moment.after);
      }
      serve.kill_now();
      ::close(fd);
    }

    Serve again(env);
    expect_running(again);
    const json login = call(again, "hub_login", {{"user", user}, {"pin", "2468"}});
    ASSERT_TRUE(ok(login)) << "the owner is gone from the books: " << login.dump();
    const json demo = call(again, "hub_is_demo");
    ASSERT_TRUE(ok(demo)) << demo.dump();
    const json catalogue = call(again, "hub_catalogue");
    EXPECT_NE(catalogue.dump().find("Lait"), std::string::npos) << "the catalogue is gone: " << catalogue.dump();
    if (demo["value"] == false) {
      EXPECT_FALSE(fs::exists(folder / "switch-to-real.json")) << "done, yet asked again";
      EXPECT_NE(slurp(folder / "hub-config.json").find("\"ALG1\""), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder / "hub.sqlite.new")) << "the new books' draft was left";
  }
}

}  // namespace books_keeping
}  // namespace korvane_test
