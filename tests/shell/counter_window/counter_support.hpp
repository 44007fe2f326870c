#pragma once
// What the tests of the counter in the window share: the demo books set up
// in a data folder, the page driven as a cashier does (keys through GTK,
// scans, payment), a stand-in for the print dialog that prints to a file, and
// waiting for a printed file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/handlers/register.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/window.hpp"
#include "tests/shell/window_support.hpp"

extern char** environ;

namespace counter_support {

using namespace window_support;

// The start of what the page shows, for a wait that gave up.
inline std::string page_text(WebKitWebView* view) {
  return "the page showing '" +
         run_js(view, "return (document.body?.innerText ?? '').slice(0, 300)", std::chrono::seconds(5)).text + "'";
}

inline bool wait_for(WebKitWebView* view, const std::string& selector) {
  const korvane_test::Patience patience;
  while (!patience.over()) {
    pump(std::chrono::milliseconds(50));
    if (webkit_web_view_is_loading(view)) continue;
    if (run_js(view, "return document.querySelector('" + selector + "') ? 'yes' : 'no'").text == "yes") return true;
  }
  korvane_test::gave_up("the page to show " + selector, page_text(view));
  return false;
}

// A printed file is complete once its PDF trailer is written.
inline void wait_printed(const fs::path& file) {
  pump_until(
      [&] {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        return bytes.rfind("%PDF", 0) == 0 &&
               bytes.find("%%EOF", bytes.size() > 64 ? bytes.size() - 64 : 0) != std::string::npos;
      },
      "a whole PDF in " + file.string(), [&] { return std::to_string(fs::exists(file) ? fs::file_size(file) : 0) + " bytes"; });
}

// A key's press or release for `window`, as the keyboard would send it
// (the caller frees it).
inline GdkEvent* key_event(GdkWindow* window, GdkEventType type, char c, guint32 time) {
  GdkDisplay* display = gdk_window_get_display(window);
  const guint keyval = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<guint32>(c));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = time;
  event->key.keyval = keyval;
  event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
  event->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  g_free(keys);
  return event;
}

// Keys as a scanner types them: through GTK into the focused web view.
inline void type_keys(WebKitWebView* view, const std::string& text) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  for (const char c : text) {
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = key_event(window, type, c, GDK_CURRENT_TIME);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    pump(std::chrono::milliseconds(5));
  }
}

inline int ticket_lines(WebKitWebView* view) {
  return std::stoi(run_js(view, "return String(document.querySelectorAll('[data-testid=line]').length)").text);
}

// Until the ticket holds `n` lines.
inline void wait_lines(WebKitWebView* view, int n) {
  pump_until([&] { return ticket_lines(view) == n; }, "a ticket of " + std::to_string(n) + " lines",
             [&] { return std::to_string(ticket_lines(view)) + " lines"; });
}

// A code typed into the scan field as a scanner types it, until the ticket
// holds `lines_after` lines.
inline void scan(WebKitWebView* view, const std::string& code, int lines_after) {
  run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'");
  type_keys(view, code + "\n");
  wait_lines(view, lines_after);
}

// The page's script that pays the cart in cash with F10 twice, as the
// keyboard would (over page_until()).
inline constexpr const char* kPaysInCash = R"(
    const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    key('F10');
    const cash = await until(() => document.querySelector('[data-testid=pay-cash]'));
    cash.value = '100000';
    cash.dispatchEvent(new Event('input'));
    await until(() => document.querySelector('[data-testid=pay-change]'));
    key('F10');)";

// Pays the cart in cash and answers the counter's notice once the receipt
// is shown.
inline std::string pay_cash(WebKitWebView* view) {
  return run_js(view, page_until() + kPaysInCash + R"(
    await until(() => document.querySelector('[data-testid=receipt-lines]'));
    return document.querySelector('[data-testid=counter-message]').textContent.trim();)").text;
}

// The core on the books of a data folder, with every command: demo books
// rebuilt at set-up when `fresh`.
struct StationBooks {
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::CommandContext commands{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                   ids};
  shell::Background background;
  bool ready = false;
  StationBooks(const fs::path& data, bool fresh) {
    if (fresh) std::ofstream(data / "reset-demo.json") << "{}";
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, commands);
    ready = shell::setup(data, slot, ids, background).has_value();
  }
};

// The core on fresh demo books in a folder of its own.
struct DemoBooks {
  TempDir data;
  StationBooks books{data.path, true};
  desktop::Dispatcher& dispatcher = books.dispatcher;
  bool ready = books.ready;
};

// Loads the page, logs the demo cashier in with a drawer open through the
// page's own bridge, and waits for the counter.
inline bool open_counter_as_cashier(shell::MainWindow& window) {
  WebKitWebView* view = window.web_view();
  window.load();
  if (!wait_for(view, "#app .login, #app form, #app button")) return false;
  const std::string login = run_js(view, R"(
    const { invoke } = await import(')" + core_module_path() + R"(');
    const staff = await invoke('hub_staff');
    const cashier = staff.find((s) => s.role === 'cashier');
    await invoke('hub_login', { user: cashier.id, pin: '9604' });
    if ((await invoke('hub_drawer')) === null)
      await invoke('hub_open_drawer', { sessionId: await invoke('new_command_id'), float: '0' });
    return 'ok';)").text;
  if (login != "ok") return false;
  webkit_web_view_reload(view);
  return wait_for(view, "[data-testid=scan]");
}

// The window and its page given the keyboard, as a cashier's first click does.
inline void focus_page(shell::MainWindow& window) {
  window.focus();
  gtk_widget_grab_focus(GTK_WIDGET(window.web_view()));
}

// The user's choice in a stand-in for the print dialog: the file printer,
// printing into `uri`, or the print system's queue `printer`; with
// `margins_mm` set, the page set-up comes back with those margins, as a
// printer's own would.
struct FileDialog {
  int shown = 0;
  std::string uri;
  bool choose = true;  // false: the dialog is cancelled
  std::string printer = {};
  double margins_mm = -1;
  std::string opened_on = {};  // the printer the dialog was opened on, last time
  std::function<bool(GtkWindow*, GtkPrintSettings**, GtkPageSetup**)> runner() {
    return [this](GtkWindow*, GtkPrintSettings** settings, GtkPageSetup** setup) {
      ++shown;
      const char* named = *settings != nullptr ? gtk_print_settings_get_printer(*settings) : nullptr;
      opened_on = named != nullptr ? named : "";
      if (!choose) return false;
      GtkPrintSettings* chosen = gtk_print_settings_new();
      if (printer.empty()) {
        // The file printer goes by its name in the dialog's language.
        gtk_print_settings_set_printer(chosen, g_dgettext("gtk30", "Print to File"));
        gtk_print_settings_set(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
        gtk_print_settings_set(chosen, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      } else {
        gtk_print_settings_set_printer(chosen, printer.c_str());
      }
      if (*settings != nullptr) g_object_unref(*settings);
      *settings = chosen;
      if (margins_mm >= 0 && *setup != nullptr) {
        gtk_page_setup_set_top_margin(*setup, margins_mm, GTK_UNIT_MM);
        gtk_page_setup_set_bottom_margin(*setup, margins_mm, GTK_UNIT_MM);
        gtk_page_setup_set_left_margin(*setup, margins_mm, GTK_UNIT_MM);
        gtk_page_setup_set_right_margin(*setup, margins_mm, GTK_UNIT_MM);
      }
      return true;
    };
  }
};

// What a program prints on its standard output, run without a shell.
inline std::string command_output(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return "";
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (started) ::waitpid(pid, &status, 0);
  return text;
}

// Whether a program of that name is on the PATH.
inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (std::string dirs = path != nullptr ? path : ""; !dirs.empty();) {
    const std::size_t colon = dirs.find(':');
    if (fs::exists(fs::path(dirs.substr(0, colon)) / name)) return true;
    dirs = colon == std::string::npos ? "" : dirs.substr(colon + 1);
  }
  return false;
}

inline std::string text_of(WebKitWebView* view, const std::string& testid) {
  return run_js(view, "return document.querySelector('[data-testid=" + testid + "]')?.textContent?.trim() ?? ''").text;
}

// Until the receipt sheet's print has an outcome the page shows: the sheet's
// "not printed" line, or the print announced and its file written.
inline void wait_not_printed(WebKitWebView* view) {
  pump_until([&] { return !text_of(view, "receipt-not-printed").empty(); }, "the receipt's \"not printed\" line",
             [&] { return page_text(view); });
}


inline void collect_buttons(GtkWidget* widget, std::string& out) {
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
    out += gtk_button_get_label(GTK_BUTTON(widget));
    out += '|';
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) collect_buttons(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

// The page's announcements of its prints answered, then held in the page
// while window.__holdPrints is set, until window.__letPrint().
inline void hold_print_announcements(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(R"(
    (() => {
      const bridge = Object.getPrototypeOf(window.webkit.messageHandlers.korvane)
      const post = bridge.postMessage
      window.__heldPrints = 0
      bridge.postMessage = function (message) {
        if (!window.__holdPrints || JSON.parse(message).cmd !== 'window_print') return post.call(this, message)
        return post.call(this, message).then((reply) => new Promise((done) => {
          window.__heldPrints++
          window.__letPrint = () => done(reply)
        }))
      }
    })())",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// GTK's print dialog, once it is up (mapped); null until then.
inline GtkWidget* print_dialog_up() {
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return dialog;
}

inline GtkWidget* find_tree_view(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = find_tree_view(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return found;
}

// Keys put on the display's queue for `window`, a scanner's 8 ms apart from
// `at`, as the display would stamp them; answers the time after the last.
inline guint32 put_keys(GdkWindow* window, const std::string& text, guint32 at) {
  for (const char c : text) {
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = key_event(window, type, c, type == GDK_KEY_PRESS ? at : at + 2);
      gdk_display_put_event(gdk_window_get_display(window), event);
      gdk_event_free(event);
    }
    at += 8;
  }
  return at;
}

// A scan: its code and Enter.
inline void put_scan(GdkWindow* window, const std::string& code, guint32 start) { put_keys(window, code + "\n", start); }


}  // namespace counter_support
