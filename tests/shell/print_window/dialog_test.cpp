// GTK's print dialog itself, as the window opens it for a station's first
// receipt, with print queues of which none is the system's default: a
// printer is selected as it opens, so its "Print" takes Enter or one click,
// in every language.
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

TEST(WindowPrint, ThePrintDialogOpensWithAPrinterSelected) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  ASSERT_TRUE(cups().add_queue("counter"));
  ASSERT_TRUE(cups().add_queue("office"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  for (const std::string lang : {"fr", "ar", "en"}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "localStorage.setItem('korva-locale', '" + lang + "'); return 'ok'").text, "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, 1);
    OpenedDialog seen;
    seen.rows_wanted = 3;  // the two queues and the file printer
    g_timeout_add(50, &look_at_dialog, &seen);
    pay_cash(view);
    pump_until([&] { return seen.done; });
    EXPECT_TRUE(seen.print_enabled) << "selected: \"" << seen.selected << "\"";
    EXPECT_FALSE(seen.selected.empty());
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  }
}

}  // namespace
