// Every reader and writer of texts that may hold bytes that are not UTF-8,
// on one table of edge cases: the bytes each gives are pinned, so that the
// journal's hashes, the files, the answers and the messages to the relay keep
// them whatever code writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/writer.hpp"
#include "domain/kernel/unicode.hpp"
#include "domain/print/ticket.hpp"
#include "hub/error.hpp"
#include "hub/journal.hpp"
#include "hub/normalise.hpp"
#include "hub/values.hpp"
#include "records/catalogue_answers.hpp"
#include "records/json_value.hpp"
#include "records/writer.hpp"
#include "relay/cloud_client.hpp"

namespace {

using namespace std::string_literals;

// One input and what each function must make of it. json, lossy, debug and code agree on the marks
// for bad bytes and differ in quoting, escaping and case; copied and clean let those bytes
// through; number treats them as separators.
struct Row {
  const char* name;
  std::string in;
  // A bad part is the longest start of a possible sequence, or else one byte. E2 82 before "A"
  // could have become a character and gives one mark; E0 80 AF gives three, since 80 may not
  // follow E0, and 80 and AF start nothing.
  std::string json;    // the journal's text, hub::json_text, relay::compact_json: U+FFFD per maximal bad part
  // Quotes, backslashes and control characters below U+0020 are still escaped. The bad bytes pass
  // unchanged, so 80 stays 80 and the result need not be valid JSON.
  std::string copied;  // json::append_string and the records writer: every byte as it is
  // The marks of json without its quotes and escapes. Valid text comes back as it went in, zero
  // bytes included.
  std::string lossy;   // kernel::unicode::to_valid_utf8, as a relay reply's body is read
  std::string debug;   // HubError's debug text of an SQLite message
  // Whitespace at the ends goes, letters are raised and Arabic digits become ASCII: the "spaces"
  // row gives "FA 2024/0012". Raising may add letters, as straße gives STRASSE.
  std::string code;    // hub::normalise_supplier_code
  // Runs of anything but letters and digits become one hyphen, with none at the ends: a"b\c/d
  // gives A-B-C-D. A text without letters or digits gives an empty one, so different inputs can
  // share a result.
  std::string number;  // hub::normalise_supplier_number
  // Whitespace runs shrink to one space and the ends are trimmed, as in clean. The marks differ
  // from json for cut sequences: E2 82 gives two here and one there.
  std::string ticket;  // print::ticket::wrap: U+FFFD per byte that starts no sequence
  // U+0085 counts as whitespace and is trimmed, so C2 85 C2 9F leaves C2 9F. Bad bytes stay as
  // they are.
  std::string clean;   // hub::clean_text
  // Goes by decoded characters, not raw bytes: C2 85 C2 9F holds control characters, a bare 80
  // does not.
  bool control;        // hub::has_control_chars
  // Also true for the row of U+FEFF and U+200F, which are no control characters; U+2028 and U+2029
  // count as neither.
  bool hidden;         // hub::has_hidden_chars
};

// The newline depends on out being non-empty, so empty lines at the start add nothing: {"", "a"}
// gives "a". No lines and one empty line both give "", so the rows that expect an empty ticket do
// not tell them apart.
std::string lines_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

TEST(TextBytes, EachReaderAndWriterKeepsItsBytes) {
  // U+FFFD is written as the character itself: "�".
  const std::string a40(40, 'a'), A40(40, 'A');  // past the validators' word-at-a-time reads
  // Some literals are split after an escape because \x takes all the hex digits that follow:
  // "\xBFb" would be one escape. The s suffix is needed for the row with a zero byte, as a plain
  // literal would end the string there.
  const Row rows[] = {
      {"ascii", "Ali Baba 42",
       "\"Ali Baba 42\"", "\"Ali Baba 42\"", "Ali Baba 42",
       "Sqlite(\"Ali Baba 42\")", "ALI BABA 42", "ALI-BABA-42",
       "Ali Baba 42", "Ali Baba 42", false, false},
      {"french", "Crème brûlée «été »",
       "\"Crème brûlée «été »\"", "\"Crème brûlée «été »\"", "Crème brûlée «été »",
       "Sqlite(\"Crème brûlée «été »\")", "CRÈME BRÛLÉE «ÉTÉ »", "CRÈME-BRÛLÉE-ÉTÉ",
       "Crème brûlée «été »", "Crème brûlée «été »", false, false},
      {"arabic", "مرحبا ١٢٣",
       "\"مرحبا ١٢٣\"", "\"مرحبا ١٢٣\"", "مرحبا ١٢٣",
       "Sqlite(\"مرحبا ١٢٣\")", "مرحبا 123", "مرحبا-123",
       "مرحبا ١٢٣", "مرحبا ١٢٣", false, false},
      {"emoji", "😀",
       "\"😀\"", "\"😀\"", "😀",
       "Sqlite(\"😀\")", "😀", "",
       "😀", "😀", false, false},
      {"quote backslash slash", "a\"b\\c/d",
       "\"a\\\"b\\\\c/d\"", "\"a\\\"b\\\\c/d\"", "a\"b\\c/d",
       "Sqlite(\"a\\\"b\\\\c/d\")", "A\"B\\C/D", "A-B-C-D",
       "a\"b\\c/d", "a\"b\\c/d", false, false},
      {"controls", "\x01\x08\t\n\x0C\x0D\x1B\x1F",
       R"("\u0001\b\t\n\f\r\u001b\u001f")", R"("\u0001\b\t\n\f\r\u001b\u001f")", "\x01\x08\t\n\x0C\x0D\x1B\x1F",
       R"(Sqlite("\u{1}\u{8}\t\n\u{c}\r\u{1b}\u{1f}"))", "\x01\x08\t\n\x0C\x0D\x1B\x1F", "",
       "\x01\x08 \x1B\x1F", "\x01\x08 \x1B\x1F", true, true},
      {"nul", "a\x00" "b"s,
       "\"a\\u0000b\"", "\"a\\u0000b\"", "a\x00" "b"s,
       "Sqlite(\"a\\0b\")", "A\x00" "B"s, "A-B",
       "a\x00" "b"s, "a\x00" "b"s, true, true},
      {"del", "x\x7F",
       "\"x\x7F\"", "\"x\x7F\"", "x\x7F",
       "Sqlite(\"x\\u{7f}\")", "X\x7F", "X",
       "x\x7F", "x\x7F", true, true},
      {"c1", "\xC2\x85\xC2\x9F",
       "\"\xC2\x85\xC2\x9F\"", "\"\xC2\x85\xC2\x9F\"", "\xC2\x85\xC2\x9F",
       "Sqlite(\"\\u{85}\\u{9f}\")", "\xC2\x9F", "",
       "\xC2\x9F", "\xC2\x9F", true, true},
      {"line para sep", "\u2028\u2029",
       "\"\u2028\u2029\"", "\"\u2028\u2029\"", "\u2028\u2029",
       "Sqlite(\"\\u{2028}\\u{2029}\")", "", "",
       "", "", false, false},
      {"bom rlm", "\uFEFF\u200F",
       "\"\uFEFF\u200F\"", "\"\uFEFF\u200F\"", "\uFEFF\u200F",
       "Sqlite(\"\\u{feff}\\u{200f}\")", "\uFEFF\u200F", "",
       "\uFEFF\u200F", "\uFEFF\u200F", false, true},
      {"fffd", "�",
       "\"�\"", "\"�\"", "�",
       "Sqlite(\"�\")", "�", "",
       "�", "�", false, false},
      {"fffe", "\uFFFE",
       "\"\uFFFE\"", "\"\uFFFE\"", "\uFFFE",
       "Sqlite(\"\\u{fffe}\")", "\uFFFE", "",
       "\uFFFE", "\uFFFE", false, false},
      {"private", "\uE000",
       "\"\uE000\"", "\"\uE000\"", "\uE000",
       "Sqlite(\"\\u{e000}\")", "\uE000", "",
       "\uE000", "\uE000", false, false},
      {"max", "\U0010FFFF",
       "\"\U0010FFFF\"", "\"\U0010FFFF\"", "\U0010FFFF",
       "Sqlite(\"\\u{10ffff}\")", "\U0010FFFF", "",
       "\U0010FFFF", "\U0010FFFF", false, false},
      {"lone cont", "\x80",
       "\"�\"", "\"\x80\"", "�",
       "Sqlite(\"�\")", "�", "",
       "�", "\x80", false, false},
      {"cont in text", "a\xBF" "b",
       "\"a�b\"", "\"a\xBF" "b\"", "a�b",
       "Sqlite(\"a�b\")", "A�B", "A-B",
       "a�b", "a\xBF" "b", false, false},
      {"cont run", "\x80\x80\x80",
       "\"���\"", "\"\x80\x80\x80\"", "���",
       "Sqlite(\"���\")", "���", "",
       "���", "\x80\x80\x80", false, false},
      {"trunc2 end", "a\xC3",
       "\"a�\"", "\"a\xC3\"", "a�",
       "Sqlite(\"a�\")", "A�", "A",
       "a�", "a\xC3", false, false},
      {"trunc2 then", "\xC3(",
       "\"�(\"", "\"\xC3(\"", "�(",
       "Sqlite(\"�(\")", "�(", "",
       "�(", "\xC3(", false, false},
      {"trunc3 end", "\xE2\x82",
       "\"�\"", "\"\xE2\x82\"", "�",
       "Sqlite(\"�\")", "�", "",
       "��", "\xE2\x82", false, false},
      {"trunc3 then", "\xE2\x82" "A",
       "\"�A\"", "\"\xE2\x82" "A\"", "�A",
       "Sqlite(\"�A\")", "�A", "A",
       "��A", "\xE2\x82" "A", false, false},
      {"trunc4 end", "A\xF0\x9F\x98",
       "\"A�\"", "\"A\xF0\x9F\x98\"", "A�",
       "Sqlite(\"A�\")", "A�", "A",
       "A���", "A\xF0\x9F\x98", false, false},
      {"trunc4 then", "\xF0\x9F\x98" "A",
       "\"�A\"", "\"\xF0\x9F\x98" "A\"", "�A",
       "Sqlite(\"�A\")", "�A", "A",
       "���A", "\xF0\x9F\x98" "A", false, false},
      {"trunc4 by lead", "\xF0\x9Fé",
       "\"�é\"", "\"\xF0\x9Fé\"", "�é",
       "Sqlite(\"�é\")", "�É", "É",
       "��é", "\xF0\x9Fé", false, false},
      {"overlong C0", "\xC0\xAF",
       "\"��\"", "\"\xC0\xAF\"", "��",
       "Sqlite(\"��\")", "��", "",
       "��", "\xC0\xAF", false, false},
      {"overlong C1", "\xC1\xBF",
       "\"��\"", "\"\xC1\xBF\"", "��",
       "Sqlite(\"��\")", "��", "",
       "��", "\xC1\xBF", false, false},
      {"overlong E0", "\xE0\x80\xAF",
       "\"���\"", "\"\xE0\x80\xAF\"", "���",
       "Sqlite(\"���\")", "���", "",
       "���", "\xE0\x80\xAF", false, false},
      {"overlong F0", "\xF0\x80\x80\xAF",
       "\"����\"", "\"\xF0\x80\x80\xAF\"", "����",
       "Sqlite(\"����\")", "����", "",
       "����", "\xF0\x80\x80\xAF", false, false},
      {"surrogate D800", "\xED\xA0\x80",
       "\"���\"", "\"\xED\xA0\x80\"", "���",
       "Sqlite(\"���\")", "���", "",
       "���", "\xED\xA0\x80", false, false},
      {"surrogate DFFF", "\xED\xBF\xBF",
       "\"���\"", "\"\xED\xBF\xBF\"", "���",
       "Sqlite(\"���\")", "���", "",
       "���", "\xED\xBF\xBF", false, false},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80",
       "\"������\"", "\"\xED\xA0\xBD\xED\xB8\x80\"", "������",
       "Sqlite(\"������\")", "������", "",
       "������", "\xED\xA0\xBD\xED\xB8\x80", false, false},
      {"above", "\xF4\x90\x80\x80",
       "\"����\"", "\"\xF4\x90\x80\x80\"", "����",
       "Sqlite(\"����\")", "����", "",
       "����", "\xF4\x90\x80\x80", false, false},
      {"F5", "\xF5\x80\x80\x80",
       "\"����\"", "\"\xF5\x80\x80\x80\"", "����",
       "Sqlite(\"����\")", "����", "",
       "����", "\xF5\x80\x80\x80", false, false},
      {"F8", "\xF8\x88\x80\x80\x80",
       "\"�����\"", "\"\xF8\x88\x80\x80\x80\"", "�����",
       "Sqlite(\"�����\")", "�����", "",
       "�����", "\xF8\x88\x80\x80\x80", false, false},
      {"FE FF", "\xFE\xFF",
       "\"��\"", "\"\xFE\xFF\"", "��",
       "Sqlite(\"��\")", "��", "",
       "��", "\xFE\xFF", false, false},
      {"mixed", "é\xFFع\xC3",
       "\"é�ع�\"", "\"é\xFFع\xC3\"", "é�ع�",
       "Sqlite(\"é�ع�\")", "É�ع�", "É-ع",
       "é�ع�", "é\xFFع\xC3", false, false},
      {"long ascii then bad", a40 + "\xFF" "bc",
       "\"" + a40 + "�bc\"", "\"" + a40 + "\xFF" "bc\"", a40 + "�bc",
       "Sqlite(\"" + a40 + "�bc\")", A40 + "�BC", A40 + "-BC",
       a40 + "�bc", a40 + "\xFF" "bc", false, false},
      {"spaces", " \u00A0fa 2024/0012\u3000",
       "\" \u00A0fa 2024/0012\u3000\"", "\" \u00A0fa 2024/0012\u3000\"", " \u00A0fa 2024/0012\u3000",
       "Sqlite(\" \\u{a0}fa 2024/0012\\u{3000}\")", "FA 2024/0012", "FA-2024-0012",
       "fa 2024/0012", "fa 2024/0012", false, false},
      {"sharp s", "straße",
       "\"straße\"", "\"straße\"", "straße",
       "Sqlite(\"straße\")", "STRASSE", "STRASSE",
       "straße", "straße", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string journal;
    hub::journal::append_json_string(journal, r.in);
    EXPECT_EQ(journal, r.json);
    // nlohmann's own dump throws by default on a string that is not UTF-8, so json_text has to put
    // in the marks. The json constructor takes the bytes unchecked.
    EXPECT_EQ(hub::json_text(nlohmann::json(r.in)), r.json);
    EXPECT_EQ(hub::json_text(nlohmann::json{{r.in, 1}}), "{" + r.json + ":1}");
    EXPECT_EQ(relay::compact_json(nlohmann::json(r.in)), r.json);

    std::string copied;
    json::append_string(copied, r.in);
    EXPECT_EQ(copied, r.copied);
    desktop::dto::JsonWriter records;
    records.string(r.in);
    // lossy differs from the input exactly when that is not UTF-8, so the writer must report bad
    // bytes. U+FFFD given as a proper character changes nothing and must not count as a failure.
    EXPECT_EQ(records.failed(), r.lossy != r.in);
    // A failed writer still gives its text, bad bytes included.
    EXPECT_EQ(records.take(), r.copied);

    EXPECT_EQ(kernel::unicode::to_valid_utf8(r.in), r.lossy);
    EXPECT_EQ(hub::debug_text(hub::HubError::sqlite(r.in)), r.debug);
    EXPECT_EQ(hub::normalise_supplier_code(r.in), r.code);
    EXPECT_EQ(hub::normalise_supplier_number(r.in), r.number);
    // The longest row has 43 characters, so 64 columns break no line for width. In the "controls"
    // row the line feed and its whitespace neighbours become one space, not a new line.
    EXPECT_EQ(lines_of(print::ticket::wrap(r.in, 64)), r.ticket);
    EXPECT_EQ(hub::clean_text(r.in), r.clean);
    EXPECT_EQ(hub::has_control_chars(r.in), r.control);
    EXPECT_EQ(hub::has_hidden_chars(r.in), r.hidden);
  }
}

// The records quote a text one way in every diagnostic: the import
// problems' text and the "string \"...\"" of a reader's message, whether the
// value came from a command's arguments or from a file.
TEST(TextBytes, TheRecordsQuoteControlCharactersOneWay) {
  const struct {
    const char* name;
    std::string in;
    std::string quoted;
  } rows[] = {
      {"nul and other C0", "\x00\x01\x08\x0b\x0c\x1b\x1f"s, R"(\0\u{1}\u{8}\u{b}\u{c}\u{1b}\u{1f})"},
      {"lettered", "\t\n\r\"\\", R"(\t\n\r\"\\)"},
      {"del and C1", "a\x7f\xc2\x80\xc2\x85\xc2\x9f", R"(a\u{7f}\u{80}\u{85}\u{9f})"},
      {"the rest as it is", "é ع\u00a0/\u200b", "é ع\u00a0/\u200b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::dto::problem_text({1, r.in, "x"}),
              "ImportProblemDto { row: 1, column: \"" + r.quoted + "\", problem: \"x\" }");
    const std::string text = nlohmann::json(r.in).dump();
    auto argument = desktop::dto::parse_arguments(text);
    // ASSERT, since the next line reads the value; a failed parse ends the whole test, later rows
    // included.
    ASSERT_TRUE(argument) << argument.error();
    EXPECT_EQ(desktop::dto::describe(*argument), "string \"" + r.quoted + "\"");
    auto node = desktop::dto::parse_text(text);
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(desktop::dto::describe(*node), "string \"" + r.quoted + "\"");
  }
}

}  // namespace
