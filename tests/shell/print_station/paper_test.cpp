// Which printer GTK's print dialog opens on, as the window runs it for a
// station's first receipt and for an A4 invoice, with a thermal queue set up
// for an 80 mm roll, a laser set up for A4 and a queue whose paper is not
// said: the roll for the receipt and the A4 queue for the invoice, whichever
// of them is the system's default or with none; never the file printer.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

// The queues of the print system.
int queues() {
  const std::string text = command_output({"lpstat", "-e"});
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// What the dialog selected as it opened for the print `start` starts.
template <typename Start>
std::string selected_for(Start start) {
  OpenedDialog seen;
  seen.rows_wanted = queues() + 1;  // and the file printer
  g_timeout_add(50, &look_at_dialog, &seen);
  start();
  pump_until([&] { return seen.done; });
  EXPECT_TRUE(seen.print_enabled) << "selected: \"" << seen.selected << "\"";
  return seen.selected;
}

TEST(PrintStation, TheDialogOpensOnAQueueOfThePrintsPaperWhicheverIsTheDefault) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  // Listed in this order, the file printer first: GTK lists its own at once.
  ASSERT_TRUE(cups().add_queue("laser", "iso_a4_210x297mm"));
  ASSERT_TRUE(cups().add_queue("plain"));
  ASSERT_TRUE(cups().add_queue("thermal", "oe_80x200mm_80x200mm"));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  shell::MainWindow window(shell::embedded_assets(), books.door, shell::WindowOptions{books.demo.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));
  ASSERT_TRUE(speak(view, "fr"));

  for (const std::string system_default : {"", "laser", "thermal"}) {
    SCOPED_TRACE("default: \"" + system_default + "\"");
    if (!system_default.empty()) {
      ASSERT_EQ(cups().admin({"/usr/sbin/lpadmin", "-d", system_default}), 0);
    }
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "return 'ok'").text, "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, 1);
    EXPECT_EQ(selected_for([&] { pay_cash(view); }), "thermal");
    close_receipt(view);
    books.invoice_lines = 3;
    EXPECT_EQ(selected_for([&] { print_invoice(view, 3); }), "laser");
    close_invoice(view);
  }
  // Without a default again (it goes with its queue), for the tests after.
  for (const char* queue : {"laser", "plain", "thermal"}) EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", queue}), 0);
}

}  // namespace
