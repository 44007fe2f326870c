// A 60-line A4 invoice printed from the window: the totals block (Total HT,
// each TVA, Total TTC) stays whole on one page, with the last line, and a
// page that ends before the lines do ends blank under its last row, with no
// strip of the next row's cells; in French, English and Arabic (whose
// totals pdftotext does not read back as written).
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

// Under the last row of a page's table: the row's bottom rule (the first
// line of pixels dark across the table's width, from `from_pt` down), then
// nothing drawn down to `to_pt`. Answers what it found otherwise.
std::string blank_under_last_row(const fs::path& picture, int dpi, double from_pt, double to_pt) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(picture.c_str(), nullptr);
  if (image == nullptr) return "no picture";
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const auto px = [&](double pt) { return static_cast<int>(pt * dpi / 72); };
  const int left = px(18 * kPointsPerMm), right = std::min(w, px(192 * kPointsPerMm));
  const auto dark = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return (p[0] + p[1] + p[2]) / 3 < 235;
  };
  const auto ruled = [&](int y) {
    int n = 0;
    for (int x = left; x < right; ++x) n += dark(x, y);
    return n > (right - left) * 8 / 10;
  };
  std::string found;
  int y = std::max(0, px(from_pt));
  const int to = std::min(h, px(to_pt));
  while (y < to && !ruled(y)) ++y;
  if (y >= to) found = "no rule under the last row";
  while (y < to && ruled(y)) ++y;
  for (int row = y + px(kPointsPerMm); found.empty() && row < to; ++row) {
    for (int x = 0; x < w && found.empty(); ++x) {
      if (dark(x, row)) found = "drawn " + std::to_string((row - y) * 25.4 / dpi) + " mm under the last row's rule";
    }
  }
  g_object_unref(image);
  return found;
}

TEST(PrintStation, TheTotalsOfALongInvoiceStayOnOnePageAndAPageBreakLeavesNoStrip) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext") || !have_program("pdftoppm")) GTEST_SKIP() << "no pdftotext and pdftoppm (poppler-utils)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  books.invoice_lines = 60;
  const fs::path out = books.demo.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  shell::MainWindow window(shell::embedded_assets(), books.door, printing_through(dialog, books.demo.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));

  const struct {
    std::string lang;
    std::vector<std::string> totals;  // words of the totals block found nowhere else on the invoice
  } rows[] = {
      {"fr", {"Total", "TVA", "TTC"}},
      {"en", {"Total", "VAT", "incl."}},
      {"ar", {}},
  };
  const int dpi = 100;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    ASSERT_TRUE(speak(view, row.lang));
    const fs::path pdf = out / ("invoice-" + row.lang + ".pdf");
    dialog.uri = "file://" + pdf.string();
    print_invoice(view, 60);
    wait_printed(pdf);
    close_invoice(view);
    const PdfPages printed = pdf_words(pdf);
    const std::vector<fs::path> pictures = pdf_pictures(pdf, artifacts_folder() / ("window-invoice-totals-" + row.lang), dpi);
    ASSERT_EQ(pictures.size(), printed.size.size());

    // The totals block's page, and the last line's.
    std::set<int> totals_pages;
    for (const std::string& word : row.totals) {
      for (const PdfWord& w : printed.words) {
        if (w.text == word) totals_pages.insert(w.page);
      }
    }
    int last_line_page = 0;
    std::map<int, double> lines_end;  // page → the bottom of its last line of the table, points
    std::map<int, int> lines_on;      // page → the number of its last line
    for (const PdfWord& w : printed.words) {
      if (w.text.size() != 4 || w.text[0] != 'L' || !std::isdigit(static_cast<unsigned char>(w.text[1]))) continue;
      const int number = std::stoi(w.text.substr(1));
      if (number == 60) last_line_page = w.page;
      if (number > lines_on[w.page]) lines_on[w.page] = number, lines_end[w.page] = w.y1;
    }
    if (!row.totals.empty()) {
      ASSERT_EQ(totals_pages.size(), 1u) << "the totals block is cut by a page's end";
      EXPECT_EQ(*totals_pages.begin(), last_line_page) << "the totals block starts a page alone";
    }

    // Each page the lines go on from: blank under its last row's rule, down
    // into the bottom margin.
    for (const auto& [page, last] : lines_on) {
      if (last == 60) continue;
      const double height = printed.size[page - 1].second;
      EXPECT_EQ(blank_under_last_row(pictures[page - 1], dpi, lines_end[page], height - 15 * kPointsPerMm), "")
          << "under line " << last << " at the foot of page " << page;
    }
  }
}

}  // namespace
