// A4 invoices printed from the window as the owner prints them (sales
// history, "Facture A4", "Imprimer ou enregistrer en PDF"): 29 and 60 lines,
// in the three languages, whatever margins the chosen printer's page set-up
// comes with, to a file and to a print queue. Every line is on the paper
// exactly once and inside the sheet's margins (16 mm above and below, 18 mm
// at the sides); the dialog opens on the printer last chosen for the A4
// paper. Pages are left as pictures to look at.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

const ::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

// Every line "L001" … of the invoice once, inside the sheet's margins.
void expect_every_line_once(const fs::path& pdf, int lines) {
  const PdfPages printed = pdf_words(pdf);
  ASSERT_FALSE(printed.size.empty()) << pdf;
  std::map<std::string, int> seen;
  for (const PdfWord& w : printed.words) {
    if (w.text.size() != 4 || w.text[0] != 'L' || !std::isdigit(static_cast<unsigned char>(w.text[1]))) continue;
    ++seen[w.text];
    const auto [width, height] = printed.size[w.page - 1];
    const double tolerance = 0.5;  // points
    EXPECT_GE(w.y0, 16 * kPointsPerMm - tolerance) << w.text << " above the top margin, page " << w.page;
    EXPECT_LE(w.y1, height - 16 * kPointsPerMm + tolerance) << w.text << " under the bottom margin, page " << w.page;
    EXPECT_GE(w.x0, 18 * kPointsPerMm - tolerance) << w.text << " in the start margin, page " << w.page;
    EXPECT_LE(w.x1, width - 18 * kPointsPerMm + tolerance) << w.text << " in the end margin, page " << w.page;
  }
  for (int i = 1; i <= lines; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "L%03d", i);
    EXPECT_EQ(seen[tag], 1) << tag << " of " << lines;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(lines));
  for (const auto& [width, height] : printed.size) {
    EXPECT_NEAR(width, 210 * kPointsPerMm, 1);
    EXPECT_NEAR(height, 297 * kPointsPerMm, 1);
  }
}

TEST(WindowPrint, AnA4InvoiceCarriesEveryLineOnceWithinItsMargins) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  const fs::path out = books.demo.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  shell::MainWindow window(shell::embedded_assets(), books.door, printing_through(dialog, books.demo.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));

  // The dialog's page set-up as it came back: the sheet's own margins, none
  // (a printer printing to the edge), and 4.2 mm (a printer's usual).
  for (const std::string lang : {"fr", "ar", "en"}) {
    ASSERT_TRUE(speak(view, lang));
    for (const int lines : {29, 60}) {
      for (const double margins : {-1.0, 0.0, 4.2}) {
        SCOPED_TRACE(lang + ", " + std::to_string(lines) + " lines, margins " + std::to_string(margins));
        const fs::path pdf = out / ("invoice-" + lang + "-" + std::to_string(lines) + "-" + std::to_string(int(margins * 10)) + ".pdf");
        dialog.uri = "file://" + pdf.string();
        dialog.margins_mm = margins;
        books.invoice_lines = lines;
        print_invoice(view, lines);
        wait_printed(pdf);
        close_invoice(view);
        expect_every_line_once(pdf, lines);
        if (lines == 60 && margins == 0.0) {
          for (const fs::path& page : pdf_pictures(pdf, artifacts_folder() / ("window-invoice-" + lang), 60)) {
            EXPECT_TRUE(fs::exists(page));
          }
        }
      }
    }
  }
  // The file printer chosen the first time: each later dialog opened on it.
  EXPECT_EQ(dialog.opened_on, g_dgettext("gtk30", "Print to File"));

  // To a print queue, as a shop prints: the same, and the next dialog opens
  // on that queue.
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(cups().add_queue("a4"));
  ASSERT_TRUE(speak(view, "fr"));
  dialog.printer = "a4";
  dialog.margins_mm = 4.2;
  books.invoice_lines = 60;
  print_invoice(view, 60);
  pump_until([&] { return cups().printed("a4").size() == 1; });
  close_invoice(view);
  expect_every_line_once(cups().printed("a4")[0], 60);
  print_invoice(view, 60);
  pump_until([&] { return cups().printed("a4").size() == 2; });
  close_invoice(view);
  EXPECT_EQ(dialog.opened_on, "a4");
}

}  // namespace
