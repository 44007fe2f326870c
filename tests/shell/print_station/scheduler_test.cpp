// A print system whose scheduler takes connections and answers nothing (it
// is paused): the counter goes on taking scans, the receipt is "Pas
// imprimé" with its reason, and nothing is sent to the printer. The same
// for an A4 document whose queue was chosen just before the scheduler
// stopped: it is said as not sent, and the window goes on.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

TEST(PrintStation, ASchedulerThatDoesNotAnswerNeverHoldsTheCounter) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("drawer80", "oe_80x200mm_80x200mm"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  FileDialog dialog;
  dialog.printer = "drawer80";
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  scan_and_pay(view);
  pump_until([&] { return cups().printed("drawer80").size() == 1; });
  close_receipt(view);

  // Paused through the next sale, its receipt and the next customer's scan,
  // until each of them is seen: a window that waited on the print system
  // would wait for ever here, and each wait fails at its patience.
  cups().pause();
  const struct Resumed {
    ~Resumed() { cups().resume(); }
  } resumed;
  const int answered = outcomes(view);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
  type_keys(view, "6139990000011\n");
  ASSERT_TRUE(pump_until([&] { return ticket_lines(view) == 1; }, "the sale's article on the ticket"));
  pay_cash(view);
  ASSERT_TRUE(pump_until([&] { return ticket_lines(view) == 0; }, "the ticket cleared after the sale"));
  type_keys(view, "6139990000011\n");
  EXPECT_TRUE(pump_until([&] { return ticket_lines(view) == 1; }, "the next customer's scan on the ticket"));
  EXPECT_TRUE(pump_until([&] { return outcomes(view) > answered; }, "the window saying what came of the receipt"));
  EXPECT_EQ(last_outcome(view), nlohmann::json({{"printed", false}, {"reason", "no_answer"}}));
  cups().resume();
  EXPECT_EQ(cups().printed("drawer80").size(), 1u);
  EXPECT_TRUE(cups().waiting("drawer80").empty()) << "a receipt was sent to a scheduler that did not answer";
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "drawer80"}), 0);
}

TEST(PrintStation, ADocumentBesideAStoppedSchedulerIsNotSentAndTheWindowGoesOn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("laser", "iso_a4_210x297mm"));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  books.invoice_lines = 3;
  FileDialog dialog;
  dialog.printer = "laser";
  shell::WindowOptions options{books.demo.data.path, false};
  // The scheduler stops as the dialog closes on its queue.
  bool stop_after = false;
  options.print_dialog = [&, runner = dialog.runner()](GtkWindow* parent, GtkPrintSettings** settings, GtkPageSetup** setup) {
    const bool chosen = runner(parent, settings, setup);
    if (stop_after) cups().pause();
    return chosen;
  };
  shell::MainWindow window(shell::embedded_assets(), books.door, options);
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));
  print_invoice(view, 3);
  pump_until([&] { return cups().printed("laser").size() == 1; }, "the invoice out of the laser");
  EXPECT_EQ(text_of(view, "a4-not-sent"), "");
  close_invoice(view);

  stop_after = true;
  const struct Resumed {
    ~Resumed() { cups().resume(); }
  } resumed;
  print_invoice(view, 3);
  EXPECT_TRUE(pump_until([&] { return !text_of(view, "a4-not-sent").empty(); }, "the invoice said as not sent",
                         [&] { return page_text(view); }));
  EXPECT_EQ(text_of(view, "a4-not-sent"), "Pas envoyé : le système d’impression ne répond pas, rien n’a été envoyé à l’imprimante");
  save_snapshot(view, artifacts_folder() / "window-a4-not-sent-fr.png");
  close_invoice(view);
  // A sale at once, the scheduler still stopped.
  ASSERT_EQ(run_js(view, "document.querySelector('nav.menu [data-screen=\"counter\"]').click(); return 'ok'").text, "ok");
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
  type_keys(view, "6139990000011\n");
  EXPECT_TRUE(pump_until([&] { return ticket_lines(view) == 1; }, "the scan on the ticket while the scheduler is stopped"));
  cups().resume();
  EXPECT_TRUE(pump_until([&] { return cups().waiting("laser").empty(); }, "the queue empty once the scheduler goes on"));
  EXPECT_EQ(cups().printed("laser").size(), 1u) << "the document said as not sent came out";
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "laser"}), 0);
}

}  // namespace
