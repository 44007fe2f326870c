// The window under a real display: size, page under its policy, counter
// module, command round trip, second launch. Saves a screenshot to
// test-artifacts/window.png and prints the measured start and round trip.
#include "shell/window/window.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/dispatch/command_id.hpp"
#include "tests/shell/window_support.hpp"

extern char** environ;

namespace {

using namespace window_support;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits until the front end has mounted (which it does only once the counter
// module is instantiated).
bool wait_mounted(WebKitWebView* view) {
  const korvane_test::Patience patience;
  std::string seen;
  while (!patience.over()) {
    pump(std::chrono::milliseconds(20));
    if (webkit_web_view_is_loading(view)) continue;
    JsResult r = run_js(view, "return document.querySelector('#app')?.textContent ?? ''");
    if (r.ok && r.text.find("Korvane") != std::string::npos) return true;
    seen = r.text.substr(0, 200);
  }
  korvane_test::gave_up("the front end mounted", "#app holding '" + seen + "'");
  return false;
}

// Records the page's policy violations and console errors from its first
// script on.
void record_violations(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(
      "window.__violations = []; window.__errors = [];"
      "document.addEventListener('securitypolicyviolation', e => window.__violations.push(e.effectiveDirective));"
      "const error = console.error;"
      "console.error = (...a) => { window.__errors.push(a.map(String).join(' ')); error(...a) };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// The page asking to go to another site, and what the window did with it.
struct Away {
  int asked = 0;
  int let_through = 0;
};
bool leaves(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr && std::string(uri) == "https://example.org/";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    desktop::add_new_command_id(dispatcher_, ids_);
  }
  desktop::Dispatcher dispatcher_;
  desktop::CommandIds ids_{desktop::system_clock(), desktop::system_random()};
  TempDir data_;
};

TEST_F(WindowTest, OpensThePageAndAnswersCommands) {
  const auto t0 = Clock::now();
  shell::MainWindow window(shell::embedded_assets(), dispatcher_, shell::WindowOptions{data_.path, false});
  record_violations(window.web_view());
  window.load();
  ASSERT_TRUE(wait_mounted(window.web_view())) << "page or counter module did not load";
  const double cold_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  int w = 0, h = 0;
  gtk_window_get_size(window.window(), &w, &h);
  EXPECT_EQ(w, shell::kWindowWidth);
  EXPECT_EQ(h, shell::kWindowHeight);
  EXPECT_STREQ(gtk_window_get_title(window.window()), "Korvane");
  EXPECT_NE(gtk_window_get_icon(window.window()), nullptr);

  // The page as served, under its policy.
  const struct {
    const char* what;
    std::string js;
    std::string expected;
  } page[] = {
      {"title", "return document.title", "Korvane — Vente comptoir"},
      {"lang and dir", "return document.documentElement.lang + '/' + document.documentElement.dir", "fr/ltr"},
      {"origin", "return location.origin", "korvane://localhost"},
      {"no script was refused", "return window.__violations.join() + window.__errors.join()", ""},
      {"eval is refused", "try { eval('1'); return 'ran' } catch (e) { return e.name }", "EvalError"},
      {"outside hosts are blocked",
       "try { await fetch('https://relay.example/v1/x'); return 'reached' } catch (e) { return 'blocked' }",
       "blocked"},
  };
  for (const auto& row : page) {
    JsResult r = run_js(window.web_view(), row.js);
    EXPECT_TRUE(r.ok) << row.what << ": " << r.text;
    EXPECT_EQ(r.text, row.expected) << row.what;
  }

  // A navigation away is refused: the window's answer is read once the page
  // has asked for it. A handler after the window's runs only when the window
  // lets the navigation through.
  Away away;
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      decide, 0,
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        if (leaves(WEBKIT_POLICY_DECISION(g_value_get_object(&values[1])),
                   static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2])))) {
          ++static_cast<Away*>(data)->asked;
        }
        return TRUE;
      },
      &away, nullptr);
  const gulong after = g_signal_connect(window.web_view(), "decide-policy",
                                        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                       WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                                          if (leaves(decision, type)) ++static_cast<Away*>(data)->let_through;
                                          return FALSE;
                                        }),
                                        &away);
  EXPECT_EQ(run_js(window.web_view(), "location.href = 'https://example.org/'; return 'asked'").text, "asked");
  pump_until([&] { return away.asked > 0; });
  EXPECT_EQ(away.let_through, 0) << "the window let the page leave";
  EXPECT_EQ(run_js(window.web_view(), "return location.origin").text, "korvane://localhost");
  g_signal_handler_disconnect(window.web_view(), after);
  g_signal_remove_emission_hook(decide, hook);

  // The command-call module, loaded as the front end loads it.
  const std::string core = core_module_path();
  ASSERT_FALSE(core.empty());
  const std::string call = "const { invoke } = await import('" + core + "');";
  JsResult id = run_js(window.web_view(), call + "return await invoke('new_command_id')");
  ASSERT_TRUE(id.ok) << id.text;
  EXPECT_TRUE(std::regex_match(id.text, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << id.text;
  JsResult unknown =
      run_js(window.web_view(), call + "try { await invoke('hub_nope', {a: 1}); return 'resolved' } catch (e) { return typeof e + ':' + e }");
  EXPECT_EQ(unknown.text, "string:Command hub_nope not found");

  // Round trip of a small command, measured in the page.
  JsResult trip = run_js(window.web_view(), call +
                                                "const n = 500; const t = performance.now();"
                                                "for (let i = 0; i < n; i++) await invoke('new_command_id');"
                                                "return String((performance.now() - t) / n)");
  ASSERT_TRUE(trip.ok) << trip.text;

  // The window keeps its minimum size: read once the display has applied the
  // resize, whatever size it came to.
  const auto resized = [&](bool to_start_size) {
    pump_until([&] {
      gtk_window_get_size(window.window(), &w, &h);
      return (w == shell::kWindowWidth && h == shell::kWindowHeight) == to_start_size;
    });
  };
  gtk_window_resize(window.window(), 600, 400);
  resized(false);
  EXPECT_GE(w, shell::kMinWidth);
  EXPECT_GE(h, shell::kMinHeight);
  gtk_window_resize(window.window(), shell::kWindowWidth, shell::kWindowHeight);
  resized(true);

  // Screenshot for a person to look at.
  EXPECT_TRUE(save_snapshot(window.web_view(), artifacts_folder() / "window.png"));

  std::printf("measure: cold start to a mounted page %.0f ms; round trip of new_command_id %.3f ms\n", cold_ms,
              std::stod(trip.text));
}

// A raw-bytes answer (a captured document's photo) reaches the page as a
// Uint8Array with every byte, also when it comes from another thread.
TEST_F(WindowTest, ARawBytesAnswerReachesThePageAsBytes) {
  dispatcher_.add("test_bytes_answer", [](desktop::Invocation&& call) {
    auto held = std::make_shared<desktop::Invocation>(std::move(call));
    std::thread([held] { held->responder.resolve_bytes(std::string("\xff\xd8\x00\x7b\x22", 5)); }).detach();
  });
  shell::MainWindow window(shell::embedded_assets(), dispatcher_, shell::WindowOptions{data_.path, false});
  window.load();
  ASSERT_TRUE(wait_mounted(window.web_view()));
  const std::string call = "const { invoke } = await import('" + core_module_path() + "');";
  JsResult got = run_js(window.web_view(), call +
                                               "const b = await invoke('test_bytes_answer');"
                                               "return (b instanceof Uint8Array) + ':' + Array.from(b).join(',')");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, "true:255,216,0,123,34");
}

// Without 'wasm-unsafe-eval' the counter module cannot compile: the error is
// reported, and the login, which needs no counter module, is drawn all the
// same (the counter then shows its catalogue as not loaded).
TEST_F(WindowTest, WithoutWasmUnsafeEvalTheCounterModuleFails) {
  std::string policy = shell::with_script_hashes(shell::kBasePolicy, shell::script_hashes());
  policy.erase(policy.find(" 'wasm-unsafe-eval'"), std::string(" 'wasm-unsafe-eval'").size());
  const shell::AssetServer strict(shell::asset_table(), policy);
  shell::MainWindow window(strict, dispatcher_, shell::WindowOptions{data_.path, false});
  record_violations(window.web_view());
  window.load();
  // Until the page reports the module's error. The module loads once the
  // login is drawn, so the login alone is not the end; a page that reports
  // nothing for minutes fails here.
  JsResult refused;
  for (const auto deadline = Clock::now() + std::chrono::minutes(3); Clock::now() < deadline;) {
    pump(std::chrono::milliseconds(20));
    if (webkit_web_view_is_loading(window.web_view())) continue;
    refused = run_js(window.web_view(), "return window.__errors.join()");
    if (refused.ok && !refused.text.empty()) break;
  }
  EXPECT_NE(refused.text.find("CompileError"), std::string::npos) << refused.text;
  EXPECT_TRUE(wait_mounted(window.web_view()));
}

// The program with its standard error in `errors` when given.
pid_t spawn(const std::vector<std::string>& env_extra, const fs::path& errors = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_", 0) != 0 && v.rfind("TMPDIR=", 0) != 0) env.push_back(v);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string bin = KORVANE_BINARY;
  char* argv[] = {bin.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

// Waits for the process to end; -1 if it still runs after `limit`.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits for the process to end: -1, and a failure, if it still runs after
// the patience.
int wait_exit(pid_t pid) {
  const int code = wait_exit(pid, std::chrono::duration_cast<std::chrono::seconds>(korvane_test::kPatience));
  if (code == -1) korvane_test::gave_up("the program to end", "it still running");
  return code;
}

// Waits until `done()` holds, while the program `pid` runs: false, and a
// failure saying `what` it waited for, when it did not within the patience.
template <typename Done>
bool wait_while_running(pid_t pid, Done done, std::string_view what) {
  const korvane_test::Patience patience;
  while (!done()) {
    if (wait_exit(pid, std::chrono::seconds(0)) != -1) {
      ADD_FAILURE() << "the program ended before " << what;
      return false;
    }
    if (patience.over()) {
      korvane_test::gave_up(what, "the program running without it");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The X window the process `pid` shows (GTK names its process on it), once
// it is shown; 0 while it is not. Other tests' windows share the display.
Window shown_window(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    XWindowAttributes seen{};
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &value) ==
            Success &&
        value != nullptr) {
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid &&
          XGetWindowAttributes(display, children[i], &seen) != 0 && seen.map_state == IsViewable)
        found = children[i];
      XFree(value);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The window's close button as a window manager presses it: WM_DELETE_WINDOW.
// The program ends with exit code 0, and nothing it touches on the way out
// is already freed: GLib writes no warning and no critical.
TEST_F(WindowTest, TheCloseButtonEndsTheProgramWithoutAWarning) {
  const fs::path tmp = data_.path / "tmp";
  fs::create_directories(tmp);
  const fs::path errors = data_.path / "stderr.txt";
  pid_t program = spawn({"XDG_DATA_HOME=" + (data_.path / "data").string(), "XDG_RUNTIME_DIR=" + (data_.path / "run").string(),
                         "TMPDIR=" + tmp.string()},
                        errors);
  ASSERT_GT(program, 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window window = 0;
  ASSERT_TRUE(wait_while_running(program, [&] { return (window = shown_window(display, program)) != 0; },
                                 "its window shown"));
  // The page has loaded far enough to ask for what the counter kept.
  ASSERT_TRUE(wait_while_running(
      program, [&] { return fs::exists(data_.path / "data" / "dz.korva.desktop" / "webview"); }, "the page's store"));
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  EXPECT_EQ(wait_exit(program), 0);
  XCloseDisplay(display);
  std::ifstream in(errors);
  const std::string said{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
}

// A logout or a shutdown sends SIGTERM: the program ends as its close button
// ends it, exit code 0, its books closed (SQLite leaves no write-ahead log
// behind a close), what the counter kept in place.
TEST_F(WindowTest, SigtermEndsTheProgramAsItsCloseButtonDoes) {
  const fs::path tmp = data_.path / "tmp";
  fs::create_directories(tmp);
  const fs::path folder = data_.path / "data" / "dz.korva.desktop";
  pid_t program = spawn({"XDG_DATA_HOME=" + (data_.path / "data").string(), "XDG_RUNTIME_DIR=" + (data_.path / "run").string(),
                         "TMPDIR=" + tmp.string()});
  ASSERT_GT(program, 0);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const bool shown = wait_while_running(program, [&] { return shown_window(display, program) != 0; }, "its window shown");
  XCloseDisplay(display);
  ASSERT_TRUE(shown);
  // The books open, and the page far enough to have read what the counter kept.
  ASSERT_TRUE(wait_while_running(
      program, [&] { return fs::exists(folder / "webview") && fs::exists(folder / "hub.sqlite-wal"); },
      "the page's store and the books' log"));
  ::kill(program, SIGTERM);
  EXPECT_EQ(wait_exit(program), 0) << "ended by the signal itself (128) rather than by the program";
  EXPECT_FALSE(fs::exists(folder / "hub.sqlite-wal")) << "the books were not closed";
  EXPECT_TRUE(fs::exists(folder / "hub.sqlite"));
}

TEST_F(WindowTest, SecondLaunchHandsOverAndEnds) {
  const fs::path tmp = data_.path / "tmp";
  fs::create_directories(tmp);
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + (data_.path / "data").string(),
                                        "XDG_RUNTIME_DIR=" + (data_.path / "run").string(),
                                        "TMPDIR=" + tmp.string()};
  const pid_t first = spawn(env);
  ASSERT_GT(first, 0);
  // Running once its data folder exists (set-up has returned).
  ASSERT_TRUE(wait_while_running(first, [&] { return fs::exists(data_.path / "data" / "dz.korva.desktop"); },
                                 "its data folder"));

  const pid_t second = spawn(env);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second), 0);
  EXPECT_EQ(wait_exit(first, std::chrono::seconds(1)), -1) << "the first window keeps running";
  EXPECT_FALSE(fs::exists(tmp / "korvane-startup-error.txt"));

  ::kill(first, SIGTERM);
  wait_exit(first);
}

}  // namespace
