// A receipt printer as CUPS keeps it, and what a shop's queue does to a
// job: printed; refused (the queue rejects jobs, as many drivers do out of
// paper); held (the job waits in the queue); stopped (CUPS stops a USB
// printer's queue when it is unplugged). Each time the cashier is told on
// the sheet, the kept printer is let go so that F12 asks again, and no
// second copy is queued behind one that waits.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

TEST(WindowPrint, AReceiptQueueThatRefusesHoldsOrIsStoppedIsSaidSoAndNeverQueuesASecondCopy) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("roll"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path kept = books.data.path / shell::kReceiptPrinterFile;
  FileDialog dialog;
  dialog.printer = "roll";
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  // Printed: the queue is kept, the next receipts go there without asking.
  scan_and_pay(view);
  pump_until([&] { return cups().printed("roll").size() == 1 && fs::exists(kept); });
  EXPECT_EQ(dialog.shown, 1);
  close_receipt(view);

  // Refused, in each language: nothing printed, the sheet says why.
  const struct {
    std::string lang, not_printed, why;
  } refused[] = {
      {"fr", "Pas imprimé : F12 pour imprimer à nouveau", "L’imprimante refuse les impressions : voyez son papier"},
      {"ar", "لم يُطبع: F12 للطباعة من جديد", "الطابعة ترفض الطباعة: تحقّق من الورق"},
      {"en", "Not printed: F12 to print again", "The printer refuses print jobs: check its paper"},
  };
  ASSERT_EQ(cups().admin({"/usr/sbin/cupsreject", "roll"}), 0);
  for (const auto& row : refused) {
    SCOPED_TRACE(row.lang);
    ASSERT_EQ(run_js(view, "localStorage.setItem('korva-locale', '" + row.lang + "'); return 'ok'").text, "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    // Asked again from the first refusal on: the queue still refuses.
    outcomes(view);
    scan_and_pay(view);
    EXPECT_EQ(text_of(view, "receipt-not-printed"), row.not_printed);
    EXPECT_EQ(queue_text(view), row.why);
    EXPECT_FALSE(fs::exists(kept)) << "the refusing queue stays kept";
    save_snapshot(view, artifacts_folder() / ("window-receipt-refused-" + row.lang + ".png"));
    close_receipt(view);
  }
  EXPECT_EQ(cups().printed("roll").size(), 1u);
  ASSERT_TRUE(run_js(view, "localStorage.setItem('korva-locale', 'fr'); return 'ok'").ok);
  webkit_web_view_reload(view);
  ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));

  // Taking jobs again: the next receipt asks for the printer, and prints.
  ASSERT_EQ(cups().admin({"/usr/sbin/cupsaccept", "roll"}), 0);
  scan_and_pay(view);
  pump_until([&] { return cups().printed("roll").size() == 2; });
  close_receipt(view);

  // Held by the queue: the sheet says the receipt waits there; F12 queues
  // no second copy behind it and says what holds the queue.
  ASSERT_EQ(cups().admin({"/usr/sbin/lpadmin", "-p", "roll", "-o", "job-hold-until-default=indefinite"}), 0);
  const int asked = dialog.shown;
  scan_and_pay(view);
  EXPECT_EQ(queue_text(view), "Ce ticket attend dans la file de l’imprimante : il sortira quand elle repartira");
  EXPECT_EQ(cups().waiting("roll").size(), 1u);
  EXPECT_EQ(dialog.shown, asked) << "a kept printer asks nothing before a receipt";
  const int answered = outcomes(view);
  press_f12(view);
  wait_outcome(view, answered);
  EXPECT_EQ(dialog.shown, asked + 1);
  EXPECT_EQ(queue_text(view),
            "Une impression suspendue bloque la file de l’imprimante : rien n’y a été ajouté ; reprenez-la ou supprimez-la dans la file");
  EXPECT_EQ(cups().waiting("roll").size(), 1u) << "a second copy was queued behind the held one";
  close_receipt(view);

  // Stopped: nothing is sent to it.
  ASSERT_EQ(cups().admin({"/usr/sbin/lpadmin", "-p", "roll", "-o", "job-hold-until-default=no-hold"}), 0);
  ASSERT_EQ(cups().admin({"/usr/bin/cancel", "-a", "roll"}), 0);
  ASSERT_EQ(cups().admin({"/usr/sbin/cupsdisable", "roll"}), 0);
  scan_and_pay(view);
  EXPECT_EQ(queue_text(view), "L’imprimante est arrêtée : voyez si elle est branchée");
  EXPECT_TRUE(cups().waiting("roll").empty());
  close_receipt(view);
  ASSERT_EQ(cups().admin({"/usr/sbin/cupsenable", "roll"}), 0);
}

}  // namespace
