// Shelf labels printed from the window as the owner prints them (stock
// screen, "Étiquettes"): 30 on the A4 sheet (3 × 8 a page) come out each
// once, inside the sheet's 8 mm margins, none cut by a page's edge, and each
// decodes as its code; on the 50 × 30 mm roll each label is a page of that
// size whose bars keep EAN-13's blank zones, 11 modules before and 7 after,
// measured on the printed picture.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

// Where a picture's bars start and end: the columns dark over a long run
// (the bars are 12 mm high, the letters around them 3 mm at most).
struct Bars {
  int first = -1, last = -1, width = 0;
};
Bars bars_of(const fs::path& picture, int dpi) {
  Bars found;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(picture.c_str(), nullptr);
  if (image == nullptr) return found;
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int tall = 8 * dpi * 10 / 254;  // 8 mm
  found.width = w;
  for (int x = 0; x < w; ++x) {
    int run = 0, longest = 0;
    for (int y = 0; y < h; ++y) {
      const guchar* p = pixels + y * stride + x * channels;
      run = (p[0] + p[1] + p[2]) / 3 < 128 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest >= tall) {
      if (found.first < 0) found.first = x;
      found.last = x;
    }
  }
  g_object_unref(image);
  return found;
}

TEST(WindowPrint, ShelfLabelsComeOutWholeAndDecodeWithTheirBlankZones) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!have_program("pdftotext") || !have_program("pdftoppm") || !have_program("zbarimg"))
    GTEST_SKIP() << "no pdftotext and pdftoppm (poppler-utils) or zbarimg (zbar-tools)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  PrintBooks books;
  ASSERT_TRUE(books.demo.ready);
  const fs::path out = books.demo.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  shell::MainWindow window(shell::embedded_assets(), books.door, printing_through(dialog, books.demo.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_logged_in(window, "owner", "5371"));

  // The A4 sheet, to a file with a printer's margins, and to a print queue.
  std::vector<fs::path> sheets;
  const fs::path a4 = out / "labels-a4.pdf";
  dialog.uri = "file://" + a4.string();
  dialog.margins_mm = 0;
  const std::string code = print_labels(view, 30, "a4");
  ASSERT_EQ(code.size(), 13u) << code;
  wait_printed(a4);
  close_labels(view);
  sheets.push_back(a4);
  if (cups().available() && cups().add_queue("labels")) {
    dialog.printer = "labels";
    ASSERT_EQ(print_labels(view, 30, "a4"), code);
    pump_until([&] { return cups().printed("labels").size() == 1; });
    close_labels(view);
    sheets.push_back(cups().printed("labels")[0]);
    dialog.printer.clear();
  }
  for (const fs::path& sheet : sheets) {
    SCOPED_TRACE(sheet.filename().string());
    const PdfPages printed = pdf_words(sheet);
    ASSERT_EQ(printed.size.size(), 2u) << "24 labels on the first page, 6 on the second";
    int digits = 0;
    for (const PdfWord& w : printed.words) {
      if (w.text != code.substr(1, 6)) continue;
      ++digits;
      const auto [width, height] = printed.size[w.page - 1];
      EXPECT_GE(w.y0, 8 * kPointsPerMm - 0.5);
      EXPECT_LE(w.y1, height - 8 * kPointsPerMm + 0.5);
      EXPECT_GE(w.x0, 8 * kPointsPerMm - 0.5);
      EXPECT_LE(w.x1, width - 8 * kPointsPerMm + 0.5);
    }
    EXPECT_EQ(digits, 30);
    // Each label read in its own place of the sheet (zbar reports the same
    // code seen twice in a picture once): 3 columns 63.3 mm wide, rows of
    // 33 mm, 2 mm apart, inside the 8 mm margins.
    int read = 0;
    const int dpi = 300;
    const auto px = [dpi](double mm) { return static_cast<int>(mm * dpi / 25.4); };
    const std::vector<fs::path> pages = pdf_pictures(sheet, sheet.parent_path() / (sheet.stem().string() + "-page"), dpi);
    ASSERT_EQ(pages.size(), 2u);
    for (int n = 0; n < 30; ++n) {
      GdkPixbuf* page = gdk_pixbuf_new_from_file(pages[n / 24].c_str(), nullptr);
      ASSERT_NE(page, nullptr);
      const int row = n % 24 / 3, column = n % 3;
      GdkPixbuf* cell = gdk_pixbuf_new_subpixbuf(page, px(8 + column * (190.0 / 3 + 2)), px(8 + row * 35.0), px(190.0 / 3), px(33));
      const fs::path one = sheet.parent_path() / ("label-" + std::to_string(n) + ".png");
      gdk_pixbuf_save(cell, one.c_str(), "png", nullptr, nullptr);
      g_object_unref(cell);
      g_object_unref(page);
      const std::vector<std::string> codes = decoded(one);
      EXPECT_EQ(codes, std::vector<std::string>{code}) << "label " << n + 1;
      read += codes == std::vector<std::string>{code};
    }
    EXPECT_EQ(read, 30) << "every label decodes in its place";
  }
  pdf_pictures(a4, artifacts_folder() / "window-labels-a4", 60);

  // The roll: a 50 × 30 mm page per label, its blank zones measured.
  const fs::path roll = out / "labels-roll.pdf";
  dialog.uri = "file://" + roll.string();
  ASSERT_EQ(print_labels(view, 2, "roll"), code);
  wait_printed(roll);
  close_labels(view);
  const PdfPages pages = pdf_words(roll);
  ASSERT_EQ(pages.size.size(), 2u);
  for (const auto& [width, height] : pages.size) {
    EXPECT_NEAR(width, 50 * kPointsPerMm, 1);
    EXPECT_NEAR(height, 30 * kPointsPerMm, 1);
  }
  const int dpi = 600;
  const std::vector<fs::path> pictures = pdf_pictures(roll, out / "roll", dpi);
  ASSERT_EQ(pictures.size(), 2u);
  fs::copy_file(pictures[0], artifacts_folder() / "window-label-roll.png", fs::copy_options::overwrite_existing);
  for (const fs::path& picture : pictures) {
    EXPECT_EQ(decoded(picture), std::vector<std::string>{code});
    const Bars bars = bars_of(picture, dpi);
    ASSERT_GT(bars.last, bars.first);
    // From the first bar's start to the last one's end: 95 modules.
    const double module = (bars.last - bars.first + 1) / 95.0;
    std::printf("measure: roll label module %.3f mm, blank zones %.1f modules before and %.1f after\n",
                module * 25.4 / dpi, bars.first / module, (bars.width - 1 - bars.last) / module);
    EXPECT_GE(bars.first / module, 11.0) << "the blank zone before the bars";
    EXPECT_GE((bars.width - 1 - bars.last) / module, 7.0) << "the blank zone after the bars";
  }
}

}  // namespace
