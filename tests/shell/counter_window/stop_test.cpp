// The window stopped with no warning (SIGKILL, as a power cut or the system
// ending it would) while the cashier works, then started again on the same
// data folder: first with an open ticket and two held ones, then between the
// confirming F10 and the core's answer, the sale posted in the books and its
// answer never seen. After the restart the held tickets are back, the posted
// sale is named by its number, its receipt prints and F12 prints it again;
// the sale is in the books once. Another login on the station meanwhile sees
// nothing of the cashier's. And stopped once the answer is in and the first
// write after it is on disk: the sale is named, its goods are not back on
// the ticket to be sold again.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/platform/platform.hpp"
#include "tests/shell/counter_window/counter_support.hpp"

extern char** environ;

namespace {

using namespace counter_support;

constexpr int kReportFd = 3;  // where a stopped program's run says how far it got

void report(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(kReportFd, text.data(), text.size()) < 0) std::abort();
}

// The cashier's kept counter on disk, as the window wrote it.
nlohmann::json kept_on_disk(const fs::path& data, const std::string& login) {
  const auto text = shell::read_small_file(data / shell::kCounterKeepFile, 64u << 20);
  if (!text) return nullptr;
  const nlohmann::json all = nlohmann::json::parse(*text, nullptr, false);
  const std::string key = "korva-counter:" + login;
  if (!all.is_object() || !all.contains(key)) return nullptr;
  return nlohmann::json::parse(all[key].get<std::string>(), nullptr, false);
}

std::string cashier_id(WebKitWebView* view) {
  return run_js(view, "const { invoke } = await import('" + core_module_path() +
                          "'); return (await invoke('hub_staff')).find((s) => s.role === 'cashier').id")
      .text;
}

int held_tickets(WebKitWebView* view) {
  return std::stoi(run_js(view, "return String(document.querySelectorAll('[data-testid^=held-]').length)").text);
}

void press(WebKitWebView* view, const std::string& key) {
  run_js(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: '" + key + "', bubbles: true })); return 'ok'");
}

// The writes of the counter's keep let through to the window until the sale
// is answered (its pending sale gone from what is kept); the first write after
// that goes to the disk, then window.__keepCut is set, and every later write
// is held for ever: the kill falls after that write, before the next.
void hold_keep_after_answer(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(R"(
    (() => {
      const handler = window.webkit.messageHandlers.korvane
      const bridge = Object.getPrototypeOf(handler)
      const post = bridge.postMessage
      let sending = false
      let cut = false
      bridge.postMessage = function (message) {
        const m = JSON.parse(message)
        if (m.cmd !== 'window_keep' || typeof m.args.text !== 'string') return post.call(this, message)
        if (cut) return new Promise(() => {})
        const pending = 'pending' in JSON.parse(m.args.text)
        if (pending || !sending) {
          sending = sending || pending
          return post.call(this, message)
        }
        cut = true
        return post.call(this, message).then((reply) => ((window.__keepCut = true), reply))
      }
    })())",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// One run of the program before its stop, in a process of its own that the
// test kills (KORVANE_TEST_STATION names the data folder, KORVANE_TEST_RUN
// what to do). Run only by the test below.
TEST(CounterWindowStopped, DISABLED_RunsUntilKilled) {
  const char* folder = std::getenv("KORVANE_TEST_STATION");
  const char* run = std::getenv("KORVANE_TEST_RUN");
  ASSERT_TRUE(folder != nullptr && run != nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const fs::path data = folder;
  StationBooks books(data, false);
  ASSERT_TRUE(books.ready);
  const bool answered = std::string(run) == "answered";
  // The sale's answer is held back for ever once the books have posted it:
  // the kill falls between the two. Or it is answered, and the kill falls
  // after the first write of the counter's keep that follows it.
  desktop::Dispatcher door;
  for (const std::string& name : books.dispatcher.names()) {
    if (name == "hub_validate_sale" && !answered) continue;
    door.add(name, [&books](desktop::Invocation&& call) { books.dispatcher.dispatch_command(std::move(call)); });
  }
  // Whether the sale was on disk before it reached the core: a kill at any
  // moment from here on still knows its command id.
  std::string login;
  if (!answered) door.add("hub_validate_sale", [&books, &data, &login](desktop::Invocation&& call) {
    const nlohmann::json kept = kept_on_disk(data, login);
    const bool known = kept.is_object() && kept.contains("pending") && kept["pending"]["command"] == call.payload["command"];
    report(known ? "kept before it went" : "sent unkept");
    call.responder.release();
    books.dispatcher.dispatch_command(desktop::Invocation{call.name, call.payload, false,
                                                          desktop::Responder([](bool ok, std::string text) {
                                                            report(std::string(ok ? "posted " : "refused ") + text);
                                                            for (;;) ::pause();
                                                          })});
  });
  // A receipt's print: its dialog cancelled, the page told it did not print.
  FileDialog dialog;
  dialog.choose = false;
  shell::WindowOptions options{data, false};
  options.print_dialog = dialog.runner();
  shell::MainWindow window(shell::embedded_assets(), door, options);
  WebKitWebView* view = window.web_view();
  if (answered) hold_keep_after_answer(view);
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  login = cashier_id(view);
  if (answered) {
    scan(view, "6139990000011", 1);
    const std::string notice = pay_cash(view);
    report("posted " + notice);
    pump_until([&] { return run_js(view, "return String(window.__keepCut === true)").text == "true"; });
    report("cut");
  } else if (std::string(run) == "open") {
    // Two tickets held, one open, then nothing more: the window is killed
    // once they are on disk.
    scan(view, "6139990000011", 1);
    press(view, "F8");
    wait_lines(view, 0);
    scan(view, "6139990000035", 1);
    press(view, "F8");
    wait_lines(view, 0);
    scan(view, "6139990000059", 1);
    pump_until([&] {
      const nlohmann::json kept = kept_on_disk(data, login);
      return kept.is_object() && kept["held"].size() == 2 && kept["cart"]["lines"].size() == 1;
    });
    report("kept");
  } else {
    // Back after the kill: the open ticket and the held ones. Then the open
    // ticket is paid, and the window killed before the answer.
    pump_until([&] { return ticket_lines(view) == 1 && held_tickets(view) == 2; });
    report("back " + text_of(view, "line"));
    pay_cash(view);
  }
  for (;;) pump(std::chrono::milliseconds(100));
}

// Runs the program once in a process of its own until it reports `until`,
// then kills it; answers its reports, the last one first.
std::vector<std::string> run_until_killed(const fs::path& data, const std::string& run, const std::string& until) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_adddup2(&actions, out[1], kReportFd);
  std::vector<std::string> env{"KORVANE_TEST_STATION=" + data.string(), "KORVANE_TEST_RUN=" + run};
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string also = "--gtest_also_run_disabled_tests";
  std::string filter = "--gtest_filter=CounterWindowStopped.DISABLED_RunsUntilKilled";
  char* argv[] = {self.data(), also.data(), filter.data(), nullptr};
  pid_t child = -1;
  const bool started = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::vector<std::string> said;
  std::string line;
  char c;
  const korvane_test::Patience patience;
  pollfd report{out[0], POLLIN, 0};
  while (started && ::poll(&report, 1, patience.left_ms()) == 1 && ::read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    said.insert(said.begin(), line);
    line.clear();
    if (said.front().rfind(until, 0) == 0) break;
  }
  if (patience.over()) korvane_test::gave_up("the window to report " + until, "'" + line + "' after its last report");
  ::close(out[0]);
  if (started) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return said;
}

std::string login_as(WebKitWebView* view, const std::string& role, const std::string& pin) {
  return run_js(view, "const { invoke } = await import('" + core_module_path() + R"(');
    await invoke('hub_logout').catch(() => undefined);
    const staff = await invoke('hub_staff');
    await invoke('hub_login', { user: staff.find((s) => s.role === ')" + role + "').id, pin: '" + pin + R"(' });
    return 'ok')")
      .text;
}

// The sales the books hold under a number; asked as the owner.
int sales_numbered(WebKitWebView* view, const std::string& number) {
  return std::stoi(run_js(view, "const { invoke } = await import('" + core_module_path() + R"(');
    const week = await invoke('hub_sales', { days: 7 });
    return String(week.rows.filter((r) => r.number === ')" + number + "').length)")
                       .text);
}

TEST(CounterWindow, AStopOfTheWindowLosesNoTicketAndNamesTheSaleItCutShort) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  TempDir station;
  const fs::path& data = station.path;
  { std::ofstream(data / "reset-demo.json") << "{}"; }

  ASSERT_EQ(run_until_killed(data, "open", "kept"), std::vector<std::string>{"kept"});
  // The open ticket and the two held ones came back.
  const std::vector<std::string> sold = run_until_killed(data, "sell", "posted ");
  ASSERT_EQ(sold.size(), 3u);
  EXPECT_EQ(sold[2].rfind("back ", 0), 0u) << sold[2];
  EXPECT_EQ(sold[1], "kept before it went");
  const std::string back = sold[0];
  ASSERT_EQ(back.rfind("posted ", 0), 0u) << back;
  const nlohmann::json posted = nlohmann::json::parse(back.substr(7), nullptr, false);
  ASSERT_TRUE(posted.is_object() && posted.contains("number")) << back;
  const std::string number = posted["number"];

  // Started again. Another login first: none of the cashier's tickets.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  StationBooks books(data, false);
  ASSERT_TRUE(books.ready);
  const fs::path printed = data / "receipt.pdf";
  FileDialog dialog{0, "file://" + printed.string()};
  shell::WindowOptions options{data, false};
  options.print_dialog = dialog.runner();
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
  WebKitWebView* view = window.web_view();
  window.load();
  ASSERT_TRUE(wait_for(view, "#app .login, #app form, #app button"));
  ASSERT_EQ(login_as(view, "owner", "5371"), "ok");
  EXPECT_EQ(sales_numbered(view, number), 1) << "the books hold the sale the kill cut short";
  webkit_web_view_reload(view);
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
  EXPECT_EQ(ticket_lines(view), 0);
  EXPECT_EQ(held_tickets(view), 0);
  EXPECT_EQ(text_of(view, "counter-message").find(number), std::string::npos);

  // The cashier again: the sale is named, its receipt prints, F12 prints it
  // again, and the two held tickets are back.
  ASSERT_EQ(login_as(view, "cashier", "9604"), "ok");
  webkit_web_view_reload(view);
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
  focus_page(window);
  pump_until([&] { return text_of(view, "counter-message").find(number) != std::string::npos; });
  EXPECT_EQ(text_of(view, "counter-message").rfind("Vente validée : " + number, 0), 0u) << text_of(view, "counter-message");
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(held_tickets(view), 2);
  EXPECT_EQ(ticket_lines(view), 0);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  fs::remove(printed);
  press(view, "F12");
  wait_printed(printed);
  EXPECT_NE(text_of(view, "receipt-lines").find(number), std::string::npos);

  // Sent again with its command id, the sale was answered from its receipt:
  // still one sale of that number.
  ASSERT_EQ(login_as(view, "owner", "5371"), "ok");
  EXPECT_EQ(sales_numbered(view, number), 1);
}

TEST(CounterBetween, AStopRightAfterASaleIsAnsweredFindsItSoldNotBackOnTheTicket) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  TempDir station;
  const fs::path& data = station.path;
  { std::ofstream(data / "reset-demo.json") << "{}"; }
  const std::vector<std::string> said = run_until_killed(data, "answered", "cut");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "cut");
  ASSERT_EQ(said[1].rfind("posted Vente validée : ", 0), 0u) << said[1];
  const std::string rest = said[1].substr(std::string("posted Vente validée : ").size());
  const std::string number = rest.substr(0, rest.find(' '));

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  StationBooks books(data, false);
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{data, false});
  WebKitWebView* view = window.web_view();
  window.load();
  ASSERT_TRUE(wait_for(view, "#app .login, #app form, #app button"));
  ASSERT_EQ(login_as(view, "owner", "5371"), "ok");
  EXPECT_EQ(sales_numbered(view, number), 1) << number;
  ASSERT_EQ(login_as(view, "cashier", "9604"), "ok");
  webkit_web_view_reload(view);
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
  // What was kept is drawn with the screen: the sale named, its goods gone.
  EXPECT_EQ(ticket_lines(view), 0) << "the sold basket is back on the ticket";
  EXPECT_NE(text_of(view, "counter-message").find(number), std::string::npos) << text_of(view, "counter-message");
}

}  // namespace
