#pragma once
// What the tests of the window share: a scratch folder, running script in
// the page, pumping the main loop while waiting, and the page's picture.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include "shell/assets/serve.hpp"
#include "tests/waiting.hpp"

namespace window_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "korvane-win-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

struct JsResult {
  bool done = false;
  bool ok = false;
  std::string text;
};

// Runs an async function body in the page and waits for its string answer,
// at most `limit`: a failure when that is the patience and none came.
inline JsResult run_js(WebKitWebView* view, const std::string& body,
                       std::chrono::milliseconds limit = korvane_test::kPatience) {
  JsResult r;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<JsResult*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        out->done = true;
        if (v != nullptr) {
          char* s = jsc_value_to_string(v);
          out->ok = true;
          out->text = s;
          g_free(s);
          g_object_unref(v);
        } else {
          out->text = error != nullptr ? error->message : "?";
          if (error != nullptr) g_error_free(error);
        }
      },
      &r);
  const korvane_test::Patience patience(limit);
  while (!r.done && !patience.over()) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  if (!r.done && korvane_test::waits_for_it(limit)) {
    korvane_test::gave_up("the page's script to answer", "no answer to: " + body.substr(0, 160), limit);
  }
  return r;
}

// An `until` for a script run_js runs: it looks again every 50 ms until its
// test holds, and gives up a little before run_js does, saying what it
// waited for, so that a test that gave up leaves no loop polling in the
// page. One bound for the whole script, from its start.
inline std::string page_until() {
  const auto bound = korvane_test::kPatience - std::chrono::seconds(5);
  return R"(
  const givesUp = performance.now() + )" + std::to_string(bound.count()) + R"(;
  const until = async (test) => {
    for (;;) {
      const v = test();
      if (v) return v;
      if (performance.now() > givesUp) throw new Error('waited in the page for ' + test.toString());
      await new Promise((r) => setTimeout(r, 50));
    }
  };)";
}

// Script that forgets what the window keeps for the counter (each login's
// ticket, held tickets and receipts), once the page's own last write of it,
// put off to the frame after a change, has gone: a reload then starts on an
// empty ticket.
inline constexpr char kForgetKeptCounters[] = R"(
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
  const bridge = window.webkit.messageHandlers.korvane;
  const all = JSON.parse(await bridge.postMessage(JSON.stringify({ cmd: 'window_kept' }))).value;
  for (const key of Object.keys(all))
    await bridge.postMessage(JSON.stringify({ cmd: 'window_keep', args: { key, text: null } }));)";

inline void pump(std::chrono::milliseconds d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

// Pumps the main loop until `done()` holds: false, and a failure saying
// `what` it waited for and what `seen()` says there is instead, when it did
// not within the patience.
template <typename Done, typename Seen>
bool pump_until(Done done, std::string_view what, Seen seen) {
  const korvane_test::Patience patience;
  while (!done()) {
    if (patience.over()) {
      korvane_test::gave_up(what, seen());
      return false;
    }
    pump(std::chrono::milliseconds(10));
  }
  return true;
}
template <typename Done>
bool pump_until(Done done, std::string_view what = "the window's event") {
  return pump_until(done, what, [] { return std::string("it not yet so"); });
}

// Where the tests leave pictures for a person to look at.
inline fs::path artifacts_folder() {
  const fs::path folder = fs::path(KORVANE_SOURCE_DIR) / "test-artifacts";
  fs::create_directories(folder);
  return folder;
}

// The page as the window draws it, saved as a PNG; false when the web view
// gave no picture.
inline bool save_snapshot(WebKitWebView* view, const fs::path& file) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
        s->done = true;
      },
      &shot);
  pump_until([&] { return shot.done; }, "the page's picture");
  if (shot.surface == nullptr) return false;
  const bool saved = cairo_surface_write_to_png(shot.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(shot.surface);
  return saved;
}

inline std::string core_module_path() {
  for (const shell::Asset& a : shell::asset_table()) {
    if (a.path.rfind("/assets/core-", 0) == 0) return std::string(a.path);
  }
  return "";
}

}  // namespace window_support
