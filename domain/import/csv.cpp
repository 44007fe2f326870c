/*
 * Splits CSV text into rows, finds columns by their header words and reads single cells: amounts,
 * yes or no flags, references turned into ids. It also detects the damage a spreadsheet can do to
 * a file, such as a wrong encoding, letters replaced by "?" and codes rewritten as numbers. One
 * reader, walk_rows, serves read_rows, for_each_row and encoding_problem. The separator has to be
 * known before reading, which is what detect_separator is for. Functions that fold or change case
 * need valid UTF-8, so encoding_problem belongs before them.
 */
#include "domain/import/csv.hpp"

#include <algorithm>

#include "domain/import/case_mapping.hpp"
#include "domain/kernel/fnv.hpp"
#include "domain/kernel/unicode.hpp"

namespace import {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";    // U+FFFD
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";       // U+00A0
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";  // U+202F

// Takes off several marks in a row as well; one left in place would become part of the first
// header cell.
std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

bool is_blank(std::string_view cell) { return kernel::unicode::trim_white_space(cell).empty(); }

// U+00A0 and U+202F become plain spaces, the grouping Money::parse reads.
std::string with_plain_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (text.substr(0, kNoBreakSpace.size()) == kNoBreakSpace) {
      out += ' ';
      text.remove_prefix(kNoBreakSpace.size());
    } else if (text.substr(0, kNarrowNoBreakSpace.size()) == kNarrowNoBreakSpace) {
      out += ' ';
      text.remove_prefix(kNarrowNoBreakSpace.size());
    } else {
      // Copying byte by byte is sound in UTF-8: 0xC2 and 0xE2 only ever start a sequence, so the
      // two spaces above cannot match in the middle of another character.
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

std::vector<Row> read_rows(std::string_view text, char separator) {
  std::vector<Row> rows;
  for_each_row(text, separator, [&rows](Row&& row) { rows.push_back(std::move(row)); });
  return rows;
}

namespace {

// The reader; with `close_quotes`, a text ending inside quotes ends its last
// row as if they were closed.
void walk_rows(std::string_view text, char separator, const std::function<void(Row&&)>& take, bool close_quotes) {
  text = skip_byte_order_marks(text);
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  std::uint64_t line = 1;
  std::uint64_t row_line = 1;

  const auto end_row = [&] {
    cells.push_back(std::move(cell));
    // A moved-from string has no specified content, so it is cleared before reuse.
    cell.clear();
    // A line break inside quotes does not end a row, so quoted can only be true here at the end of
    // the text. The row is then given without cells, as its real end is unknown.
    if (quoted && !close_quotes) {
      take(Row{row_line, std::nullopt});
    } else if (!std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return is_blank(c); })) {
      take(Row{row_line, std::move(cells)});
    }
    cells.clear();
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\n') {
        // A line break inside a cell becomes one space; the "\r" of a "\r\n" pair is dropped
        // further down, so it adds no second one.
        cell += ' ';
        ++line;
      } else if (c == '"') {
        // Two quotes in a row stand for one: "5 "" pipe" in quotes reads as 5 " pipe. The second
        // is skipped so that it does not close the cell.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          // What follows up to the separator is still added to the cell.
          quoted = false;
        }
      } else if (c != '\r') {
        cell += c;
      }
      continue;
    }
    if (c == '\n') {
      end_row();
      ++line;
      row_line = line;
    } else if (c == separator) {
      cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '"' && is_blank(cell)) {
      cell.clear();
      quoted = true;
    } else if (c != '\r') {
      cell += c;
    }
  }
  // Ends a last row that has no line break. After a final line break it sees one empty cell and
  // gives nothing.
  end_row();
}

}  // namespace

void for_each_row(std::string_view text, char separator, const std::function<void(Row&&)>& take) {
  walk_rows(text, separator, take, false);
}

char detect_separator(std::string_view text) {
  text = skip_byte_order_marks(text);
  std::string_view first_line = text.substr(0, text.find('\n'));
  if (!first_line.empty() && first_line.back() == '\r') first_line.remove_suffix(1);
  // One ";" anywhere in the first line decides, even when the line also holds commas; a file with
  // a single column reads as ",".
  return first_line.find(';') != std::string_view::npos ? ';' : ',';
}

bool has_encoding_fault(std::string_view text) {
  // U+FFFD is itself valid UTF-8, left by a program that already lost the character, so it needs
  // its own search.
  return text.find(kReplacement) != std::string_view::npos || !kernel::unicode::is_valid_utf8(text);
}

// "Nom FR" becomes "nom_fr" and "Référence" becomes "reference". Each inner space gives its own
// underscore, so two spaces do not match a name with one.
std::string header_word(std::string_view cell) {
  std::string word = case_mapping::fold(kernel::unicode::trim_white_space(cell));
  std::replace(word.begin(), word.end(), ' ', '_');
  return word;
}

std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    // The first match wins, and name must already be in the folded form.
    if (header_word(header[i]) == name) return i;
  }
  return std::nullopt;
}

std::vector<Problem> header_problems(const std::vector<std::string>& header, std::span<const std::string_view> names) {
  std::vector<Problem> problems;
  std::vector<std::string> words;  // the named columns' words met so far
  for (const std::string& cell : header) {
    // A header cell left blank is no fault, so a trailing separator is accepted.
    if (is_blank(cell)) continue;
    std::string word = header_word(cell);
    const std::string typed(kernel::unicode::trim_white_space(cell));
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      problems.push_back(Problem{typed, 1, ProblemKind::Column});
    } else if (std::find(words.begin(), words.end(), word) != words.end()) {
      // find_column would take the first of the two and leave the second unread, so the repetition
      // is reported.
      problems.push_back(Problem{typed, 1, ProblemKind::Twice});
    } else {
      words.push_back(std::move(word));
    }
  }
  return problems;
}

namespace {

// Offset of the first U+FFFD or byte that starts no UTF-8 sequence.
std::optional<std::size_t> first_encoding_fault(std::string_view text) {
  // Starts at the first U+FFFD, or at npos, the largest value, when there is none. The walk below
  // stops there, so the earlier of the two kinds of fault is returned.
  std::size_t fault = text.find(kReplacement);
  if (!kernel::unicode::is_valid_utf8(text)) {
    for (std::size_t i = 0; i < text.size() && i < fault;) {
      const std::size_t n = kernel::unicode::sequence_length(text, i);
      if (n == 0) {
        fault = i;
        break;
      }
      i += n;
    }
  }
  if (fault == std::string_view::npos) return std::nullopt;
  return fault;
}

}  // namespace

std::optional<Problem> encoding_problem(std::string_view text, std::span<const std::string_view> columns) {
  const auto fault = first_encoding_fault(text);
  if (!fault) return std::nullopt;
  // The rows up to the fault, its cell closed where it stands: the first is
  // the header, the last the fault's, whose last cell holds it. A placeholder
  // keeps a cell the fault starts from reading blank, and a quoted cell the
  // fault is in (a name on two lines) still gives its row's cells.
  std::string upto(text.substr(0, *fault));
  upto += 'x';
  std::optional<Row> header_row, row;
  std::size_t count = 0;
  walk_rows(
      upto, detect_separator(text),
      [&](Row&& taken) {
        // The first row is kept as the header and each later one replaces the last, so row ends up
        // as the one with the fault.
        if (count++ == 0) {
          header_row = std::move(taken);
        } else {
          row = std::move(taken);
        }
      },
      true);
  // The answer when the cell cannot be tied to a known column: the first column, on the header's
  // line until a later row is found.
  Problem problem{std::string(columns.front()), 1, ProblemKind::Encoding};
  if (!row) return problem;  // the header's own line
  problem.line = row->line;
  if (!header_row->cells) return problem;
  const std::vector<std::string>& header = *header_row->cells;
  // With close_quotes set, a row always comes with cells, and the placeholder makes the last one
  // the fault's. If the fault is in the second cell, size is 2 and the index 1, which names the
  // second header cell.
  const std::size_t at = row->cells->size() - 1;
  if (at < header.size()) {
    const std::string word = header_word(header[at]);
    if (std::find(columns.begin(), columns.end(), word) != columns.end()) problem.column = word;
  }
  return problem;
}

bool lost_to_question_marks(std::string_view cell) {
  bool letter_before = false;  // an earlier word holds a letter
  bool marks_before = false;   // the word just before is a word of "?"
  bool in_word = false;
  std::size_t marks = 0;  // "?" in the word so far
  bool letter = false;    // a letter in it
  const auto end_word = [&] {
    const bool mark_word = marks > 0 && !letter;
    // One "?" after a word of letters is French typography ("Boîte
    // surprise ?"); more of them, a run of such words, or one with no
    // letter before it is what a code page leaves.
    const bool lost = mark_word && (marks > 1 || !letter_before || marks_before);
    // Updated after the verdict, which must see the words before this one only.
    letter_before = letter_before || letter;
    marks_before = mark_word;
    in_word = letter = false;
    marks = 0;
    return lost;
  };
  for (std::size_t i = 0; i < cell.size();) {
    const auto read = kernel::unicode::read_at(cell, i);
    i += read.length;
    if (kernel::unicode::is_white_space(read.scalar)) {
      // Ends a word only when there is one; a second space in a row would otherwise clear
      // marks_before.
      if (in_word && end_word()) return true;
      continue;
    }
    in_word = true;
    if (read.scalar == U'?') {
      ++marks;
    } else if (case_mapping::is_letter(read.scalar)) {
      letter = true;
    }
  }
  // The last word has no white space after it to end it.
  return in_word && end_word();
}

// Accepts digits, an optional decimal part, "E", an optional sign and digits, with nothing after
// them. Both helpers eat from the front of cell, so the order of the calls is the grammar:
// "6,13999E+12" loses "6", ",", "13999", "E", "+" and "12", and is then empty.
bool is_scientific_notation(std::string_view cell) {
  cell = kernel::unicode::trim_white_space(cell);
  const auto digits = [&cell] {
    std::size_t n = 0;
    while (n < cell.size() && cell[n] >= '0' && cell[n] <= '9') ++n;
    cell.remove_prefix(n);
    return n > 0;
  };
  const auto take = [&cell](std::string_view one_of) {
    if (cell.empty() || one_of.find(cell.front()) == std::string_view::npos) return false;
    cell.remove_prefix(1);
    return true;
  };
  if (!digits()) return false;
  // The decimal part may be absent, but a separator without digits after it is refused.
  if (take(",.") && !digits()) return false;
  if (!take("Ee")) return false;
  take("+-");  // some writers leave the exponent's sign out ("6,13999E12")
  return digits() && cell.empty();
}

// True for digits that carry number formatting: "6 139 990" or "12,50". Plain digits such as
// "6139990" are not, since a reference or barcode may well be just that.
bool is_number_shaped(std::string_view cell) {
  const std::string text = with_plain_spaces(kernel::unicode::trim_white_space(cell));
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  const std::size_t first = digits();
  if (first == 0) return false;
  bool formatted = false;
  if (i < text.size() && text[i] == ' ') {
    // Thousands: a first group of one to three digits, which a number
    // format never starts with 0, then groups of three ("0550 12 34 56" is
    // a phone typed as text).
    if (first > 3 || text[0] == '0') return false;
    while (i < text.size() && text[i] == ' ') {
      ++i;
      // Each group has exactly three digits, so "1 234 56" is refused.
      if (digits() != 3) return false;
    }
    formatted = true;
  }
  if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
    ++i;
    if (digits() == 0) return false;
    formatted = true;
  }
  // Anything left over, as in "12,5 kg", makes it a text.
  return formatted && i == text.size();
}

std::optional<ProblemKind> number_shape(std::string_view cell) {
  if (is_scientific_notation(cell)) return ProblemKind::Scientific;
  if (is_number_shaped(cell)) return ProblemKind::NumberShape;
  return std::nullopt;
}

bool has_hidden_character(std::string_view cell, bool white_space_allowed) {
  for (std::size_t i = 0; i < cell.size();) {
    const auto read = kernel::unicode::read_at(cell, i);
    i += read.length;
    // White space such as a TAB can also count as hidden, so the exemption is tested first.
    if (white_space_allowed && kernel::unicode::is_white_space(read.scalar)) continue;
    if (kernel::unicode::is_hidden(read.scalar)) return true;
  }
  return false;
}

std::size_t cleaned_length(std::string_view cell) {
  std::size_t length = 0;
  bool gap = false;  // white space since the last word
  for (std::size_t i = 0; i < cell.size();) {
    const auto read = kernel::unicode::read_at(cell, i);
    i += read.length;
    if (kernel::unicode::is_white_space(read.scalar)) {
      gap = true;
      continue;
    }
    // A run of white space counts as one character, and only between words: "  a   b " has length
    // 3. A trailing gap is never added, as no word follows it.
    if (gap && length > 0) ++length;
    gap = false;
    ++length;
  }
  return length;
}

std::string_view cell_at(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  // Covers both an optional column the header lacks and a row that ends early.
  if (!column || *column >= cells.size()) return {};
  return kernel::unicode::trim_white_space(cells[*column]);
}

std::optional<kernel::money::Money> parse_number(std::string_view cell, kernel::money::Currency currency) {
  std::string text = with_plain_spaces(kernel::unicode::trim_white_space(cell));
  // With both signs present, as in "1.234,50", one of them groups thousands, and the replacement
  // below would leave two decimal points. Otherwise "12 500,50" is parsed as "12 500.50".
  if (text.find('.') != std::string::npos && text.find(',') != std::string::npos) return std::nullopt;
  std::replace(text.begin(), text.end(), ',', '.');
  auto amount = kernel::money::Money::parse(text, currency);
  if (!amount || amount->minor < 0) return std::nullopt;
  return *amount;
}

YesNo parse_yes_no(std::string_view cell) {
  // Case is ignored but accents are kept. An empty cell matches neither list and is unreadable.
  const std::string word = case_mapping::to_lower(kernel::unicode::trim_white_space(cell));
  for (std::string_view no : {"0", "n", "no", "non", "لا"}) {
    if (word == no) return YesNo::no;
  }
  for (std::string_view yes : {"1", "o", "oui", "yes", "نعم"}) {
    if (word == yes) return YesNo::yes;
  }
  return YesNo::unreadable;
}

// Builds a 16-byte id from the text alone, so the same reference gets the same id on every import.
// Changing the hash, the byte order or the upper-casing in reference_id would give known products
// new ids.
DerivedId derive_id(std::string_view normalised) {
  const std::uint64_t h1 = kernel::fnv1a64(normalised);
  kernel::Fnv1a64 swapped(0x84222325cbf29ce4ULL);  // the standard basis, halves swapped
  swapped.add(normalised);
  const std::uint64_t h2 = swapped.value();
  DerivedId id{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Highest byte first: the shift goes from 56 for i = 0 down to 0 for i = 7.
    id[i] = static_cast<std::uint8_t>(h1 >> (56 - 8 * i));
    id[8 + i] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
  }
  // Writes the UUID version 7 into the high four bits and, below, the variant into the top two
  // bits of byte 8: 0xAB becomes 0x7B here, and 0xFF becomes 0xBF there.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x70);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

DerivedId reference_id(std::string_view reference) {
  // Full upper-casing makes "straße" and "STRASSE" the same reference.
  return derive_id(case_mapping::to_upper(kernel::unicode::trim_white_space(reference)));
}

}  // namespace import
