// The counter in the window between two events: a keep file the window cannot
// write (a folder in its place) is said to the cashier; a receipt whose
// print did not come out is said though a scan closed its sheet before the
// print's outcome reached the page (the outcome held back in the page until
// the scan is on the ticket).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
