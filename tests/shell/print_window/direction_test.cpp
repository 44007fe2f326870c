// Sheets printed from an Arabic page, in the window, come out in their own
// language's direction: the run sheet, the delivery note and the shelf
// label, which are French, left to right, each line's words in the order
// written (pdftotext -layout reads a mirrored line backwards).
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

std::string layout_text(const fs::path& pdf) { return command_output({"pdftotext", "-layout", pdf.string(), "-"}); }

TEST(WindowPrint, SheetsPrintedFromAnArabicPageKeepTheirOwnDirection) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path out = books.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  dialog.uri = "file://" + (out / "sheet.pdf").string();
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));
  ASSERT_TRUE(speak(view, "ar"));

  // From the deliveries screen's list (the run sheet) or board (a note).
  const auto print_from_deliveries = [&](const std::string& view_name, const std::string& button) {
    fs::remove(out / "sheet.pdf");
    ASSERT_EQ(run_js(view, kUntil + R"(
      document.querySelector('nav.menu [data-screen="deliveries"]').click();
      (await until(() => document.querySelector('[data-view=)" + view_name + R"(]'))).click();
      (await until(() => document.querySelector('[data-testid=)" + button + R"(]'))).click();
      await until(() => document.querySelector('[data-testid=receipt-lines]'));
      return 'ok')").text,
              "ok");
    wait_printed(out / "sheet.pdf");
  };
  print_from_deliveries("list", "print-run");
  const std::string run = layout_text(out / "sheet.pdf");
  close_receipt(view);
  print_from_deliveries("board", "print-note");
  const std::string note = layout_text(out / "sheet.pdf");
  close_receipt(view);
  dialog.uri = "file://" + (out / "labels.pdf").string();
  print_labels(view, 1, "roll");
  wait_printed(out / "labels.pdf");
  const std::string name = run_js(view, "return document.querySelector('[data-testid=label-preview] .name').textContent").text;
  const std::string labels = layout_text(out / "labels.pdf");
  close_labels(view);

  const struct {
    const char* sheet;
    const std::string& text;
    std::string line;  // a line of it, as written
  } rows[] = {
      {"run sheet", run, "2 livraisons"},
      {"run sheet", run, "1. DFA-DEMO1-2026-000024 · Restaurant Le Palmier"},
      {"run sheet", run, "Livreur : Mourad"},
      {"delivery note", note, "1,5 kg"},
      {"delivery note", note, "10 Pièce"},
      {"delivery note", note, "Vente DFA-DEMO1-2026-000024"},
      {"label", labels, name},
  };
  for (const auto& row : rows) {
    EXPECT_NE(row.text.find(row.line), std::string::npos) << row.sheet << " without \"" << row.line << "\":\n" << row.text;
  }
  // Label and amount apart on the line, the amount at its end.
  EXPECT_TRUE(std::regex_search(note, std::regex("Reçu par +_+"))) << note;
  EXPECT_TRUE(std::regex_search(note, std::regex("Total TTC +2 070,00 DA"))) << note;
}

}  // namespace
