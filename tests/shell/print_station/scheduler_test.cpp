// A print system whose scheduler takes connections and answers nothing (it
// is paused): the counter goes on taking scans, the receipt is "Pas
// imprimé" with its reason, and nothing is sent to the printer.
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

  // Paused through the next sale, its receipt and the next customer's scan.
  cups().pause();
  const int answered = outcomes(view);
  // Bounded from the sale on, where the window could start waiting on the
  // print system (a wait on it anywhere in between ends after the bound):
  // a minute is far more than a loaded machine needs.
  const auto until = Clock::now() + std::chrono::minutes(1);
  const auto within = [&](auto done) {
    pump_until([&] { return done() || Clock::now() > until; });
    return done() && Clock::now() <= until;
  };
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
  type_keys(view, "6139990000011\n");
  ASSERT_TRUE(within([&] { return ticket_lines(view) == 1; })) << "the sale's article never reached the ticket";
  pay_cash(view);
  ASSERT_TRUE(within([&] { return ticket_lines(view) == 0; })) << "the ticket was never cleared after the sale";
  type_keys(view, "6139990000011\n");
  EXPECT_TRUE(within([&] { return ticket_lines(view) == 1; }))
      << "the next customer's scan never reached the ticket while the scheduler did not answer";
  EXPECT_TRUE(within([&] { return outcomes(view) > answered; })) << "the window never said what came of the receipt";
  EXPECT_EQ(last_outcome(view), nlohmann::json({{"printed", false}, {"reason", "no_answer"}}));
  cups().resume();
  EXPECT_EQ(cups().printed("drawer80").size(), 1u);
  EXPECT_TRUE(cups().waiting("drawer80").empty()) << "a receipt was sent to a scheduler that did not answer";
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "drawer80"}), 0);
}

}  // namespace
