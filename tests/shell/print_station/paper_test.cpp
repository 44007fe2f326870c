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

// What the dialog selected as it opened for the print `start` starts,
// once it lists `rows` printers (by default every queue and the file printer).
template <typename Start>
std::string selected_for(Start start, int rows = queues() + 1) {
  OpenedDialog seen;
  seen.rows_wanted = rows;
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

namespace {

// How each queue's paper counts for a receipt and for a label sheet, by
// its default media as CUPS names it.
TEST(PrintStation, AReceiptGoesToARollWideEnoughAndALabelSheetToTheLabels) {
  const shell::PrintPaper receipt{true};
  const shell::PrintPaper label{false, 50, 30};
  const shell::PrintPaper a4{false, 210, 297};
  const struct {
    const char* media;
    shell::PaperKind kind;
  } kinds[] = {
      {"oe_80x200mm_80x200mm", shell::PaperKind::roll},   {"oe_58x210mm_58x210mm", shell::PaperKind::roll},
      {"roll_max_80x3276mm", shell::PaperKind::roll},
      {"oe_50x30mm_50x30mm", shell::PaperKind::label},    {"oe_4x6-label_4x6in", shell::PaperKind::label},
      {"iso_a4_210x297mm", shell::PaperKind::sheet},      {"na_letter_8.5x11in", shell::PaperKind::sheet},
      {"iso_a6_105x148mm", shell::PaperKind::label},      {"nothing-known", shell::PaperKind::unknown},
  };
  for (const auto& row : kinds) EXPECT_EQ(shell::media_paper(row.media).kind, row.kind) << row.media;

  const auto rank = [](const char* media, const shell::PrintPaper& wanted, bool is_default = false) {
    const shell::QueuePaper paper = shell::media_paper(media);
    return shell::printer_rank(false, is_default, false, paper.kind == shell::PaperKind::unknown ? nullptr : &paper, wanted);
  };
  const int file_printer_for_receipt = shell::printer_rank(false, false, true, nullptr, receipt);
  // A receipt: the 80 mm roll, then a 58 mm one (the default too), then an
  // unknown paper, A4; never the label roll, not even before the file printer.
  EXPECT_GT(rank("oe_80x200mm_80x200mm", receipt), rank("oe_58x210mm_58x210mm", receipt, true));
  EXPECT_GT(rank("oe_58x210mm_58x210mm", receipt), rank("nothing-known", receipt, true));
  EXPECT_GT(rank("nothing-known", receipt), rank("iso_a4_210x297mm", receipt, true));
  EXPECT_EQ(rank("oe_50x30mm_50x30mm", receipt, true), 0);
  EXPECT_GT(file_printer_for_receipt, 0);
  // A label sheet: the label queue of its size, another label, then an
  // unknown paper; an A4 laser or a roll after the file printer's PDF.
  EXPECT_GT(rank("oe_50x30mm_50x30mm", label), rank("oe_40x30mm_40x30mm", label, true));
  EXPECT_GT(rank("oe_40x30mm_40x30mm", label), rank("nothing-known", label, true));
  EXPECT_LT(rank("iso_a4_210x297mm", label, true), shell::printer_rank(false, false, true, nullptr, label));
  EXPECT_LT(rank("oe_80x200mm_80x200mm", label, true), shell::printer_rank(false, false, true, nullptr, label));
  // An A4 document: the A4 queue, never the labels or the roll before the PDF.
  EXPECT_GT(rank("iso_a4_210x297mm", a4), rank("na_letter_8.5x11in", a4, true));
  EXPECT_LT(rank("oe_50x30mm_50x30mm", a4, true), shell::printer_rank(false, false, true, nullptr, a4));
}

// Whether GTK's print dialog was ever seen up, looked at every 50 ms.
gboolean spot_dialog(gpointer seen) {
  if (print_dialog_up() != nullptr) *static_cast<bool*>(seen) = true;
  return G_SOURCE_CONTINUE;
}

// A shop's names: the label printer first by name, no default. The
// receipt's dialog opens on the 80 mm roll and the label sheet's on the
// labels; also when the print system did not answer as the receipt was
// announced and answers again as the dialog opens (its queues' papers are
// asked again). While it does not answer, the receipt asks for no printer
// and says so, and a document's dialog opens at once on the file printer.
TEST(PrintStation, TheLabelQueueNamedFirstTakesNeitherTheReceiptNorTheA4) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  ASSERT_TRUE(cups().add_queue("Etiquettes", "oe_50x30mm_50x30mm"));
  ASSERT_TRUE(cups().add_queue("Laser", "iso_a4_210x297mm"));
  ASSERT_TRUE(cups().add_queue("Ticket80", "oe_80x200mm_80x200mm"));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  shell::MainWindow window(shell::embedded_assets(), books.door, shell::WindowOptions{books.demo.data.path, false});
  WebKitWebView* view = window.web_view();
  hold_print_announcements(view);
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));
  ASSERT_TRUE(speak(view, "fr"));
  const auto new_ticket = [&] {
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "return 'ok'").text, "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, 1);
  };

  new_ticket();
  EXPECT_EQ(selected_for([&] { pay_cash(view); }), "Ticket80");
  close_receipt(view);
  EXPECT_EQ(selected_for([&] { print_labels(view, 1, "roll"); }), "Etiquettes");
  close_labels(view);

  {
    SCOPED_TRACE("the print system back between the announcement and the dialog");
    new_ticket();
    ASSERT_EQ(run_js(view, "window.__holdPrints = true; return 'ok'").text, "ok");
    const int rows = queues() + 1;
    cups().pause();
    EXPECT_EQ(selected_for([&] {
                pay_cash(view);
                pump_until([&] { return run_js(view, "return String(window.__heldPrints)").text == "1"; },
                           "the receipt's announcement answered");
                cups().resume();
                run_js(view, "window.__holdPrints = false; window.__letPrint(); return 'ok'");
              }, rows),
              "Ticket80");
    close_receipt(view);
  }

  {
    SCOPED_TRACE("the print system not answering");
    new_ticket();
    cups().pause();
    const struct Resumed {
      ~Resumed() { cups().resume(); }
    } resumed;
    bool dialog_seen = false;
    const guint spotting = g_timeout_add(50, &spot_dialog, &dialog_seen);
    const int answered = outcomes(view);
    pay_cash(view);
    wait_outcome(view, answered);
    EXPECT_EQ(last_outcome(view), nlohmann::json({{"printed", false}, {"reason", "no_answer"}}));
    EXPECT_FALSE(dialog_seen) << "a printer was asked for while the print system did not answer";
    g_source_remove(spotting);
    close_receipt(view);
    // Only the file printer, listed at once (no queue is asked for rows).
    OpenedDialog seen;
    seen.rows_wanted = 1;
    g_timeout_add(50, &look_at_dialog, &seen);
    print_labels(view, 1, "roll");
    pump_until([&] { return seen.done; }, "the label sheet's dialog up and quiet");
    EXPECT_EQ(seen.selected, g_dgettext("gtk30", "Print to File"));
    close_labels(view);
  }
  for (const char* queue : {"Etiquettes", "Laser", "Ticket80"}) EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", queue}), 0);
}

}  // namespace
