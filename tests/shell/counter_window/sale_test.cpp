// The counter in the window itself, on demo books. Sales: a cashier scans,
// pays in cash, and the receipt prints; the first receipt of a login asks
// for the printer (the test's stand-in for the dialog picks the file
// printer), the next ones print straight to it, so a scan typed after a sale
// reaches the ticket instead of a print dialog's fields. Layout: with the
// window's own fonts, eight ticket lines and the totals fit at 1366 × 768 in
// the three languages.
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
  for (;;) {
    pump(std::chrono::milliseconds(50));
    if (webkit_web_view_is_loading(view)) continue;
    if (run_js(view, "return document.querySelector('" + selector + "') ? 'yes' : 'no'").text == "yes") return true;
  }
}

// A printed file is complete once its PDF trailer is written. Waits however
// long a loaded machine takes; a receipt never printed is ended by CTest's
// timeout.
void wait_printed(const fs::path& file) {
  pump_until([&] {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.rfind("%PDF", 0) == 0 && bytes.find("%%EOF", bytes.size() > 64 ? bytes.size() - 64 : 0) != std::string::npos;
  });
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
  return std::stoi(run_js(view, "return String(document.querySelectorAll('[data-testid=line]').length)").text);
}

// Until the ticket holds `n` lines; a ticket that never gets there is ended
// by CTest's timeout.
void wait_lines(WebKitWebView* view, int n) {
  pump_until([&] { return ticket_lines(view) == n; });
}

// Pays the cart in cash with F10 twice, as the keyboard would, and answers
// the counter's notice once the receipt is shown.
std::string pay_cash(WebKitWebView* view) {
  return run_js(view, R"(
    const until = async (test) => {
      for (;;) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)) }
    }
    const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    key('F10');
    const cash = await until(() => document.querySelector('[data-testid=pay-cash]'));
    cash.value = '100000';
    cash.dispatchEvent(new Event('input'));
    await until(() => document.querySelector('[data-testid=pay-change]'));
    key('F10');
    await until(() => document.querySelector('[data-testid=receipt-lines]'));
    return document.querySelector('[data-testid=counter-message]').textContent.trim();)").text;
}

// The core on demo books, rebuilt at set-up, with every command.
struct DemoBooks {
  TempDir data;
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::CommandContext commands{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                   ids};
  shell::Background background;
  bool ready = false;
  DemoBooks() {
    { std::ofstream(data.path / "reset-demo.json") << "{}"; }
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, commands);
    ready = shell::setup(data.path, slot, ids, background).has_value();
  }
};

// Loads the page, logs the demo cashier in with a drawer open through the
// page's own bridge, and waits for the counter.
bool open_counter_as_cashier(shell::MainWindow& window) {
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

TEST(CounterWindow, AsksForTheReceiptPrinterOncePerLogin) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path& data = books.data.path;

  // The cashier's choice in the dialog: the file printer, into the scratch folder.
  const fs::path printed = data / "receipt.pdf";
  struct Dialog {
    int shown = 0;
    std::string uri;
  } dialog{0, "file://" + printed.string()};
  shell::WindowOptions options{data, false};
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
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  const std::string core = core_module_path();
  window.focus();
  gtk_widget_grab_focus(GTK_WIDGET(view));

  const auto scan = [&](int lines_after) {
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, lines_after);
  };

  // The first sale asks for the printer and prints to it.
  scan(1);
  const std::string first = pay_cash(view);
  EXPECT_NE(first.find("Vente validée"), std::string::npos) << first;
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 1);
  fs::remove(printed);

  // A scan typed after it reaches the ticket; the second sale prints without asking.
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  wait_lines(view, 0);
  scan(1);
  const std::string second = pay_cash(view);
  EXPECT_NE(second.find("Vente validée"), std::string::npos) << second;
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 1);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  scan(1);

  // Other prints keep WebKit's own dialog (taken here, after the window's
  // handler has passed it on): announced as documents, even right after a
  // receipt's announcement, or not announced at all.
  int documents = 0;
  g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer n) {
                     ++*static_cast<int*>(n);
                     return gboolean(TRUE);
                   }),
                   &documents);
  ASSERT_EQ(run_js(view, R"(
    const bridge = window.webkit.messageHandlers.korvane;
    await bridge.postMessage(JSON.stringify({ cmd: 'window_print', args: { kind: 'receipt' } }));
    await bridge.postMessage(JSON.stringify({ cmd: 'window_print', args: { kind: 'document' } }));
    window.print();
    window.print();
    return 'ok';)").text, "ok");
  EXPECT_EQ(documents, 2);
  EXPECT_EQ(dialog.shown, 1);

  // A new login asks again.
  fs::remove(printed);
  ASSERT_EQ(run_js(view, R"(
    const { invoke } = await import(')" + core + R"(');
    const staff = await invoke('hub_staff');
    await invoke('hub_login', { user: staff.find((s) => s.role === 'cashier').id, pin: '9604' });
    return 'ok';)").text, "ok");
  const std::string third = pay_cash(view);
  EXPECT_NE(third.find("Vente validée"), std::string::npos) << third;
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 2);

  // Printed again at once: one receipt on the page to print, not two.
  fs::remove(printed);
  EXPECT_EQ(run_js(view, R"(
    const print = document.querySelector('[data-testid=receipt-print]');
    print.click();
    print.click();
    return String(document.querySelectorAll('#korvane-print').length);)").text, "1");
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 2);
}

// With WebKitGTK's own fonts (an Arabic fallback font sets other heights
// than Chromium's): the guide shown, eight lines, the totals and the
// validate button in view, and the top bar's items whole and apart.
TEST(CounterWindow, EightTicketLinesAndTheTotalsFitInEveryLanguage) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  for (const std::string lang : {"fr", "ar", "en"}) {
    SCOPED_TRACE(lang);
    // The counter keeps its ticket across a reload: each language starts on
    // an empty one.
    ASSERT_EQ(run_js(view, "localStorage.setItem('korva-locale', '" + lang + "');"
                           " Object.keys(sessionStorage).filter((k) => k.startsWith('korva-counter:'))"
                           ".forEach((k) => sessionStorage.removeItem(k)); return 'ok'").text,
              "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    const JsResult r = run_js(view, R"(
      const until = async (test) => {
        for (;;) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)) }
      }
      const codes = ['6139990000011', '6139990000035', '6139990000059', '6139990000066',
                     '6139990000073', '6139990000080', '6139990000097', '6139990000103']
      const lines = () => document.querySelectorAll('[data-testid=line]')
      for (const code of codes) {
        const n = lines().length
        const scan = document.querySelector('[data-testid=scan]')
        scan.value = code
        scan.dispatchEvent(new Event('input'))
        scan.form.requestSubmit()
        await until(() => lines().length === n + 1)
      }
      const problems = []
      if (innerWidth !== 1366 || innerHeight !== 768) problems.push(`viewport ${innerWidth} × ${innerHeight}`)
      if (!document.querySelector('.guide')) problems.push('no guide')
      const inView = (el) => { const r = el.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight }
      lines().forEach((l, i) => inView(l) || problems.push(`line ${i + 1} out of view`))
      for (const sel of ['[data-testid=totals] dl', '[data-testid=validate]'])
        inView(document.querySelector(sel)) || problems.push(`${sel} out of view`)
      const items = [...document.querySelector('header.top').children].filter((e) => !e.classList.contains('spacer'))
      const boxes = items.map((e) => [e.className, e.getBoundingClientRect()])
      for (const e of items)
        for (const d of [e, ...e.querySelectorAll('*')])
          if (d.scrollWidth > d.clientWidth + 1 && getComputedStyle(d).overflow !== 'visible') problems.push(`${e.className} cut`)
      boxes.forEach(([a, ra], i) => boxes.slice(i + 1).forEach(([b, rb]) => {
        if (ra.right > rb.left + 0.5 && rb.right > ra.left + 0.5 && ra.bottom > rb.top + 0.5 && rb.bottom > ra.top + 0.5)
          problems.push(`${a} over ${b}`)
      }))
      return problems.join('; ') || 'fits')");
    EXPECT_EQ(r.text, "fits");
  }
}

}  // namespace
