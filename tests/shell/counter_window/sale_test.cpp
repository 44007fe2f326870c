// Sales made in the window itself, on demo books: a cashier scans, pays in
// cash, and the receipt prints. The first receipt of a login asks for the
// printer (the test's stand-in for the dialog picks the file printer); the
// next ones print straight to it, so a scan typed after a sale reaches the
// ticket instead of a print dialog's fields.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "desktop/handlers/register.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/window.hpp"
#include "tests/shell/window_support.hpp"

namespace {

using namespace window_support;

bool wait_for(WebKitWebView* view, const std::string& selector) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    pump(std::chrono::milliseconds(50));
    if (webkit_web_view_is_loading(view)) continue;
    if (run_js(view, "return document.querySelector('" + selector + "') ? 'yes' : 'no'", 5).text == "yes") return true;
  }
  return false;
}

// A printed file is complete once its PDF trailer is written.
bool wait_printed(const fs::path& file) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    pump(std::chrono::milliseconds(50));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.rfind("%PDF", 0) == 0 && bytes.find("%%EOF", bytes.size() > 64 ? bytes.size() - 64 : 0) != std::string::npos)
      return true;
  }
  return false;
}

// Keys as a scanner types them: through GTK into the focused web view.
void type_keys(WebKitWebView* view, const std::string& text) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  for (const char c : text) {
    const guint keyval = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<guint32>(c));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
      event->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
      gdk_event_set_device(event, keyboard);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    g_free(keys);
    pump(std::chrono::milliseconds(5));
  }
}

int ticket_lines(WebKitWebView* view) {
  return std::stoi(run_js(view, "return String(document.querySelectorAll('[data-testid=line]').length)", 5).text);
}

bool wait_lines(WebKitWebView* view, int n) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    pump(std::chrono::milliseconds(50));
    if (ticket_lines(view) == n) return true;
  }
  return false;
}

// Pays the cart in cash with F10 twice, as the keyboard would, and answers
// the counter's notice once the receipt is shown.
std::string pay_cash(WebKitWebView* view) {
  return run_js(view, R"(
    const until = async (test) => {
      for (let i = 0; i < 300; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)) }
      throw new Error('timed out')
    }
    const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    key('F10');
    const cash = await until(() => document.querySelector('[data-testid=pay-cash]'));
    cash.value = '100000';
    cash.dispatchEvent(new Event('input'));
    await until(() => document.querySelector('[data-testid=pay-change]'));
    key('F10');
    await until(() => document.querySelector('[data-testid=receipt-lines]'));
    return document.querySelector('[data-testid=counter-message]').textContent.trim();)", 60).text;
}

TEST(CounterWindow, AsksForTheReceiptPrinterOncePerLogin) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  TempDir data;
  { std::ofstream(data.path / "reset-demo.json") << "{}"; }  // demo books at set-up

  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids(desktop::system_clock(), desktop::system_random());
  desktop::add_new_command_id(dispatcher, ids);
  desktop::CommandContext commands{slot, desktop::system_clock(), desktop::system_monotonic(),
                                   desktop::system_random(), ids};
  desktop::register_commands(dispatcher, commands);
  shell::Background background;
  ASSERT_TRUE(shell::setup(data.path, slot, ids, background));

  // The cashier's choice in the dialog: the file printer, into the scratch folder.
  const fs::path printed = data.path / "receipt.pdf";
  struct Dialog {
    int shown = 0;
    std::string uri;
  } dialog{0, "file://" + printed.string()};
  shell::WindowOptions options{data.path, false};
  options.receipt_dialog = [&dialog](WebKitPrintOperation* operation, GtkWindow*) {
    ++dialog.shown;
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, dialog.uri.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    webkit_print_operation_print(operation);
    return true;
  };
  shell::MainWindow window(shell::embedded_assets(), dispatcher, options);
  WebKitWebView* view = window.web_view();
  window.load();
  ASSERT_TRUE(wait_for(view, "#app .login, #app form, #app button"));

  // The cashier logs in and a drawer is open, through the page's own bridge.
  const std::string core = core_module_path();
  const std::string login = run_js(view, R"(
    const { invoke } = await import(')" + core + R"(');
    const staff = await invoke('hub_staff');
    const cashier = staff.find((s) => s.role === 'cashier');
    await invoke('hub_login', { user: cashier.id, pin: '9604' });
    if ((await invoke('hub_drawer')) === null)
      await invoke('hub_open_drawer', { sessionId: await invoke('new_command_id'), float: '0' });
    return 'ok';)", 60).text;
  ASSERT_EQ(login, "ok");
  webkit_web_view_reload(view);
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
  window.focus();
  gtk_widget_grab_focus(GTK_WIDGET(view));

  const auto scan = [&](int lines_after) {
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    ASSERT_TRUE(wait_lines(view, lines_after)) << "the scan did not reach the ticket";
  };

  // The first sale asks for the printer and prints to it.
  scan(1);
  const std::string first = pay_cash(view);
  EXPECT_NE(first.find("Vente validée"), std::string::npos) << first;
  ASSERT_TRUE(wait_printed(printed)) << "the first receipt was not printed";
  EXPECT_EQ(dialog.shown, 1);
  fs::remove(printed);

  // A scan typed after it reaches the ticket; the second sale prints without asking.
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  ASSERT_TRUE(wait_lines(view, 0));
  scan(1);
  const std::string second = pay_cash(view);
  EXPECT_NE(second.find("Vente validée"), std::string::npos) << second;
  ASSERT_TRUE(wait_printed(printed)) << "the second receipt was not printed";
  EXPECT_EQ(dialog.shown, 1);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  scan(1);

  // A new login asks again.
  fs::remove(printed);
  ASSERT_EQ(run_js(view, R"(
    const { invoke } = await import(')" + core + R"(');
    const staff = await invoke('hub_staff');
    await invoke('hub_login', { user: staff.find((s) => s.role === 'cashier').id, pin: '9604' });
    return 'ok';)", 60).text, "ok");
  const std::string third = pay_cash(view);
  EXPECT_NE(third.find("Vente validée"), std::string::npos) << third;
  ASSERT_TRUE(wait_printed(printed)) << "the third receipt was not printed";
  EXPECT_EQ(dialog.shown, 2);
}

}  // namespace
