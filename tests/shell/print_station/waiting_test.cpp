// The station's receipt printer switched off, as a shop finds it in the
// morning: the job waits in the printer's backend, the queue "processing",
// the printer "connecting to device". The receipt is not taken as printed:
// the sheet says it waits and why; F12 on the sheet and at the counter
// queue nothing behind it and say so; once the printer is on the receipt
// comes out once, and a copy asked for after it is marked DUPLICATA.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

const ::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

// The receipts a queue printed, in order (a job of another program that is
// not a PDF left out), as text.
std::vector<std::string> printed_receipts(const std::string& queue) {
  std::vector<std::string> texts;
  for (const fs::path& job : cups().printed(queue)) {
    const std::string text = command_output({"pdftotext", job.string(), "-"});
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

TEST(PrintStation, AReceiptWhosePrinterIsOffWaitsAndOnlyTheCopiesAskedForComeOutMarkedDuplicata) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("till", "oe_80x200mm_80x200mm"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  FileDialog dialog;
  dialog.printer = "till";
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  // The printer on: the first receipt prints, and the printer is kept.
  scan_and_pay(view);
  pump_until([&] { return printed_receipts("till").size() == 1 && fs::exists(books.data.path / shell::kReceiptPrinterFile); });
  close_receipt(view);

  // Switched off, with a page of another program already waiting in its
  // backend (the printer says so before the sale).
  cups().switch_off("till");
  ASSERT_EQ(cups().admin({"/usr/bin/lp", "-d", "till", "-U", "someone", "/etc/hostname"}), 0);
  pump_until([&] { return command_output({"lpstat", "-l", "-p", "till"}).find("Waiting for printer") != std::string::npos; });

  scan_and_pay(view);
  EXPECT_EQ(text_of(view, "receipt-not-printed"), "Pas imprimé : F12 pour imprimer à nouveau");
  EXPECT_EQ(queue_text(view), "Ce ticket attend dans la file de l’imprimante : il sortira quand elle repartira");
  EXPECT_EQ(text_of(view, "receipt-printer-state"), "L’imprimante ne répond pas : voyez si elle est allumée et branchée");
  EXPECT_EQ(last_outcome(view)["reasons"], nlohmann::json::array({"connecting-to-device"}));
  save_snapshot(view, artifacts_folder() / "window-receipt-printer-off-fr.png");
  const std::size_t queued = cups().waiting("till").size();
  EXPECT_EQ(queued, 2u) << "the page of the other program and the receipt";

  // F12 on the sheet, then at the counter: nothing behind the waiting
  // receipt, and the sheet says so each time; no dialog.
  for (const bool on_sheet : {true, false}) {
    SCOPED_TRACE(on_sheet ? "F12 on the sheet" : "F12 at the counter");
    if (!on_sheet) close_receipt(view);
    const int answered = outcomes(view);
    press_f12(view);
    wait_outcome(view, answered);
    EXPECT_EQ(queue_text(view), "Un ticket attend déjà dans la file de l’imprimante : rien n’y a été ajouté derrière lui");
    EXPECT_EQ(cups().waiting("till").size(), queued) << "a copy was queued behind the waiting receipt";
  }
  close_receipt(view);
  EXPECT_EQ(dialog.shown, 1);

  // On again: the waiting receipt comes out, once, as the original.
  cups().switch_on("till");
  pump_until([&] { return cups().waiting("till").empty() && printed_receipts("till").size() == 2; });
  // A copy asked for now is one, marked.
  const int answered = outcomes(view);
  press_f12(view);
  wait_outcome(view, answered);
  pump_until([&] { return printed_receipts("till").size() == 3; });
  const std::vector<std::string> receipts = printed_receipts("till");
  EXPECT_EQ(receipts[1].find("DUPLICATA"), std::string::npos) << receipts[1];
  // The same receipt, with the banner.
  std::string copy = receipts[2];
  const std::size_t banner = copy.find("DUPLICATA");
  ASSERT_NE(banner, std::string::npos) << copy;
  copy.erase(copy.rfind('\n', banner) + 1, copy.find('\n', banner) - copy.rfind('\n', banner));
  EXPECT_EQ(copy, receipts[1]);
  close_receipt(view);
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "till"}), 0);
}

// A receipt printer that takes its time over each job (a long receipt, an
// old PC's driver, a printer waking up) says nothing is wrong while it
// prints: its receipt is printing, and the next sale's receipt queues
// behind it; both come out, neither is said as not printed. A job of the
// user's own held in the queue (lp -H) blocks it: the receipt says what
// holds the queue, not that a receipt waits.
TEST(PrintStation, ASlowPrinterPrintsEveryReceiptAndAHeldJobIsSaid) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("slow", "oe_80x200mm_80x200mm"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  FileDialog dialog;
  dialog.printer = "slow";
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  // Each job held in the printer until let go: two sales meanwhile.
  cups().slow_down("slow");
  const struct LetGo {
    ~LetGo() { cups().let_go("slow"); }
  } let_go;
  for (int sale = 1; sale <= 2; ++sale) {
    SCOPED_TRACE("sale " + std::to_string(sale));
    scan_and_pay(view);
    EXPECT_EQ(last_outcome(view), nlohmann::json({{"printed", true}}));
    EXPECT_EQ(text_of(view, "receipt-not-printed"), "");
    close_receipt(view);
    EXPECT_EQ(cups().waiting("slow").size(), static_cast<std::size_t>(sale)) << "the receipt is not in the queue";
  }
  EXPECT_EQ(dialog.shown, 1);
  cups().let_go("slow");
  pump_until([&] { return printed_receipts("slow").size() == 2; }, "both receipts out",
             [&] { return std::to_string(printed_receipts("slow").size()) + " out"; });

  // Held by its owner, the user himself: the queue is blocked, and said so.
  ASSERT_EQ(cups().admin({"/usr/bin/lp", "-d", "slow", "-H", "indefinite", "/etc/hostname"}), 0);
  scan_and_pay(view);
  EXPECT_EQ(text_of(view, "receipt-not-printed"), "Pas imprimé : F12 pour imprimer à nouveau");
  EXPECT_EQ(queue_text(view),
            "Une impression suspendue bloque la file de l’imprimante : rien n’y a été ajouté ; reprenez-la ou supprimez-la dans la file");
  EXPECT_EQ(cups().waiting("slow").size(), 1u) << "a receipt was queued behind the held job";
  close_receipt(view);
  ASSERT_EQ(cups().admin({"/usr/bin/cancel", "-a", "slow"}), 0);
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "slow"}), 0);
}

}  // namespace
