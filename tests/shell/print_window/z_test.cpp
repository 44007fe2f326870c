// The Z report printed on the receipt printer, as a shop files it with the
// day's cash: the drawer closed ("Clôturer et éditer le Z"), the Z sheet's
// "Imprimer" (and Ctrl+P) prints it like a receipt, asking for the printer
// the first time, in the three languages.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

TEST(WindowPrint, TheZReportPrintsOnTheReceiptPrinterInEveryLanguage) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path out = books.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  const shell::WindowOptions options = printing_through(dialog, books.data.path);

  const struct {
    std::string lang;
    std::vector<std::string> printed;  // read back from the PDF (Arabic is checked on the sheet)
    std::string title, difference;
  } rows[] = {
      {"fr", {"Rapport", "Espèces", "attendues", "Écart"}, "Rapport Z", "Écart"},
      {"ar", {}, "تقرير Z", "الفرق"},
      {"en", {"Z", "report", "Cash", "expected", "Difference"}, "Z report", "Difference"},
  };
  // A window of its own for each language, its receipt printer chosen
  // afresh: the file printer goes by a name in the dialog's language.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    fs::remove(books.data.path / shell::kReceiptPrinterFile);
    shell::MainWindow window(shell::embedded_assets(), books.dispatcher, options);
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(open_logged_in(window, "cashier", "9604"));
    ASSERT_TRUE(speak(view, row.lang));
    close_drawer(view);
    const fs::path pdf = out / ("z-" + row.lang + ".pdf");
    dialog.uri = "file://" + pdf.string();
    // The button, then Ctrl+P once the first print's sheet is closed.
    for (const bool by_key : {false, true}) {
      fs::remove(pdf);
      ASSERT_EQ(run_js(view, by_key ? "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true })); return 'ok'"
                                    : "document.querySelector('[data-testid=z-print]').click(); return 'ok'")
                    .text,
                "ok");
      wait_printed(pdf);
      const std::string sheet = text_of(view, "receipt-lines");
      EXPECT_NE(sheet.find(row.title), std::string::npos) << sheet;
      EXPECT_NE(sheet.find(row.difference), std::string::npos) << sheet;
      const PdfPages printed = pdf_words(pdf);
      for (const std::string& word : row.printed) {
        EXPECT_TRUE(std::any_of(printed.words.begin(), printed.words.end(), [&](const PdfWord& w) { return w.text == word; }))
            << word;
      }
      if (!by_key) save_snapshot(view, artifacts_folder() / ("window-z-" + row.lang + ".png"));
      ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
    }
    pdf_pictures(pdf, artifacts_folder() / ("window-z-printed-" + row.lang), 100);
    open_drawer(view);
  }
  EXPECT_EQ(dialog.shown, 3) << "the receipt printer is asked for once a window";
}

}  // namespace
