// The counter in the window itself, on demo books. Sales: a cashier scans,
// pays in cash, and the receipt prints; the station's first receipt asks for
// the printer (the test's stand-in for the dialog picks the file printer),
// the next ones print straight to it across logins and restarts, so a scan
// typed after a sale reaches the ticket instead of a print dialog's fields;
// a failed print says so and asks again. The print dialog itself speaks the
// page's language, and a code scanned into it reaches the ticket. Layout:
// with the window's own fonts, eight ticket lines, their names whole, and the
// totals fit at 1366 × 768 in the three languages.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include "desktop/handlers/register.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/window.hpp"
#include "tests/shell/counter_window/counter_support.hpp"

namespace {

using namespace counter_support;

TEST(CounterWindow, KeepsTheReceiptPrinterAcrossLoginsAndRestartsUntilAPrintFails) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path& data = books.data.path;
  const fs::path out = data / "out";
  fs::create_directories(out);
  const fs::path printed = out / "receipt.pdf";
  const fs::path kept = data / shell::kReceiptPrinterFile;
  FileDialog dialog{0, "file://" + printed.string()};
  shell::WindowOptions options{data, false};
  options.print_dialog = dialog.runner();
  const std::string core = core_module_path();

  const auto scan = [&](WebKitWebView* view, int lines_after) {
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, lines_after);
  };
  const auto sell = [&](WebKitWebView* view) {
    scan(view, 1);
    const std::string sold = pay_cash(view);
    EXPECT_NE(sold.find("Vente validée"), std::string::npos) << sold;
  };
  const auto close_receipt = [&](WebKitWebView* view) {
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
    wait_lines(view, 0);
  };
  const auto login_again = [&](WebKitWebView* view) {
    ASSERT_EQ(run_js(view, R"(
      const { invoke } = await import(')" + core + R"(');
      await invoke('hub_logout');
      const staff = await invoke('hub_staff');
      await invoke('hub_login', { user: staff.find((s) => s.role === 'cashier').id, pin: '9604' });
      return 'ok';)").text, "ok");
  };

  {
    shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(open_counter_as_cashier(window));
    focus_page(window);

    // The station's first receipt asks for the printer, and keeps it.
    sell(view);
    wait_printed(printed);
    EXPECT_EQ(dialog.shown, 1);
    pump_until([&] { return fs::exists(kept); });
    fs::remove(printed);

    // A scan typed after it reaches the ticket; after a logout and a new
    // login the next receipt prints without asking.
    close_receipt(view);
    login_again(view);
    sell(view);
    wait_printed(printed);
    EXPECT_EQ(dialog.shown, 1);
    close_receipt(view);
    scan(view, 1);

    // Other prints keep WebKit's own dialog (taken here, after the window's
    // handler has passed it on): announced as documents, even right after a
    // receipt's announcement, or not announced at all. The window takes the
    // prints in the order they were announced.
    int documents = 0;
    const gulong taken = g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer n) {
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
      window.print();
      return 'ok';)").text, "ok");
    EXPECT_EQ(documents, 2);
    EXPECT_EQ(dialog.shown, 1);

    // Printed again at once: one receipt on the page to print, not two, and
    // both prints go to the receipt printer (none falls to WebKit's dialog).
    fs::remove(printed);
    pay_cash(view);
    EXPECT_EQ(run_js(view, R"(
      const print = document.querySelector('[data-testid=receipt-print]');
      print.click();
      print.click();
      return String(document.querySelectorAll('#korvane-print').length);)").text, "1");
    wait_printed(printed);
    EXPECT_EQ(dialog.shown, 1);
    close_receipt(view);
    EXPECT_EQ(documents, 2);
    g_signal_handler_disconnect(view, taken);
  }

  // A restart on the same data folder prints to the same printer.
  fs::remove(printed);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  sell(view);
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 1);
  close_receipt(view);

  // The printer gone: the sheet says the receipt was not printed, and the
  // next receipt asks again.
  fs::remove_all(out);
  sell(view);
  wait_not_printed(view);
  EXPECT_EQ(text_of(view, "receipt-not-printed"), "Pas imprimé : F12 pour imprimer à nouveau");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(dialog.shown, 1);
  fs::create_directories(out);
  // F12 on the sheet prints it again, asking for the printer.
  ASSERT_EQ(run_js(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F12', bubbles: true })); return 'ok'").text,
            "ok");
  wait_printed(printed);
  EXPECT_EQ(dialog.shown, 2);
  pump_until([&] { return fs::exists(kept); });
}

// GTK's print dialog itself, as WebKit runs it for the first receipt: up in
// the page's language (and direction), a code scanned into it never typed
// into its fields, then, once it is cancelled, the code on the ticket and the
// sheet saying the receipt was not printed.
struct SeenDialog {
  std::string title;
  std::string buttons;  // the buttons' labels, joined by "|"
  bool rtl = false;
  std::string search;   // what the printer list's search field holds after the scan
  bool closed = false;  // the scan's Enter pressed a button: the dialog went, or asked more
  bool print_enabled = false;  // its "Print" could be pressed without a printer clicked first
  std::string selected;        // the printer selected as it opened
  bool done = false;
  fs::path picture;     // where the dialog's picture is saved for a person to look at
};

gboolean inspect_print_dialog(gpointer data) {
  auto* seen = static_cast<SeenDialog*>(data);
  GtkWidget* dialog = nullptr;
  GtkWidget* other = nullptr;  // a dialog over it (what a print to a file asks)
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
    if (std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkPrintUnixDialog") dialog = GTK_WIDGET(w->data);
    else other = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  if (other != nullptr && !seen->title.empty()) {
    seen->closed = true;
    gtk_dialog_response(GTK_DIALOG(other), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
  }
  if (dialog == nullptr && !seen->title.empty()) {
    seen->closed = seen->done = true;
    return G_SOURCE_REMOVE;
  }
  if (dialog == nullptr) return G_SOURCE_CONTINUE;  // not up yet
  static int step = 0;
  if (seen->title.empty()) {
    seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
    collect_buttons(dialog, seen->buttons);
    seen->rtl = gtk_widget_get_direction(dialog) == GTK_TEXT_DIR_RTL;
    if (GtkWidget* list = find_tree_view(dialog)) gtk_widget_grab_focus(list);
    put_scan(gtk_widget_get_window(dialog), "6139990000035", gtk_get_current_event_time() + 1000);
    step = 0;
    return G_SOURCE_CONTINUE;
  }
  // Once every key is read, and the filter has had the time to hand on any it held.
  if (gdk_events_pending() || ++step < 10) return G_SOURCE_CONTINUE;
  if (GtkWidget* list = find_tree_view(dialog)) {
    if (GtkEntry* entry = gtk_tree_view_get_search_entry(GTK_TREE_VIEW(list))) seen->search = gtk_entry_get_text(entry);
  }
  if (GtkWidget* print = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
    seen->print_enabled = gtk_widget_is_sensitive(print);
  if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog)))
    seen->selected = gtk_printer_get_name(printer);
  GdkWindow* drawn = gtk_widget_get_window(dialog);
  if (GdkPixbuf* picture = gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn))) {
    gdk_pixbuf_save(picture, seen->picture.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
  }
  seen->done = true;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

TEST(CounterWindow, ThePrintDialogSpeaksThePagesLanguageAndAScanIntoItReachesTheTicket) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  const struct {
    std::string lang, title, print, cancel, not_printed;
    bool rtl;
  } rows[] = {
      {"fr", "Imprimer", "_Imprimer", "A_nnuler", "Pas imprimé : F12 pour imprimer à nouveau", false},
      {"ar", "اطبع", "ا_طبع", "أ_لغِ", "لم يُطبع: F12 للطباعة من جديد", true},
      {"en", "Print", "_Print", "_Cancel", "Not printed: F12 to print again", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "localStorage.setItem('korva-locale', '" + row.lang +
                               "'); return 'ok'").text,
              "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, 1);

    SeenDialog seen;
    seen.picture = artifacts_folder() / ("print-dialog-" + row.lang + ".png");
    g_timeout_add(50, &inspect_print_dialog, &seen);  // until it has seen the dialog through
    pay_cash(view);
    pump_until([&] { return seen.done; });

    EXPECT_EQ(seen.title, row.title);
    EXPECT_NE(seen.buttons.find(row.print), std::string::npos) << seen.buttons;
    EXPECT_NE(seen.buttons.find(row.cancel), std::string::npos) << seen.buttons;
    EXPECT_EQ(seen.rtl, row.rtl);
    // Without a kept printer, and here without a default one, a printer is
    // selected as the dialog opens all the same, so Enter or one click prints.
    EXPECT_TRUE(seen.print_enabled) << "selected: " << seen.selected;
    EXPECT_FALSE(seen.selected.empty());
    EXPECT_FALSE(seen.closed) << "the scan's Enter closed the dialog";
    EXPECT_EQ(seen.search, "") << "the scan was typed into the dialog";
    // The scanned semolina is on the ticket. The print's outcome and the
    // scan's keys reach the page by two ways, in either order: the sheet
    // says the receipt was not printed when the outcome came first, else the
    // scan closed the sheet and the counter's line says it.
    wait_lines(view, 1);
    pump_until([&] { return !text_of(view, "receipt-not-printed").empty() || !text_of(view, "not-printed").empty(); });
    const std::string line = text_of(view, "line");
    EXPECT_NE(line.find(row.lang == "ar" ? "سميد" : "Semoule"), std::string::npos) << line;
    if (const std::string sheet = text_of(view, "receipt-not-printed"); !sheet.empty()) {
      EXPECT_EQ(sheet, row.not_printed);
      // Closed, the sheet leaves its line on the counter.
      ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
    }
    pump_until([&] { return text_of(view, "not-printed").find("F12") != std::string::npos; });
  }
}

// With WebKitGTK's own fonts (an Arabic fallback font sets other heights
// than Chromium's): the guide shown, eight lines with their names and levels
// whole, the totals and the validate button in view, and the top bar's
// items whole and apart.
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
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "localStorage.setItem('korva-locale', '" + lang +
                               "'); return 'ok'").text,
              "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    const JsResult r = run_js(view, page_until() + R"(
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
      // Each name and level whole: its text within its cell, on two lines at most.
      for (const row of lines())
        for (const cell of [row.cells[1], row.cells[2]]) {
          const range = document.createRange()
          range.selectNodeContents(cell)
          const box = cell.getBoundingClientRect()
          const rects = [...range.getClientRects()].filter((r) => r.width > 0)
          const middles = rects.map((r) => (r.top + r.bottom) / 2).sort((a, b) => a - b)
          const count = middles.filter((m, i) => i === 0 || m - middles[i - 1] > 7).length
          if (count > 2 || rects.some((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5))
            problems.push(`"${cell.textContent.trim()}" cut`)
        }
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
    save_snapshot(view, artifacts_folder() / ("counter-window-" + lang + ".png"));
  }
}

}  // namespace

namespace {

// The window's counter checks each sale against what the books hold after
// the one before: 120 lentils, a sale of 100, then 30 are 10 short and need
// the approval the counter never gives, as on the page.
TEST(CounterWindow, ASecondSaleBeyondWhatTheFirstLeftNeedsTheApproval) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::WindowOptions options{books.data.path, false};
  FileDialog dialog{0, "file://" + (books.data.path / "receipt.pdf").string()};
  options.print_dialog = dialog.runner();
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  const auto lentils = [&](const std::string& count) {
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000110\n");
    wait_lines(view, 1);
    ASSERT_EQ(run_js(view, "const q = document.querySelector('[data-testid=qty]'); q.value = '" + count +
                               "'; q.dispatchEvent(new Event('change')); return 'ok'").text,
              "ok");
    pump_until([&] { return run_js(view, "return document.querySelector('[data-testid=qty]').value").text == count; });
  };

  lentils("100");
  EXPECT_NE(text_of(view, "line").find("OK"), std::string::npos) << text_of(view, "line");
  EXPECT_NE(pay_cash(view).find("Vente validée"), std::string::npos);
  wait_printed(books.data.path / "receipt.pdf");
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  wait_lines(view, 0);

  lentils("30");
  EXPECT_NE(text_of(view, "line").find("Manque 10"), std::string::npos) << text_of(view, "line");
  EXPECT_EQ(run_js(view, "return document.querySelector('.flag')?.textContent.trim() ?? ''").text,
            "Validation du gérant requise");
  ASSERT_EQ(run_js(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', bubbles: true })); return 'ok'").text,
            "ok");
  pump_until([&] { return text_of(view, "counter-message") == "Validation du gérant requise avant de valider"; });
  EXPECT_EQ(run_js(view, "return String(document.querySelectorAll('[data-testid=payment]').length)").text, "0");
  save_snapshot(view, artifacts_folder() / "counter-window-approval-fr.png");
}

}  // namespace
