// The counter in the window between two events: a keep file the window cannot
// write (a folder in its place) is said to the cashier; a receipt whose
// print did not come out is said though a scan closed its sheet before the
// print's outcome reached the page (the outcome held back in the page until
// the scan is on the ticket), or came while its dialog was up, the dialog
// then cancelled (the dialog held until the scan is read); a stop (SIGTERM)
// with GTK's print dialog up ends the run, the counter's keep written, and
// prints nothing.
#include <filesystem>

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <gtk/gtkunixprint.h>

#include "shell/platform/platform.hpp"
#include "tests/shell/counter_window/counter_support.hpp"

namespace {

using namespace counter_support;

// The print outcomes the window sends, held in the page until
// window.__releaseOutcomes() lets them through in order.
void hold_print_outcomes(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(R"(
    window.__heldOutcomes = []
    window.addEventListener('korvane-print-outcome', (e) => {
      if (e.detail && e.detail.released) return
      e.stopImmediatePropagation()
      window.__heldOutcomes.push(e.detail)
    }, true)
    window.__releaseOutcomes = () => {
      for (const detail of window.__heldOutcomes.splice(0))
        window.dispatchEvent(new CustomEvent('korvane-print-outcome', { detail: { ...detail, released: true } }))
    })",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// The print outcomes the window sends, noted in the page as they come
// (window.__told), nothing held.
void note_print_outcomes(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new(
      "window.__told = []; window.addEventListener('korvane-print-outcome', (e) => window.__told.push(e.detail), true)",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

TEST(CounterBetween, AKeepFileTheWindowCannotWriteIsSaid) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  fs::create_directories(books.data.path / shell::kCounterKeepFile / "in-the-way");
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  scan(view, "6139990000011", 1);
  pump_until([&] { return !text_of(view, "keep-alert").empty(); });
  EXPECT_NE(text_of(view, "keep-alert").find("ne garde plus le ticket"), std::string::npos) << text_of(view, "keep-alert");
}

TEST(CounterBetween, AReceiptThatDidNotPrintIsSaidWhenAScanClosedItsSheetFirst) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  FileDialog dialog;
  dialog.choose = false;  // the receipt's print dialog is cancelled
  shell::WindowOptions options{books.data.path, false};
  options.print_dialog = dialog.runner();
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
  WebKitWebView* view = window.web_view();
  hold_print_outcomes(view);
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  scan(view, "6139990000011", 1);
  pay_cash(view);
  // The print's outcome is on its way, not yet heard.
  pump_until([&] { return run_js(view, "return String(window.__heldOutcomes.length)").text == "1"; });
  EXPECT_EQ(dialog.shown, 1);
  // The next customer's scan: its first key closes the sheet.
  type_keys(view, "6139990000035\n");
  wait_lines(view, 1);
  EXPECT_EQ(text_of(view, "receipt-lines"), "") << "the sheet closed under the scan";
  ASSERT_EQ(run_js(view, "window.__releaseOutcomes(); return 'ok'").text, "ok");
  pump_until([&] { return text_of(view, "not-printed").find("pas sorti") != std::string::npos; });
  EXPECT_EQ(ticket_lines(view), 1);
}

// Pays the cart in cash with F10 twice, as the keyboard would, without
// waiting for what comes of it (pay_cash waits for the receipt's sheet).
void confirm_in_cash(WebKitWebView* view) {
  ASSERT_EQ(run_js(view, page_until() + kPaysInCash + "\n    return 'ok'").text, "ok");
}

// The books' answer to the sale held until released: what the cashier
// gives meanwhile waits on the page for the next ticket.
struct HeldSale {
  desktop::Dispatcher door;
  bool holding = false;
  std::function<void()> release;  // set once an answer is held
  explicit HeldSale(desktop::Dispatcher& books) {
    for (const std::string& name : books.names()) {
      door.add(name, [this, &books, name](desktop::Invocation&& call) {
        if (name != "hub_validate_sale" || !holding) {
          books.dispatch_command(std::move(call));
          return;
        }
        auto outer = std::make_shared<desktop::Responder>(std::move(call.responder));
        books.dispatch_command(desktop::Invocation{call.name, call.payload, false,
                                                   desktop::Responder([this, outer](bool ok, std::string text) {
                                                     // Answered on the books' side; handed on when let go.
                                                     auto answer = [outer, ok, text = std::move(text)] {
                                                       if (ok) outer->resolve_text(text);
                                                       else outer->reject(text);
                                                     };
                                                     g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) {
                                                       std::unique_ptr<std::pair<HeldSale*, std::function<void()>>> held(
                                                           static_cast<std::pair<HeldSale*, std::function<void()>>*>(data));
                                                       held->first->release = std::move(held->second);
                                                       return gboolean(G_SOURCE_REMOVE);
                                                     }, new std::pair<HeldSale*, std::function<void()>>(this, std::move(answer)), nullptr);
                                                   })});
      });
    }
  }
};

// The next customer's code scanned right after the confirming F10: while
// the sale is sent (its answer held until the code waits on the page),
// while its receipt's sheet is up (its print's announcement held until the
// code is on the next ticket), or into the receipt's dialog (held up until
// the code is read); the dialog then cancelled. The window tells the page
// the receipt did not print, the code is on the next ticket, and the page
// says it.
TEST(CounterBetween, AReceiptWhoseDialogIsCancelledAfterAScanIsSaid) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  enum class When { sent, sheet, dialog };
  for (const When when : {When::dialog, When::sent, When::sheet}) {
    SCOPED_TRACE(when == When::dialog ? "scanned into the dialog"
                 : when == When::sent ? "scanned while the sale is sent" : "scanned while the sheet waits to print");
    DemoBooks books;
    ASSERT_TRUE(books.ready);
    HeldSale sale(books.dispatcher);
    sale.holding = when == When::sent;
    shell::WindowOptions options{books.data.path, false};
    GdkWindow* own = nullptr;
    int dialogs = 0;
    options.print_dialog = [&](GtkWindow*, GtkPrintSettings**, GtkPageSetup**) {
      ++dialogs;
      if (when == When::dialog) put_scan(own, "6139990000035", gtk_get_current_event_time() + 1000);
      while (gdk_events_pending()) g_main_context_iteration(nullptr, TRUE);
      return false;
    };
    shell::MainWindow window(shell::embedded_assets(), sale.door, options);
    WebKitWebView* view = window.web_view();
    note_print_outcomes(view);
    hold_print_announcements(view);
    ASSERT_TRUE(open_counter_as_cashier(window));
    focus_page(window);
    own = gtk_widget_get_window(GTK_WIDGET(view));
    scan(view, "6139990000011", 1);
    if (when == When::sheet) {
      ASSERT_EQ(run_js(view, "window.__holdPrints = true; return 'ok'").text, "ok");
    }
    confirm_in_cash(view);
    if (when == When::sent) {
      pump_until([&] { return static_cast<bool>(sale.release); }, "the sale's answer held");
      put_scan(own, "6139990000035", gtk_get_current_event_time() + 1000);
      pump_until([&] { return text_of(view, "waiting-code") == "6139990000035"; }, "the code waiting for the next ticket",
                 [&] { return page_text(view); });
      sale.release();
    } else if (when == When::sheet) {
      pump_until([&] { return run_js(view, "return String(window.__heldPrints)").text == "1"; }, "the receipt's print announced");
      put_scan(own, "6139990000035", gtk_get_current_event_time() + 1000);
      pump_until([&] { return ticket_lines(view) == 1; }, "the code on the next ticket", [&] { return page_text(view); });
      run_js(view, "window.__holdPrints = false; window.__letPrint(); return 'ok'");
    }
    pump_until([&] { return dialogs == 1; }, "the receipt's dialog");
    // The window's word to the page: not printed.
    ASSERT_TRUE(pump_until([&] { return run_js(view, "return String(window.__told.length)").text == "1"; },
                           "the window telling the receipt's outcome"));
    EXPECT_EQ(run_js(view, "return JSON.stringify(window.__told[0])").text, R"({"printed":false})");
    EXPECT_TRUE(pump_until([&] { return ticket_lines(view) == 1; }, "the scan on the next ticket", [&] { return page_text(view); }));
    EXPECT_TRUE(pump_until(
        [&] {
          return !text_of(view, "receipt-not-printed").empty() ||
                 text_of(view, "not-printed").find("pas sorti") != std::string::npos;
        },
        "the receipt said as not printed", [&] { return page_text(view); }));
  }
}

// What SIGTERM does in the program (a logout, a shutdown): the window
// closed as its close button closes it.
gboolean close_on_terminate(gpointer window) {
  static_cast<shell::MainWindow*>(window)->close();
  return G_SOURCE_CONTINUE;
}

struct Stop {
  bool sent = false;   // SIGTERM sent with the dialog up
  bool stuck = false;  // the run was still going at the patience
};
gboolean terminate_under_the_dialog(gpointer data) {
  auto* stop = static_cast<Stop*>(data);
  if (print_dialog_up() == nullptr || gdk_events_pending()) return G_SOURCE_CONTINUE;
  stop->sent = true;
  ::kill(::getpid(), SIGTERM);
  return G_SOURCE_REMOVE;
}

TEST(CounterBetween, AStopWithThePrintDialogUpEndsTheRunAndPrintsNothing) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  {
    // GTK's own dialog: the file printer alone, nothing chosen yet.
    shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(open_counter_as_cashier(window));
    focus_page(window);
    scan(view, "6139990000011", 1);
    // Paid; the receipt's dialog opens once its sheet is up.
    confirm_in_cash(view);
    // The run as the program runs it, SIGTERM handled as it handles it.
    g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    const guint terminate = g_unix_signal_add(SIGTERM, &close_on_terminate, &window);
    Stop stop;
    g_timeout_add(50, &terminate_under_the_dialog, &stop);
    const guint patience = g_timeout_add_seconds(
        static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(korvane_test::kPatience).count()),
        +[](gpointer data) {
          static_cast<Stop*>(data)->stuck = true;
          GList* up = gtk_window_list_toplevels();
          for (GList* w = up; w != nullptr; w = w->next)
            if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
          g_list_free(up);
          gtk_main_quit();
          return gboolean(G_SOURCE_REMOVE);
        },
        &stop);
    gtk_main();
    g_source_remove(terminate);
    if (!stop.stuck) g_source_remove(patience);
    EXPECT_TRUE(stop.sent) << "the dialog never came up";
    EXPECT_FALSE(stop.stuck) << "the run went on after SIGTERM with the dialog up";
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
      EXPECT_FALSE(GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) << "the dialog stays up";
    g_list_free(windows);
  }
  // Closed: what the counter kept is on disk, the sale answered in it.
  const auto kept = shell::read_small_file(books.data.path / shell::kCounterKeepFile, 64u << 20);
  ASSERT_TRUE(kept.has_value());
  const nlohmann::json all = nlohmann::json::parse(*kept, nullptr, false);
  bool sold = false;
  for (const auto& [key, text] : all.items()) {
    if (key.rfind("korva-counter:", 0) != 0 || !text.is_string()) continue;
    const nlohmann::json counter = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
    sold = sold || (counter.is_object() && counter.contains("last"));
  }
  EXPECT_TRUE(sold) << "the sale's receipt is not in what the counter kept: " << *kept;
}

}  // namespace
