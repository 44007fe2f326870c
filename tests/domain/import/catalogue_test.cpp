/*
 * Checks the reading of a product catalogue from CSV text, which yields either the products or a
 * list of problems, each with a column, a line and a kind. One test inspects accepted products
 * field by field; the others mostly reduce the result to its problems through problems_of and
 * compare the complete list, so an extra, absent or misplaced problem fails. Problems of single
 * rows gather over the whole text, while a problem of the header or the encoding is expected
 * alone. Lines count from 1 for the header, and a quoted cell that holds a line break takes up
 * two.
 */
#include "domain/import/catalogue.hpp"

#include <gtest/gtest.h>

#include "domain/import/csv.hpp"
#include "tests/domain/import/problem_printer.hpp"

using import::Problem;
using import::ProblemKind;

namespace {

kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }

const std::string kHeader = "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n";

// An accepted text gives an empty list, which is how the tables below express acceptance.
std::vector<Problem> problems_of(const std::string& text) {
  auto result = import::parse_catalogue(text, dzd());
  if (result) return {};
  return result.error();
}

struct BreakText {
  std::string min;
  std::string price;
  friend bool operator==(const BreakText&, const BreakText&) = default;
};

std::vector<BreakText> breaks_of(const import::LevelPrices& list) {
  std::vector<BreakText> out;
  for (const auto& b : list.breaks) out.push_back({b.min.to_string(), b.price.to_decimal_string()});
  return out;
}

}  // namespace

TEST(CatalogueImport, BuildsProductsWithLevelsBarcodesAndBreaks) {
  // Mixes the forms a spreadsheet export can take: a byte order mark, accented titles, empty
  // trailing columns, CRLF, a blank row and a line break inside quotes. Rows after the first of a
  // product may leave its names, tva and decimal empty, and " a1 " still joins A1.
  const std::string text =
      "\xEF\xBB\xBF" "Référence;Nom FR;Nom AR;TVA;Décimal;Niveau;Contenance;Code barre;Prix;À partir de;;\r\n"
      "A1;\"Eau minérale\n1,5 L\";ماء معدني;T19;non;U;1;6130000000011;45,00;;;\r\n"
      "\r\n"
      " a1 ;;;;;U;1;6130000000011;40;10\r\n"
      "a1;;;;;C6;6;6130000000028;1 250,50;\r\n"
      "A1;;;T19;N;U;1;;42.5;5\r\n"
      "B2;Sucre;سكر;T9;oui;KG;1;;120;\r\n"
      "B2;;;;;KG;1;;110;0,5\r\n";
  const auto products = import::parse_catalogue(text, dzd());
  // The message is evaluated only when the assertion fails, so error() is not read on a result
  // that holds products.
  ASSERT_TRUE(products) << import::to_word(products.error().front().kind) << " line "
                        << products.error().front().line;
  ASSERT_EQ(products->size(), 2u);

  const import::Product& water = (*products)[0];
  EXPECT_EQ(water.reference, "A1");
  // The id for "a1" is the one for "A1", so spelling by case does not change a product's identity,
  // while the reference keeps its first spelling.
  EXPECT_EQ(water.id.bytes(), import::reference_id("a1"));
  // The line break inside the quoted cell becomes one space.
  EXPECT_EQ(water.nom_fr, "Eau minérale 1,5 L");
  EXPECT_EQ(water.nom_ar, "ماء معدني");
  EXPECT_EQ(water.tva, "T19");
  EXPECT_FALSE(water.decimal);
  ASSERT_EQ(water.levels.size(), 2u);
  EXPECT_EQ(water.levels[0].code, "U");
  // Quantities are held in thousandths: 1 is 1000 and 6 is 6000.
  EXPECT_EQ(water.levels[0].per.milli, 1000);
  EXPECT_EQ(water.levels[1].code, "C6");
  EXPECT_EQ(water.levels[1].per.milli, 6000);
  // Three barcode cells give two barcodes, because 6130000000011 is repeated on the same level.
  ASSERT_EQ(water.barcodes.size(), 2u);
  EXPECT_EQ(water.barcodes[0].code, "6130000000011");
  EXPECT_EQ(water.barcodes[0].level, "U");
  EXPECT_EQ(water.barcodes[1].level, "C6");
  ASSERT_EQ(water.prices.size(), 2u);
  EXPECT_EQ(water.prices[0].level, "U");
  // The file gives the minimums as empty, 10 and 5; empty means 1, and the breaks come out sorted
  // by minimum.
  EXPECT_EQ(breaks_of(water.prices[0]),
            (std::vector<BreakText>{{"1", "45.00"}, {"5", "42.50"}, {"10", "40.00"}}));
  EXPECT_EQ(water.prices[1].level, "C6");
  EXPECT_EQ(breaks_of(water.prices[1]), (std::vector<BreakText>{{"1", "1250.50"}}));

  const import::Product& sugar = (*products)[1];
  EXPECT_TRUE(sugar.decimal);
  EXPECT_TRUE(sugar.barcodes.empty());
  ASSERT_EQ(sugar.prices.size(), 1u);
  // A decimal product may have a minimum below one, and 0,5 sorts ahead of the empty minimum read
  // as 1.
  EXPECT_EQ(breaks_of(sugar.prices[0]), (std::vector<BreakText>{{"0.5", "110.00"}, {"1", "120.00"}}));
}

TEST(CatalogueImport, EveryBadRowGivesOneProblem) {
  const std::string text = kHeader +
      "P;Pâtes;معكرونة;T9;0;U;1;111;50;\n"          // 2: accepted, starts P
      "P;;;;;C12;12;222;500;\n"                      // 3: accepted
      ";Sans référence;x;T9;0;U;1;;;\n"              // 4
      "Q;;بدون;T9;0;U;1;;;\n"                        // 5
      "R;Riz;أرز;T9;peut-être;U;1;;;\n"              // 6
      "p ;Pâtes longues;;;;U;1;;;\n"                 // 7
      "P;;;;oui;U;1;;;\n"                            // 8
      "P;;;;;;1;;;\n"                                // 9
      "P;;;;;U;un;;;\n"                              // 10
      "P;;;;;U;1;;1.000,00;\n"                       // 11
      "P;;;;;U;1;;50;beaucoup\n"                     // 12
      "P;;;;;C12;24;;;\n"                            // 13
      "P;;;;;C6;6;;;\n"                              // 14
      "P;;;;;U;1;222;;\n"                            // 15
      "P;;;;;U;1;;48;1\n"                            // 16
      "P;;;;;U;1;;49;0\n"                            // 17
      "\"P\";\"Note\n"
      "sur deux lignes\";;;;U;1;;;;extra\n"          // 18-19
      "S;Sel;ملح;T9;0;U;1;;;\n"                      // 20: accepted, a product of its own
      "P;;;;;U;1;;;\n"                               // 21: accepted
      "T;Thé;شاي;T9;0;U;1;;\"12\n";                  // 22: ends inside quotes
  const std::vector<Problem> expected = {
      {"reference", 4, ProblemKind::Missing},     {"nom_fr", 5, ProblemKind::Missing},
      {"decimal", 6, ProblemKind::YesNo},         {"nom_fr", 7, ProblemKind::Differs},
      {"decimal", 8, ProblemKind::Differs},       {"niveau", 9, ProblemKind::Missing},
      {"contenance", 10, ProblemKind::Quantity},  {"prix", 11, ProblemKind::Amount},
      {"a_partir_de", 12, ProblemKind::Quantity}, {"contenance", 13, ProblemKind::Level},
      {"contenance", 14, ProblemKind::Packaging}, {"code_barre", 15, ProblemKind::Barcode},
      {"a_partir_de", 16, ProblemKind::Repeated}, {"a_partir_de", 17, ProblemKind::Quantity},
      {"reference", 18, ProblemKind::Format},     {"reference", 22, ProblemKind::Format},
  };
  EXPECT_EQ(problems_of(text), expected);
}

// The first level must have size 1, so C6 of size 6 cannot come first, and later sizes must grow:
// 12 then 6 is refused. A size of 2,5 passes only for a decimal product. Level codes are compared
// without regard to case, so u clashes with U. A minimum needs a price beside it, and the same
// minimum on two levels is no repeat, since each level has its own breaks.
TEST(CatalogueImport, BreakAndPackagingRules) {
  struct Case {
    const char* name;
    std::string rows;
    std::vector<Problem> problems;  // empty: accepted
  };
  // Many entries pair a refused form with an accepted neighbour. "1,000" is one, but "1.000" is
  // ambiguous; "0.500" and "1234.000" pass, as neither 0 nor four digits can stand before a
  // thousands dot. Scientific notation drops digits, so two different codes can end up as the same
  // text; each is reported on its own row and not as a repeat or a differing name. Seven digits
  // suggest a lost leading zero, while seven characters with letters among them pass.
  const Case cases[] = {
      {"empty minimum twice is one base unit twice", "A;a;ا;T;0;U;1;;10;\nA;;;;;U;1;;9;\n",
       {{"a_partir_de", 3, ProblemKind::Repeated}}},
      {"empty minimum and 1 are the same break", "A;a;ا;T;0;U;1;;10;\nA;;;;;U;1;;9;1,000\n",
       {{"a_partir_de", 3, ProblemKind::Repeated}}},
      {"same minimum on two levels", "A;a;ا;T;0;U;1;;10;2\nA;;;;;C;6;;50;2\n", {}},
      {"a minimum without a price", "A;a;ا;T;0;U;1;;;2\n", {{"prix", 2, ProblemKind::Amount}}},
      {"negative price", "A;a;ا;T;0;U;1;;-5;\n", {{"prix", 2, ProblemKind::Amount}}},
      {"negative minimum", "A;a;ا;T;0;U;1;;5;-2\n", {{"a_partir_de", 2, ProblemKind::Quantity}}},
      {"first level of size 6", "A;a;ا;T;0;C6;6;;;\n", {{"contenance", 2, ProblemKind::Packaging}}},
      {"fractional size of a whole product", "A;a;ا;T;0;U;1;;;\nA;;;;;P;2,5;;;\n",
       {{"contenance", 3, ProblemKind::Packaging}}},
      {"fractional size of a decimal product", "A;a;ا;T;1;KG;1;;;\nA;;;;;S;2,5;;;\n", {}},
      {"sizes not increasing", "A;a;ا;T;0;U;1;;;\nA;;;;;C12;12;;;\nA;;;;;C6;6;;;\n",
       {{"contenance", 4, ProblemKind::Packaging}}},
      {"level codes equal ignoring case", "A;a;ا;T;0;U;1;;;\nA;;;;;u;2;;;\n",
       {{"contenance", 3, ProblemKind::Packaging}}},
      {"a level code with a space", "A;a;ا;T;0;U;1;;;\nA;;;;;Carton 12;12;;;\n",
       {{"niveau", 3, ProblemKind::LevelCode}}},
      {"a level code with an accent", "A;a;ا;T;0;Pièce;1;;;\n", {{"niveau", 2, ProblemKind::LevelCode}}},
      {"a level code of 25 characters", "A;a;ا;T;0;" + std::string(25, 'u') + ";1;;;\n",
       {{"niveau", 2, ProblemKind::LevelCode}}},
      {"a barcode in scientific notation", "A;a;ا;T;0;U;1;6,13123E+12;;\n",
       {{"code_barre", 2, ProblemKind::Scientific}}},
      {"the same one on two products", "A;a;ا;T;0;U;1;6.13123E+12;;\nB;b;ب;T;0;U;1;6.13123E+12;;\n",
       {{"code_barre", 2, ProblemKind::Scientific}, {"code_barre", 3, ProblemKind::Scientific}}},
      {"an Arabic name with a question mark", "A;a;ماء?;T;0;U;1;;;\n", {}},
      {"a Latin name in the Arabic column with a question mark", "A;a;Coca-Cola ?;T;0;U;1;;;\n", {}},
      {"same barcode, same level", "A;a;ا;T;0;U;1;99;;\nA;;;;;U;1;99;;\n", {}},
      {"a barcode on two products", "A;a;ا;T;0;U;1;99;;\nB;b;ب;T;0;U;1;99;;\n", {}},
      {"blank names on a continuation row", "A;a;ا;T;0;U;1;;;\n a ; ; ;;;U;1;;;\n", {}},
      {"tva differs", "A;a;ا;T;0;U;1;;;\nA;a;ا;T2;0;U;1;;;\n", {{"tva", 3, ProblemKind::Differs}}},
      {"unreadable decimal on a continuation", "A;a;ا;T;0;U;1;;;\nA;;;;peut-être;U;1;;;\n",
       {{"decimal", 3, ProblemKind::Differs}}},
      {"short row reads empty cells", "A;a;ا;T;0;U;1\n", {}},
      {"a row missing its names creates no product", "A;;ا;T;0;U;1;;;\nA;a;ا;T;0;U;1;;;\n",
       {{"nom_fr", 2, ProblemKind::Missing}}},
      // What a spreadsheet's number formats make of a code, and codes no
      // scanner reads: each at its row, not at the writer.
      {"a barcode with two decimals", "A;a;ا;T;0;U;1;6131234567893,00;;\n", {{"code_barre", 2, ProblemKind::NumberShape}}},
      {"a barcode in groups of three", "A;a;ا;T;0;U;1;6\u00A0131\u00A0234\u00A0567\u00A0893;;\n",
       {{"code_barre", 2, ProblemKind::NumberShape}}},
      {"a barcode with a space in a word", "A;a;ا;T;0;U;1;ABC 12;;\n", {{"code_barre", 2, ProblemKind::Barcode}}},
      {"a barcode of 65 characters", "A;a;ا;T;0;U;1;" + std::string(65, '7') + ";;\n",
       {{"code_barre", 2, ProblemKind::Barcode}}},
      {"a barcode of 7 digits", "A;a;ا;T;0;U;1;1234565;;\n", {{"code_barre", 2, ProblemKind::LeadingZero}}},
      {"an EAN-8 with its zero", "A;a;ا;T;0;U;1;01234565;;\n", {}},
      {"a code of 7 letters and digits", "A;a;ا;T;0;U;1;ABC1234;;\n", {}},
      {"a TAB inside a name", "A;Eau\tminérale;ا;T;0;U;1;;;\n", {{"nom_fr", 2, ProblemKind::Hidden}}},
      {"a vertical tab in the Arabic name", "A;a;م\vاء;T;0;U;1;;;\n", {{"nom_ar", 2, ProblemKind::Hidden}}},
      {"a NUL in the Arabic name", "A;a;م" + std::string(1, '\0') + "اء;T;0;U;1;;;\n", {{"nom_ar", 2, ProblemKind::Hidden}}},
      {"a direction mark in a reference", "A\u200F1;a;ا;T;0;U;1;;;\n", {{"reference", 2, ProblemKind::Hidden}}},
      {"a name of 120 characters", "A;" + std::string(120, 'e') + ";ا;T;0;U;1;;;\n", {}},
      {"a name of 121 characters", "A;a;" + [] { std::string n; for (int i = 0; i < 121; ++i) n += "م"; return n; }() +
       ";T;0;U;1;;;\n", {{"nom_ar", 2, ProblemKind::TooLong}}},
      {"a size past the books' ceiling", "A;a;ا;T;0;U;1;;;\nA;;;;;C;200000000;;;\n",
       {{"contenance", 3, ProblemKind::Quantity}}},
      {"a price past the books' ceiling", "A;a;ا;T;0;U;1;;200000000000,00;\n", {{"prix", 2, ProblemKind::Amount}}},
      {"a minimum past the books' ceiling", "A;a;ا;T;0;U;1;;5;200000000\n", {{"a_partir_de", 2, ProblemKind::Quantity}}},
      // A reference typed as a number: an EAN in a number column.
      {"a reference in scientific notation", "6,13123E+12;a;ا;T;0;U;1;;;\n", {{"reference", 2, ProblemKind::Scientific}}},
      {"two such, read as one", "6,13123E+12;a;ا;T;0;U;1;;;\n6,13123E+12;b;ب;T;0;U;1;;;\n",
       {{"reference", 2, ProblemKind::Scientific}, {"reference", 3, ProblemKind::Scientific}}},
      {"a reference in two decimals", "6131234567893,00;a;ا;T;0;U;1;;;\n", {{"reference", 2, ProblemKind::NumberShape}}},
      {"a reference of digits typed as text", "6131234567893;a;ا;T;0;U;1;;;\n", {}},
      {"a barcode in scientific notation without a sign", "A;a;ا;T;0;U;1;6,13999E12;;\n",
       {{"code_barre", 2, ProblemKind::Scientific}}},
      // "1.000": a thousand with the dot as a separator, or one with three decimals.
      {"a minimum of 1.000", "A;a;ا;T;0;U;1;;10;\nA;;;;;U;1;;9;1.000\n", {{"a_partir_de", 3, ProblemKind::Ambiguous}}},
      {"a size of 12.000", "A;a;ا;T;0;U;1;;;\nA;;;;;C;12.000;;;\n", {{"contenance", 3, ProblemKind::Ambiguous}}},
      {"a minimum of 0.500 of a decimal product", "A;a;ا;T;1;KG;1;;10;0.500\n", {}},
      {"a minimum of 1234.000", "A;a;ا;T;0;U;1;;10;1234.000\n", {}},
      {"a minimum of 1.5", "A;a;ا;T;1;KG;1;;10;1.5\n", {}},
      {"a soft hyphen in a name", "A;Bis\u00ADcuits;ا;T;0;U;1;;;\n", {{"nom_fr", 2, ProblemKind::Hidden}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems_of(kHeader + c.rows), c.problems) << c.name;
  }
}

// Each text has exactly one expected problem, even where its rows hold further mistakes: the first
// case has an empty row and an open quote, yet only the header is reported.
TEST(CatalogueImport, WholeFileProblems) {
  struct Case {
    const char* name;
    std::string text;
    Problem problem;
  };
  const Case cases[] = {
      {"missing a_partir_de, rows all wrong",
       "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix\n;;;;;;;;\n\"open",
       {"a_partir_de", 1, ProblemKind::Header}},
      {"first missing column is named", "reference,nom_ar\n", {"nom_fr", 1, ProblemKind::Header}},
      {"a ';' anywhere in the first line separates", "reference,nom_fr;x\n", {"reference", 1, ProblemKind::Header}},
      {"empty text", "", {"reference", 1, ProblemKind::Header}},
      {"only blank lines", "\xEF\xBB\xBF\r\n;;\r\n", {"reference", 1, ProblemKind::Header}},
      {"header inside an open quote", "\"reference;nom_fr\n", {"reference", 1, ProblemKind::Header}},
      {"replacement characters", kHeader + "A;Caf\xEF\xBF\xBD;x;T;0;U;1;;;\n;;;\n", {"nom_fr", 2, ProblemKind::Encoding}},
      {"Latin-1 bytes", kHeader + "A;Eau;x;T;0;U;1;;;\nB;Caf\xE9;x;T;0;U;1;;;\n", {"nom_fr", 3, ProblemKind::Encoding}},
      // Windows-1252 holds no Arabic letter: each became "?", and the file has
      // no byte above 0x7F.
      {"Arabic lost to question marks",
       kHeader + "A;Eau;\xD9\x85\xD8\xA7\xD8\xA1;T;0;U;1;;;\nB;Sel;??? 5 ?;T;0;U;1;;;\n",
       {"nom_ar", 3, ProblemKind::Encoding}},
      {"an Arabic name of question marks only", kHeader + "A;Eau;?;T;0;U;1;;;\n",
       {"nom_ar", 2, ProblemKind::Encoding}},
      // The other text columns lose their letters the same way.
      {"a French name lost", kHeader + "A;Eau;ماء;T;0;U;1;;;\nB;???? 5 ??;ملح;T;0;U;1;;;\n",
       {"nom_fr", 3, ProblemKind::Encoding}},
      {"a reference lost", kHeader + "????;Eau;ماء;T;0;U;1;;;\n", {"reference", 2, ProblemKind::Encoding}},
      // French typography before them is no loss.
      {"a question mark, then a name lost",
       kHeader + "A;Boîte surprise ?;علبة ?;T;0;U;1;;;\nB;Coca-Cola ?;Coca-Cola ?;T;0;U;1;;;\nC;Sel;??? ????;T;0;U;1;;;\n",
       {"nom_ar", 4, ProblemKind::Encoding}},
      {"Latin-1 in a name on two lines", kHeader + "A;\"Eau min\xE9rale\n1,5 L\";x;T;0;U;1;;;\n", {"nom_fr", 2, ProblemKind::Encoding}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems_of(c.text), std::vector<Problem>{c.problem}) << c.name;
  }
}

// A header cell that names no column would be read by nothing: each is a
// problem of line 1, and no row is read. Blank cells (";;" at the end) are
// no column.
TEST(CatalogueImport, UnknownHeaderCells) {
  // The row below has "peut-être" for decimal, which would be a problem of its own if rows were
  // read. Unknown columns are reported under the title as typed.
  const std::string header = "Référence;Nom FR;Nom AR;TVA;Décimal;Niveau;Contenance;Code barre;Prix;À partir de";
  EXPECT_EQ(problems_of(header + ";Remarque;;Stock\nA;a;ا;T;peut-être;U;1;;;;x;;3\n"),
            (std::vector<Problem>{{"Remarque", 1, ProblemKind::Column}, {"Stock", 1, ProblemKind::Column}}));
  EXPECT_TRUE(problems_of(header + ";;;\nA;a;ا;T;0;U;1;;;;;;\n").empty());
  // A column named twice: the first cell would be read, the second by nothing
  // (a purchase price read as the sale price).
  EXPECT_EQ(problems_of("reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;Prix;prix ;a_partir_de\n"
                        "A;a;ا;T;0;U;1;;80;100;\n"),
            (std::vector<Problem>{{"prix", 1, ProblemKind::Twice}}));
}

// Books with a tax pack take only its classes; without one, any class.
TEST(CatalogueImport, VatClassesOfTheBooks) {
  const std::string_view pack[] = {"std", "red"};
  const auto parsed = [&](const std::string& rows) { return import::parse_catalogue(kHeader + rows, dzd(), pack); };
  const auto refused = parsed("A;a;ا;19;0;U;1;;;\nB;b;ب;19%;0;U;1;;;\nC;c;ج;STD;0;U;1;;;\nD;d;د;red;0;U;1;;;\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (std::vector<Problem>{{"tva", 2, ProblemKind::VatClass},
                                                   {"tva", 3, ProblemKind::VatClass},
                                                   {"tva", 4, ProblemKind::VatClass}}));
  // A continuation row repeats the class or leaves it empty.
  EXPECT_TRUE(parsed("A;a;ا; std ;0;U;1;;;\nA;;;std;;C;6;;;\nA;;;;;P;60;;;\n"));
  // The class 19 refused above is accepted once no pack is passed.
  EXPECT_TRUE(import::parse_catalogue(kHeader + "A;a;ا;19;0;U;1;;;\n", dzd()));
}
