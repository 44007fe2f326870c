// A monospace receipt keeps one glyph a column, on the sheet and in print,
// whichever font stands for Courier New: with URW's fonts (most machines
// that print have them) it is Nimbus Mono PS, which joins "ff" and "fl".
// A line of a "coffret" and the English Z's "Difference" end at the amount
// column as every other line does.
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

// Demo books behind a door that names the receipt's first article "Coffret
// de flacons", sold by the coffret.
struct CoffretBooks {
  DemoBooks demo;
  desktop::Dispatcher door;
  CoffretBooks() {
    for (const std::string& name : demo.dispatcher.names()) {
      door.add(name, [this, name](desktop::Invocation&& call) {
        if (name == "hub_ticket" && call.payload.contains("ticket") && !call.payload["ticket"]["lines"].empty()) {
          nlohmann::json& line = call.payload["ticket"]["lines"][0];
          line["description"] = "Coffret de flacons";
          line["detail"] = "1 coffret";
        }
        demo.dispatcher.dispatch_command(std::move(call));
      });
    }
  }
};

// Where each printed line of the receipt ends (points from the left), by
// its text.
std::map<std::string, double> line_ends(const fs::path& pdf) {
  const PdfPages printed = pdf_words(pdf);
  std::map<double, std::pair<std::string, double>> lines;  // by the line's top
  for (const PdfWord& w : printed.words) {
    auto& [text, end] = lines[std::round(w.y0 * 2) / 2 + 1000 * w.page];
    text += (text.empty() ? "" : " ") + w.text;
    end = std::max(end, w.x1);
  }
  std::map<std::string, double> out;
  for (const auto& [top, line] : lines) out[line.first] = line.second;
  return out;
}

// The lines that end at the amount column, with where the column ends.
std::vector<std::pair<std::string, double>> at_the_amount_column(const std::map<std::string, double>& ends) {
  double column = 0;
  for (const auto& [text, end] : ends) column = std::max(column, end);
  std::vector<std::pair<std::string, double>> out;
  // A column's width at least short of it: a line one glyph short counts.
  // Only lines that hold an amount: a line of words (a Z's span across
  // midnight) may well end one glyph short.
  for (const auto& [text, end] : ends) {
    static const std::regex money(R"(\d[.,]\d\d\b)");
    const bool amount = std::regex_search(text, money);
    if (amount && end > column - 10) out.emplace_back(text, column);
  }
  return out;
}

// On the sheet: how wide each monospace row is for its count of glyphs,
// as a spread over the rows (0: all alike).
double sheet_spread(WebKitWebView* view) {
  return std::stod(run_js(view, R"(
    const widths = [];
    for (const row of document.querySelectorAll('[data-testid=receipt-lines] .mono')) {
      const text = row.textContent.replace(/\s+$/, '');
      if (text.trim() === '') continue;
      const range = document.createRange();
      range.setStart(row.firstChild, 0);
      range.setEnd(row.firstChild, text.length);
      widths.push(range.getBoundingClientRect().width / [...text].length);
    }
    return String((Math.max(...widths) - Math.min(...widths)) / Math.max(...widths)))")
                       .text);
}

void expect_one_glyph_a_column(WebKitWebView* view, const fs::path& pdf, const std::string& word) {
  const std::map<std::string, double> ends = line_ends(pdf);
  const auto right = at_the_amount_column(ends);
  bool found = false;
  for (const auto& [text, column] : right) {
    EXPECT_NEAR(ends.at(text), column, 0.3) << "\"" << text << "\" ends short of the amount column";
    found = found || text.find(word) != std::string::npos;
  }
  EXPECT_TRUE(found) << "no line with \"" << word << "\" at the amount column (a ligature would read it otherwise)";
  EXPECT_LT(sheet_spread(view), 0.002) << "a monospace row of the sheet is narrower than its glyphs";
}

TEST(PrintStation, AMonospaceReceiptAndTheZKeepOneGlyphAColumn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext")) GTEST_SKIP() << "no pdftotext (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RecordProperty("courier_new", command_output({"fc-match", "Courier New"}));
  CoffretBooks books;
  ASSERT_TRUE(books.demo.ready);
  const fs::path out = books.demo.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  dialog.uri = "file://" + (out / "receipt.pdf").string();
  shell::MainWindow window(shell::embedded_assets(), books.door, printing_through(dialog, books.demo.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "cashier", "9604"));
  ASSERT_TRUE(speak(view, "en"));
  focus_page(window);

  scan_and_pay(view);
  wait_printed(out / "receipt.pdf");
  save_snapshot(view, artifacts_folder() / "window-receipt-coffret-en.png");
  pdf_pictures(out / "receipt.pdf", artifacts_folder() / "window-receipt-coffret-printed-en", 150);
  expect_one_glyph_a_column(view, out / "receipt.pdf", "coffret");
  close_receipt(view);

  // The Z, on the receipt printer (into the same file).
  close_drawer(view);
  fs::remove(out / "receipt.pdf");
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=z-print]').click(); return 'ok'").text, "ok");
  wait_printed(out / "receipt.pdf");
  pdf_pictures(out / "receipt.pdf", artifacts_folder() / "window-z-printed-ligatures-en", 150);
  expect_one_glyph_a_column(view, out / "receipt.pdf", "Difference");
}

}  // namespace
