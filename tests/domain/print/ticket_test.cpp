/*
 * Pins the text layout of receipts at a fixed column width. The tests go from the small steps,
 * wrapping words, setting an amount at the right edge and centring, to whole tickets where the
 * same rules combine with separators and bold lines. Width is counted in characters, not bytes,
 * which the accented and Arabic texts bring out. Too narrow a paper width or too wide an amount
 * must come back as an error instead of a damaged line.
 */
#include "domain/print/ticket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/kernel/unicode.hpp"

using namespace print::ticket;

namespace {

// Drops the bold flag so that expected lines can be written as plain strings; tests that care
// about bold check it apart.
std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

}  // namespace

TEST(TicketWrap, Cases) {
  const std::string word60(60, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // A word longer than the width is cut, and its remainder stays open for the next word: 60
  // letters give 48, then 12 followed by " cd". It starts on a new line instead of filling up the
  // one holding "ab". A no-break space separates words like any other white space. Width 0 yields
  // no lines, as no character could ever be placed.
  const Case cases[] = {
      {"blank", " \t \n", 48, {}},
      {"runs of spaces collapse", "   Eau    minérale  ", 48, {"Eau minérale"}},
      {"exact fit", "abc def", 7, {"abc def"}},
      {"one over", "abc defg", 7, {"abc", "defg"}},
      {"long word cut", word60, 48, {std::string(48, 'x'), std::string(12, 'x')}},
      {"long word closes the current line", "ab " + word60 + " cd", 48,
       {"ab", std::string(48, 'x'), std::string(12, 'x') + " cd"}},
      {"other white space breaks", "a\u00A0b\u2003c", 48, {"a b c"}},
      // Arabic counts one column per letter, not per byte.
      {"arabic by scalars", "ماء معدني", 5, {"ماء", "معدني"}},
      {"width zero", "abc", 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap(c.text, c.width), c.lines) << c.name;
  }
}

TEST(TicketPadLine, Cases) {
  const std::string label45(45, 'L');
  struct Case {
    const char* name;
    std::string label;
    std::string amount;
    std::vector<std::string> lines;
  };
  // Label and amount share a line if at least one space fits between them: 40 + 1 + 7 is exactly
  // 48, while 45 + 1 + 7 is too much and moves the amount to its own line. For a wrapped label the
  // amount joins the last piece, so "aa fin", 38 spaces and "3.00" fill 48 columns.
  const Case cases[] = {
      {"label and amount on one line", "Sous-tota", "1250.00", {"Sous-tota" + spaces(32) + "1250.00"}},
      {"amount on its own line", label45, "1250.00", {label45, spaces(41) + "1250.00"}},
      {"exactly full line", std::string(40, 'L'), "1250.00", {std::string(40, 'L') + " 1250.00"}},
      {"blank label", "  ", "1250.00", {spaces(41) + "1250.00"}},
      {"amount as wide as the line", "Total", std::string(48, '9'), {"Total", std::string(48, '9')}},
      {"arabic label", "المجموع", "1250.00", {"المجموع" + spaces(34) + "1250.00"}},
      {"wrapped label keeps its last line", std::string(50, 'a') + " fin", "3.00",
       {std::string(48, 'a'), "aa fin" + spaces(38) + "3.00"}},
  };
  for (const auto& c : cases) {
    auto lines = pad_line(c.label, c.amount, 48, true);
    ASSERT_TRUE(lines) << c.name;
    EXPECT_EQ(texts(*lines), c.lines) << c.name;
    for (const auto& line : *lines) {
      // Bold applies to all lines made from the label, wrapped pieces included, not just to the
      // one with the amount.
      EXPECT_TRUE(line.bold) << c.name;
      // Counted in bytes the Arabic row would be 14 + 34 + 7 = 55 and look too wide, though it
      // fills exactly 48 columns.
      EXPECT_LE(kernel::unicode::count_scalars(line.text), 48u) << c.name;
    }
  }
  // One character wider than the paper: an amount is refused, not wrapped or cut, since a split
  // figure could be misread.
  EXPECT_EQ(pad_line("Total", std::string(49, '9'), 48, false), tl::unexpected(LayoutError::amount_too_wide));
}

TEST(TicketCenter, PadsOnTheLeftOnly) {
  // The padding is half the free space, rounded down: 10 characters leave 38, so 19 spaces; 3
  // leave 45, so 22; 47 leave 1, so none. Nothing is added on the right.
  const auto lines = center({"0123456789", "ماء", std::string(48, 'x'), std::string(47, 'x')}, 48);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{spaces(19) + "0123456789", spaces(22) + "ماء",
                                                    std::string(48, 'x'), std::string(47, 'x')}));
  for (const auto& line : lines) EXPECT_FALSE(line.bold);
}

TEST(TicketLayout, WholeReceiptAtWidth24) {
  Ticket t;
  t.header = {"DEMO", "Dépôt Benali"};
  t.ids = {{"NIF", "000016001234567"}, {"RC", "16/00-1234567B22"}};
  t.number = "T-2024-000042";
  t.date = "2024-03-05 10:42";
  // The name prints on a line of its own, and the quantity text shares the next one with the
  // amount: 9 + 9 spaces + 6 fill the 24 columns.
  t.items = {{"Eau minérale 1,5 L", "6 x 45.00", "270.00"}, {"سكر", "1 x 120.00", "120.00"}};
  // The third value asks for bold, which must reach that total's line and no other.
  t.totals = {{"Total HT", "327.73", false}, {"Total TTC", "390.00", true}};
  t.payments = {{"Espèces", "400.00"}, {"Rendu", "-10.00"}};
  t.footer = {"Merci de votre visite"};

  const std::string sep(24, '-');
  // Separators stand above the number, the items, the totals and the payments. The footer follows
  // the last payment directly, without one, and is centred like the header: 21 characters leave 3,
  // so one space.
  const std::vector<Line> expected = {
      {spaces(10) + "DEMO", false},
      {spaces(6) + "Dépôt Benali", false},
      {"NIF : 000016001234567", false},
      {"RC : 16/00-1234567B22", false},
      {sep, false},
      {"T-2024-000042", false},
      {"2024-03-05 10:42", false},
      {sep, false},
      {"Eau minérale 1,5 L", false},
      {"6 x 45.00" + spaces(9) + "270.00", false},
      {"سكر", false},
      {"1 x 120.00" + spaces(8) + "120.00", false},
      {sep, false},
      {"Total HT" + spaces(10) + "327.73", false},
      {"Total TTC" + spaces(9) + "390.00", true},
      {sep, false},
      {"Espèces" + spaces(11) + "400.00", false},
      {"Rendu" + spaces(13) + "-10.00", false},
      {spaces(1) + "Merci de votre visite", false},
  };
  const auto lines = layout(t, 24);
  ASSERT_TRUE(lines);
  // The loop indexes both lists, so unequal sizes must end the test here.
  ASSERT_EQ(lines->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*lines)[i].text, expected[i].text) << "line " << i;
    EXPECT_EQ((*lines)[i].bold, expected[i].bold) << "line " << i;
  }
}

TEST(TicketLayout, SeparatorsAndLimits) {
  Ticket t;
  t.number = "T-1";
  t.items = {{"Article", "1 x 10.00", "10.00"}};
  t.totals = {{"Total", "10.00", true}};
  // Counts lines made up wholly of dashes across the given width.
  const auto count_separators = [](const std::vector<Line>& lines, std::size_t width) {
    int n = 0;
    for (const auto& line : lines) n += line.text == std::string(width, '-');
    return n;
  };

  auto without = layout(t, kReceiptWidth);
  ASSERT_TRUE(without);
  // One above the number, even with no header, one above the items and one above the totals.
  // Adding payments brings the fourth.
  EXPECT_EQ(count_separators(*without, kReceiptWidth), 3);
  t.payments = {{"Espèces", "10.00"}};
  auto with = layout(t, kReceiptWidth);
  ASSERT_TRUE(with);
  EXPECT_EQ(count_separators(*with, kReceiptWidth), 4);

  // 24 columns is the narrowest width accepted, so 23 has to fail.
  EXPECT_EQ(layout(t, 23), tl::unexpected(LayoutError::width_too_small));
  EXPECT_TRUE(layout(t, 24));

  // An over-wide amount anywhere fails the whole layout.
  for (int where = 0; where < 3; ++where) {
    // Works on a copy, so one fault is present at a time. The payment set earlier is still in t,
    // which makes payments[0] valid in the last pass.
    Ticket bad = t;
    const std::string wide(49, '9');
    if (where == 0) bad.items[0].amount = wide;
    if (where == 1) bad.totals[0].amount = wide;
    if (where == 2) bad.payments[0].amount = wide;
    EXPECT_EQ(layout(bad, 48), tl::unexpected(LayoutError::amount_too_wide)) << where;
  }
}

// A section with nothing to show (the Z report has no items; a ticket may
// have no totals) leaves the one separator above it, never two in a row.
TEST(TicketLayout, AnEmptySectionAddsNoSecondSeparator) {
  struct Case {
    const char* label;
    Ticket ticket;
    std::vector<std::string> texts;  // "-" for a separator
  };
  // Has neither items nor a date, so no blank line may appear for the date and one separator
  // stands between number and totals.
  Ticket z;
  z.header = {"DEMO"};
  z.number = "08:00 → 18:30";
  z.totals = {{"Espèces", "10.00", false}, {"Écart", "0.00", true}};
  // Starts with a separator although the header is empty, then goes from the date straight to the
  // payments with a single one between.
  Ticket paid_only;
  paid_only.number = "N1";
  paid_only.date = "D";
  paid_only.payments = {{"Espèces", "10.00"}};
  Ticket bare;
  bare.header = {"DEMO"};
  const Case cases[] = {
      {"no items (a Z report)", z,
       {spaces(10) + "DEMO", "-", "08:00 → 18:30", "-", "Espèces" + spaces(12) + "10.00", "Écart" + spaces(15) + "0.00"}},
      {"no items and no totals", paid_only, {"-", "N1", "D", "-", "Espèces" + spaces(12) + "10.00"}},
      {"nothing but the header", bare, {spaces(10) + "DEMO", "-"}},
  };
  for (const auto& c : cases) {
    auto lines = layout(c.ticket, 24);
    ASSERT_TRUE(lines) << c.label;
    std::vector<std::string> texts;
    // Shortens a full separator to "-" to keep the expected rows readable.
    for (const auto& line : *lines) texts.push_back(line.text == std::string(24, '-') ? "-" : line.text);
    EXPECT_EQ(texts, c.texts) << c.label;
  }
}
