/*
 * Checks the building blocks that turn the text of a CSV file into rows, columns and typed values.
 * The tests go from splitting text into rows, through choosing the separator and matching header
 * words, to judging and parsing single cells and deriving ids. They share no state, and nearly all
 * are tables: a loop feeds each input to the function and streams the case name or the cell, which
 * is how a failing entry is found. The accepted and refused inputs stand side by side, so a table
 * shows where a rule ends.
 */
#include "domain/import/csv.hpp"

#include <gtest/gtest.h>

#include "domain/kernel/ids.hpp"
#include "tests/domain/import/problem_printer.hpp"

using import::Row;

namespace {

using Cells = std::vector<std::string>;

// The line is the one a row starts on, counted from 1. Cells of nullopt mean a quote that never
// closed, which is not the same as a row whose cells are empty strings.
struct Expected {
  std::uint64_t line;
  std::optional<Cells> cells;
};

// Goes through ProductId to get the dashed text form, so the expected ids can be written as plain
// strings.
std::string id_text(const import::DerivedId& id) { return kernel::ids::ProductId::from_bytes(id)->to_string(); }

// With two decimals a minor unit is a hundredth, so 12 is expected as 1200.
kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }

}  // namespace

TEST(CsvReadRows, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> rows;
  };
  const Case cases[] = {
      {"plain rows, CRLF, trailing line feed", "a;b\r\nc;d\r\n", {{1, Cells{"a", "b"}}, {2, Cells{"c", "d"}}}},
      {"byte order marks skipped", "\xEF\xBB\xBF\xEF\xBB\xBF" "a;b", {{1, Cells{"a", "b"}}}},
      {"cells kept untrimmed", " a ; b", {{1, Cells{" a ", " b"}}}},
      {"blank rows dropped, lines still counted", "a\n\n ; \n\r\nb", {{1, Cells{"a"}}, {5, Cells{"b"}}}},
      {"quoted line break is a space and a line", "\"x\ny\";1\nnext;2",
       {{1, Cells{"x y", "1"}}, {3, Cells{"next", "2"}}}},
      {"quoted CRLF", "\"x\r\ny\";1\r\nz", {{1, Cells{"x y", "1"}}, {3, Cells{"z"}}}},
      {"separator and doubled quote inside quotes", "\"a;\"\"b\"\"\";c", {{1, Cells{"a;\"b\"", "c"}}}},
      {"quote after white space opens, the space is dropped", "  \"q\";x", {{1, Cells{"q", "x"}}}},
      {"quote inside a cell is ordinary", "5\" tube;x", {{1, Cells{"5\" tube", "x"}}}},
      {"text after a closing quote joins the cell", "\"ab\"cd;x", {{1, Cells{"abcd", "x"}}}},
      {"empty quoted cell", "\"\";x", {{1, Cells{"", "x"}}}},
      {"open quote at the end", "a;b\n\"open;\nstill", {{1, Cells{"a", "b"}}, {2, std::nullopt}}},
      {"open quote with nothing in it", "a\n\"", {{1, Cells{"a"}}, {2, std::nullopt}}},
      {"arabic cells", "ماء;سكر", {{1, Cells{"ماء", "سكر"}}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    const std::vector<Row> rows = import::read_rows(c.text, ';');
    // A fatal check, because the loop below indexes the expected rows by the size of the actual
    // ones. It ends the whole test, so the cases after a failing one do not run.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].line, c.rows[i].line) << c.name << " row " << i;
      // Compares optionals: nullopt equals nullopt alone, so an unclosed quote cannot pass for a
      // row with cells.
      EXPECT_EQ(rows[i].cells, c.rows[i].cells) << c.name << " row " << i;
    }
  }
  // The comma separator leaves ";" alone.
  const auto rows = import::read_rows("a;b,c", ',');
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cells, (Cells{"a;b", "c"}));
}

TEST(CsvFile, SeparatorEncodingAndHeaderWords) {
  // The second line holds the other separator just as often, so counting over the whole text would
  // tie; the first line has to decide.
  EXPECT_EQ(import::detect_separator("a;b\nc,d"), ';');
  EXPECT_EQ(import::detect_separator("a,b\nc;d"), ',');
  // The literal is split because a hex escape takes every hex digit after it: written as one, the
  // a would be read as part of the last byte. The same holds for the f in the encoding checks
  // below.
  EXPECT_EQ(import::detect_separator("\xEF\xBB\xBF" "a;b"), ';');
  EXPECT_EQ(import::detect_separator(""), ',');

  EXPECT_FALSE(import::has_encoding_fault("Référence;ماء\n"));
  EXPECT_TRUE(import::has_encoding_fault("R\xEF\xBF\xBD" "f"));  // U+FFFD
  EXPECT_TRUE(import::has_encoding_fault("R\xE9" "f"));          // Latin-1 byte

  // The cell is trimmed and lower-cased, and an inner space becomes an underscore, so a typed
  // heading can match a column name written as one word.
  EXPECT_EQ(import::header_word("  Code barre "), "code_barre");
  EXPECT_EQ(import::header_word("A PARTIR DE"), "a_partir_de");
  const Cells header = {"x", " Nom FR", "nom_fr"};
  // Two cells give the word nom_fr, at 1 and 2; the first one wins.
  EXPECT_EQ(import::find_column(header, "nom_fr"), 1u);
  EXPECT_EQ(import::find_column(header, "tva"), std::nullopt);
  EXPECT_EQ(import::cell_at({" a "}, 0), "a");
  // A row shorter than the header reads as empty cells, and so does a column that find_column did
  // not find. The result of find_column can therefore be passed on without a check.
  EXPECT_EQ(import::cell_at({" a "}, 3), "");
  EXPECT_EQ(import::cell_at({" a "}, std::nullopt), "");
}

// Header words are matched with their accents taken off, as French owners
// type them; a cell that names no column is reported, and so is one naming a
// column a second time (its cells would be read by nothing); blank ones are
// not.
TEST(CsvFile, HeaderWordsWithoutAccents) {
  const std::pair<const char*, const char*> words[] = {
      {"Téléphone", "telephone"},  {"TÉLÉPHONE", "telephone"},  {"Crédit", "credit"},
      {"À partir de", "a_partir_de"}, {"Re\xCC\x81" "fe\xCC\x81" "rence", "reference"},  // decomposed already
      {"Nom AR", "nom_ar"},        {"الاسم", "الاسم"},
  };
  for (const auto& [cell, word] : words) EXPECT_EQ(import::header_word(cell), word) << cell;

  const std::string_view names[] = {"code", "nom", "telephone"};
  // Remarque is reported at both places as an unknown column, not as a repeat: Twice is for a
  // second cell that matches a known name, as TELEPHONE does after Téléphone. Problems come in
  // cell order and carry the cell trimmed but otherwise as typed.
  const Cells header = {"Code", " Téléphone ", "", "  ", "Remarque ", "nom", "Tél.", "TELEPHONE", "Remarque"};
  EXPECT_EQ(import::header_problems(header, names),
            (std::vector<import::Problem>{{"Remarque", 1, import::ProblemKind::Column},
                                          {"Tél.", 1, import::ProblemKind::Column},
                                          {"TELEPHONE", 1, import::ProblemKind::Twice},
                                          {"Remarque", 1, import::ProblemKind::Column}}));
  // The absent telephone is not reported here: this check looks at the cells present, not at the
  // names without a cell.
  EXPECT_TRUE(import::header_problems({"code", "nom", ""}, names).empty());
}

TEST(CsvCells, LostLettersAndScientificNotation) {
  // What a code page leaves of letters it has not, beside French typography.
  const std::pair<const char*, bool> lost[] = {
      {"??? ????", true},        {"Sarl Nour ????", true},  {"?", true},          {"????\t", true},
      {"? Nour", true},          {"Nour ? ?", true},        {"12 ?", true},       {"?? 500 ????? ??????", true},
      {"Quoi?", false},          {"Nour", false},           {"", false},          {"بقالة ?", false},
      {"Alimentation 2000", false}, {"Boîte surprise ?", false}, {"Épicerie Pourquoi pas ?", false},
      {"Lot ? , Sétif", false},  {"Coca-Cola ?", false},    {"Lot 5 ?!", false},  {"Lot ??", true},
  };
  for (const auto& [cell, expected] : lost) EXPECT_EQ(import::lost_to_question_marks(cell), expected) << cell;

  // Digits must stand before the E and after it, and after a decimal mark if there is one; the
  // exponent's sign is optional. A code shown as 6,13123E+12 keeps six of its thirteen digits, so
  // the cell can no longer give the code back.
  const std::pair<const char*, bool> scientific[] = {
      {"6,13123E+12", true}, {"6.13123E+12", true}, {"6E+12", true},      {" 6,1e-3 ", true},
      {"6130000000011", false}, {"6,13999E12", true}, {"E+12", false},   {"6,E+12", false},
      {"6,13123E+", false},   {"6,13123E+12x", false}, {"ABC-12E+3", false}, {"6,13E", false},
  };
  for (const auto& [cell, expected] : scientific) EXPECT_EQ(import::is_scientific_notation(cell), expected) << cell;

  // What a number format makes of a code: thousands groups, decimals; a code
  // typed as text with its own spaces is none.
  const std::pair<const char*, bool> shaped[] = {
      {"6131234567893,00", true},     {"6131234567893.0", true},  {"6 131 234 567 893", true},
      {"6\u00A0131\u00A0234", true},  {"6\u202F131\u202F234,00", true}, {"216 001 234 567", true},
      {"550 123 456", true},          {"16011234567,00", true},   {" 6 131234 567893 ", false},
      {"0550 12 34 56", false},       {"021 234 567", false},     {"6131234567893", false},
      {"6131234567893,", false},      {"A 12", false},            {"12-34", false},
      {"6131,00x", false},            {"", false},                {"6  131", false},
  };
  // Groups must be of three digits, parted by one space of any of the three kinds shown, and the
  // first may not start with 0. So "550 123 456" is a formatted number while "021 234 567" and
  // "0550 12 34 56" are typed text.
  for (const auto& [cell, expected] : shaped) EXPECT_EQ(import::is_number_shaped(cell), expected) << cell;
}

TEST(CsvCells, HiddenCharactersAndCleanedLength) {
  struct Case {
    // A view with an explicit length, since the case with a NUL would otherwise end after its
    // first letter.
    std::string_view cell;
    bool hidden;             // anything hidden, white space included
    bool hidden_but_spaces;  // anything hidden but White_Space
    std::size_t length;      // once its white space runs are one space
  };
  const Case cases[] = {
      {"Nour", false, false, 4},
      {"\u0628\u0642\u0627\u0644\u0629\u200F", true, true, 6},
      {"a\tb", true, false, 3},
      {"a\vb", true, false, 3},
      {std::string_view("a\0b", 3), true, true, 3},
      {"  a \u00A0  b ", false, false, 3},
      {"\u202Bx\u202C", true, true, 3},
      {"x\u0085y", true, false, 3},  // NEL: a C1 control and White_Space
      {"Bis\u00ADcuits", true, true, 9},  // a soft hyphen, as U+200B
      {"\u061C\u0628", true, true, 2},  // the Arabic letter mark, as U+200F
      {"a\u2060b", true, true, 3},  // the word joiner
  };
  for (const auto& c : cases) {
    // With false, a tab or vertical tab is reported; with true, such white space is let through
    // and the marks that are not white space remain. Ordinary and no-break spaces are reported by
    // neither.
    EXPECT_EQ(import::has_hidden_character(c.cell, false), c.hidden) << c.cell;
    EXPECT_EQ(import::has_hidden_character(c.cell, true), c.hidden_but_spaces) << c.cell;
    EXPECT_EQ(import::cleaned_length(c.cell), c.length) << c.cell;
  }
}

// A text that is not UTF-8 is named by the row and column of its first
// fault, so the owner finds what the save lost.
TEST(CsvFile, EncodingProblemAtItsRowAndColumn) {
  // The names a problem may carry. A fault in the header, or under a heading not listed here, is
  // reported under code but keeps the line of its row.
  const std::string_view columns[] = {"code", "type", "nom", "adresse"};
  struct Case {
    const char* name;
    std::string text;
    std::optional<import::Problem> problem;
  };
  const Case cases[] = {
      {"sound text", "code;nom\nA;Café\n", std::nullopt},
      {"a replacement character", "code;type;nom\nA;C;Nour\n\nB;C;Caf\xEF\xBF\xBD\n",
       import::Problem{"nom", 4, import::ProblemKind::Encoding}},
      {"a byte of Windows-1256", "code;type;nom;adresse\nA;C;Nour;\xC8\xE4\n",
       import::Problem{"adresse", 2, import::ProblemKind::Encoding}},
      {"in the header", "code;typ\xE9\nA;C\n", import::Problem{"code", 1, import::ProblemKind::Encoding}},
      {"under a column of its own", "code;Remarque\nA;\xE9\n", import::Problem{"code", 2, import::ProblemKind::Encoding}},
      {"a row on two lines", "code;nom;adresse\nA;\"Nour\nCentre\";\xE9\n",
       import::Problem{"adresse", 2, import::ProblemKind::Encoding}},
      // A quoted cell with a line break after the fault: the cell holding it.
      {"in a cell on two lines", "code;nom;adresse\nA;\"Caf\xE9\nAtlas\";Blida\n",
       import::Problem{"nom", 2, import::ProblemKind::Encoding}},
      {"at the start of a row's first cell", "code;nom\nA;Nour\n\xE9;x\n",
       import::Problem{"code", 3, import::ProblemKind::Encoding}},
      {"in a quoted header cell", "code;\"n\xE9\nom\"\nA;x\n", import::Problem{"code", 1, import::ProblemKind::Encoding}},
  };
  for (const auto& c : cases) EXPECT_EQ(import::encoding_problem(c.text, columns), c.problem) << c.name;
}

TEST(CsvCells, Numbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> minor;
  };
  // Anything that could be read two ways is refused rather than rounded: "1,234" has too many
  // decimals for the currency, "1.250,50" uses a point for thousands, and "1 2345" has a group of
  // four. A minus is refused as well.
  const Case cases[] = {
      {"1 250,50", 125050},     {" 1250.50 ", 125050},       {"1\u00A0250,50", 125050},
      {"1\u202F250", 125000},   {"0", 0},                    {"12", 1200},
      {"1.250,50", std::nullopt}, {"-5", std::nullopt},       {"", std::nullopt},
      {"1,234", std::nullopt},  {"abc", std::nullopt},       {"1 2345", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto amount = import::parse_number(c.text, dzd());
    // Once both sides agree on having a value, the expected one can be dereferenced inside the if.
    ASSERT_EQ(amount.has_value(), c.minor.has_value()) << c.text;
    if (amount) {
      EXPECT_EQ(amount->minor, *c.minor) << c.text;
      EXPECT_EQ(amount->currency, dzd()) << c.text;
    }
  }
}

// An empty cell is unreadable, not no, so the caller decides what a blank means. The digit 0 is no
// while the letter O, for oui, is yes. Case and outer spaces are ignored, but the whole cell must
// be the word: "oui oui" fails.
TEST(CsvCells, YesNo) {
  using import::YesNo;
  struct Case {
    const char* text;
    YesNo value;
  };
  const Case cases[] = {
      {"0", YesNo::no},          {"N", YesNo::no},         {" Non ", YesNo::no},  {"NO", YesNo::no},
      {"لا", YesNo::no},         {"1", YesNo::yes},        {"O", YesNo::yes},     {"OUI", YesNo::yes},
      {"Yes", YesNo::yes},       {" نعم", YesNo::yes},     {"", YesNo::unreadable}, {"vrai", YesNo::unreadable},
      {"oui oui", YesNo::unreadable}, {"2", YesNo::unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(import::parse_yes_no(c.text), c.value) << c.text;
}

TEST(CsvIds, ReferenceIdsFollowTheFullUpperCase) {
  struct Case {
    const char* reference;
    const char* id;
  };
  // The ids are written out so that a change in trimming, case folding or derivation shows up
  // here; after such a change a reference would no longer lead to the id it had before.
  // Upper-casing letter by letter would leave ß alone and part straße from Strasse.
  const Case cases[] = {
      {"A1", "09089307-b5a1-7d87-b546-89cb040b7eea"},
      {"  a1 ", "09089307-b5a1-7d87-b546-89cb040b7eea"},
      {"straße", "0d7f8672-ab36-7c94-881e-59a28de2b493"},  // ß upper-cases to SS
      {"Strasse", "0d7f8672-ab36-7c94-881e-59a28de2b493"},
      {"été", "ef7ace03-27df-7d37-82c6-3cfa7798a940"},
      {"", "cbf29ce4-8422-7325-8422-2325cbf29ce4"},
  };
  for (const auto& c : cases) EXPECT_EQ(id_text(import::reference_id(c.reference)), c.id) << c.reference;
}
