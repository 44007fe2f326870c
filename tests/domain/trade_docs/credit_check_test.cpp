/*
 * Runs trade_docs::check_document on small tables of sold and credited lines and compares each
 * outcome with a text. The check helpers turn a result into "ok" or the error's debug text, so one
 * string comparison covers both the code and the line it names. The cases go from the document's
 * kind and flag, through the reason and the requested lines, to sold and credited lists that are
 * themselves inconsistent. Quantities count thousandths, so Qty{1000} is one unit.
 */
#include "domain/trade_docs/credit_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using kernel::Qty;
using trade_docs::CreditedLine;
using trade_docs::CreditRequest;
using trade_docs::DocKind;
using trade_docs::OriginalLine;
using trade_docs::RequestLine;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Sold: line 1 five units, line 2 two units, line 3 one unit.
// Line 1 already credited twice: two units, then one.
const std::vector<OriginalLine> kSold = {{1, Qty{5000}}, {2, Qty{2000}}, {3, Qty{1000}}};
const std::vector<CreditedLine> kCredited = {{1, Qty{2000}}, {1, Qty{1000}}};

std::string check(DocKind kind, bool flag, const std::vector<OriginalLine>& sold,
                  const std::vector<CreditedLine>& credited, const CreditRequest& req) {
  const auto r = trade_docs::check_document(kind, flag, sold, credited, req);
  return r ? "ok" : trade_docs::debug_text(r.error());
}

// Kind and flag are ones that pass, so the outcome depends on the request.
std::string check(const CreditRequest& req) { return check(DocKind::Invoice, true, kSold, kCredited, req); }

CreditRequest lines(std::vector<RequestLine> l) { return CreditRequest{"Produit abîmé", std::move(l)}; }

}  // namespace

TEST(CreditCheck, OriginalAndReason) {
  const CreditRequest ok = lines({{Qty{1000}, 2}});
  struct Row {
    const char* name;
    DocKind kind;
    bool flag;
    const char* expected;
  };
  const Row kinds[] = {
      {"invoice", DocKind::Invoice, true, "ok"},
      {"sale", DocKind::Sale, true, "ok"},
      {"flag clear", DocKind::Invoice, false, "NotCreditable"},
      {"credit note", DocKind::CreditNote, true, "NotCreditable"},
      {"proforma", DocKind::Proforma, true, "NotCreditable"},
      {"delivery note", DocKind::DeliveryNote, true, "NotCreditable"},
      {"order", DocKind::Order, true, "NotCreditable"},
  };
  for (const Row& r : kinds) {
    // The kind is checked before anything else, even an empty request.
    EXPECT_EQ(check(r.kind, r.flag, kSold, kCredited, ok), r.expected) << r.name;
    if (std::string(r.expected) != "ok") {
      EXPECT_EQ(check(r.kind, r.flag, kSold, kCredited, CreditRequest{}), r.expected) << r.name;
    }
  }

  std::string arabic_120;
  // 120 characters make 240 bytes and still pass, while one more is refused: the limit counts
  // characters, not bytes.
  for (int i = 0; i < 120; ++i) arabic_120 += "\xD8\xB9";  // U+0639, two bytes each
  struct Reason {
    std::string text;
    const char* expected;
  };
  const Reason reasons[] = {
      {"Erreur de prix", "ok"},
      {"deux  espaces  dedans", "ok"},
      {arabic_120, "ok"},
      {arabic_120 + "\xD8\xB9", "Reason"},
      {"", "Reason"},
      {"   ", "Reason"},
      {" Erreur", "Reason"},
      {"Erreur\n", "Reason"},
      {"Erreur\xC2\xA0", "Reason"},  // no-break space is white space too
      {"Erreur \xFF", "Reason"},     // not UTF-8
  };
  for (const Reason& r : reasons) {
    EXPECT_EQ(check(CreditRequest{r.text, {{Qty{1000}, 2}}}), r.expected) << r.text;
  }
}

TEST(CreditCheck, LinesInOrderOfTheRules) {
  struct Row {
    const char* name;
    std::vector<RequestLine> req;
    const char* expected;
  };
  const Row rows[] = {
      {"no lines", {}, "Empty"},
      {"exactly the rest of line 1", {{Qty{2000}, 1}}, "ok"},
      {"one thousandth more", {{Qty{2001}, 1}}, "Exceeds(1)"},
      {"whole of line 2 and 3", {{Qty{2000}, 2}, {Qty{1000}, 3}}, "ok"},
      {"line 3 over", {{Qty{1000}, 2}, {Qty{2000}, 3}}, "Exceeds(3)"},
      {"unknown line", {{Qty{1000}, 2}, {Qty{1000}, 9}}, "UnknownLine(9)"},
      {"line twice", {{Qty{500}, 2}, {Qty{500}, 2}}, "DuplicateLine(2)"},
      {"unknown line twice: unknown first", {{Qty{500}, 7}, {Qty{500}, 7}}, "UnknownLine(7)"},
      {"zero", {{Qty{0}, 3}}, "Count(3)"},
      {"negative", {{Qty{-1000}, 2}}, "Count(2)"},
      {"sum overflows", {{Qty{kMax}, 1}}, "Overflow"},
      {"first failing line decides", {{Qty{3000}, 1}, {Qty{0}, 2}}, "Exceeds(1)"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(check(lines(r.req)), r.expected) << r.name;
  }
}

TEST(CreditCheck, BrokenHistory) {
  const CreditRequest one = lines({{Qty{1000}, 2}});
  EXPECT_EQ(check(DocKind::Sale, true, {{1, Qty{1000}}, {1, Qty{2000}}}, {}, one), "Original");
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{2, Qty{0}}}, one), "Credited");
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{3, Qty{-5}}}, one), "Credited");
  // Credits of other lines, even unknown ones, do not count against line 2.
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{9, Qty{1000}}, {1, Qty{4000}}}, one), "ok");
  // Earlier credits that already overflow between them.
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{2, Qty{kMax}}, {2, Qty{1}}}, one), "Overflow");
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{2, Qty{kMax}}}, one), "Overflow");
  EXPECT_EQ(check(DocKind::Sale, true, kSold, {{2, Qty{kMax}}}, lines({{Qty{1000}, 3}})), "ok");
}

TEST(CreditCheck, ErrorTexts) {
  using trade_docs::CreditCode;
  EXPECT_EQ(trade_docs::debug_text({CreditCode::UnknownLine, 12}), "UnknownLine(12)");
  EXPECT_EQ(trade_docs::debug_text({CreditCode::NotCreditable, 0}), "NotCreditable");
  EXPECT_EQ(trade_docs::debug_text({CreditCode::Overflow, 0}), "Overflow");
}
