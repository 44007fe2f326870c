#pragma once
// The CSV reader shared by the catalogue and partners imports, and the cell
// readers both use. Spreadsheets save CSV in many small variants: a BOM,
// ";" or ",", CRLF, quoted cells holding line breaks.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/import/problem.hpp"
#include "domain/kernel/money.hpp"

namespace import {

struct Row {
  std::uint64_t line;  // physical line (1-based) where the row starts
  // The cells, untrimmed; none when the text ended inside a quoted cell.
  std::optional<std::vector<std::string>> cells;
};

// Splits valid UTF-8 text into rows. `separator` is an ASCII character
// (";" or ","). Rows whose cells are all blank are dropped, but their lines
// still count; a line break inside quotes becomes one space.
std::vector<Row> read_rows(std::string_view text, char separator);

// The same rows handed to `take` one at a time, in order, none kept.
void for_each_row(std::string_view text, char separator, const std::function<void(Row&&)>& take);

// ";" when the first line (after any leading U+FEFF) holds one, else ",".
char detect_separator(std::string_view text);

// True when the text cannot be read as the UTF-8 a spreadsheet saved: it
// holds U+FFFD (a decoder already replaced bytes) or is not valid UTF-8.
bool has_encoding_fault(std::string_view text);

// A header cell as a column word: trimmed, lower-cased without accents,
// spaces turned to "_" ("Téléphone" and "Crédit" are telephone and credit).
std::string header_word(std::string_view cell);

// Position of the first header cell whose word is `name`.
std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name);

// The problems of line 1 a header's cells give, in header order: `Column`
// for each cell, blank ones aside, whose word is none of `names`, and
// `Twice` for a cell whose word an earlier cell already gave (both name the
// cell trimmed as typed). A column no cell names is not looked at here.
std::vector<Problem> header_problems(const std::vector<std::string>& header,
                                     std::span<const std::string_view> names);

// Where a text that is not the UTF-8 a spreadsheet saved first shows it (the
// first U+FFFD or byte that is no UTF-8): an `Encoding` problem of the row
// holding it, named by the column of the cell it is in (a quoted cell on
// several lines included) when that cell is under one of `columns`, else by
// `columns[0]`; none for a sound text. Reads rows only up to that one.
std::optional<Problem> encoding_problem(std::string_view text, std::span<const std::string_view> columns);

// Whether a text cell lost letters to "?", what a legacy code page writes
// for each letter it has not (Arabic in Windows-1252): a word of several
// "?" and no letter, a run of such words, or one with no letter before it
// in the cell. A single "?" after a word of letters is a question mark
// ("Coca-Cola ?").
bool lost_to_question_marks(std::string_view cell);

// Whether a code cell is a number in scientific notation, as a spreadsheet
// writes a long code in a column not formatted as text: digits, an optional
// "," or "." and digits, "E" or "e", an optional sign and digits
// ("6,13123E+12", "6,13999E12").
bool is_scientific_notation(std::string_view cell);

// Whether a code cell is digits a number format wrote: thousands groups
// apart by a space (U+0020, U+00A0, U+202F: "6 131 234 567 893", the first
// group of one to three digits and not starting with 0), or digits with a
// decimal part ("6131234567893,00"), or both.
bool is_number_shaped(std::string_view cell);

// What a spreadsheet wrote of a code typed into a column not formatted as
// text: `Scientific` or `NumberShape`; none for a code as typed.
std::optional<ProblemKind> number_shape(std::string_view cell);

// Whether the cell holds a character `is_hidden` (kernel/unicode.hpp) names;
// with `white_space_allowed`, White_Space characters (TAB...) are let
// through, for texts whose runs of white space are cleaned before they are
// kept.
bool has_hidden_character(std::string_view cell, bool white_space_allowed);

// Characters (scalar values) of the cell once every run of White_Space is
// one space and none is left at either end.
std::size_t cleaned_length(std::string_view cell);

// The cell of a column, trimmed; empty beyond a short row or for an absent
// column.
std::string_view cell_at(const std::vector<std::string>& cells, std::optional<std::size_t> column);

// A non-negative amount: trimmed, U+00A0/U+202F as spaces, "," or "." as the
// decimal mark (not both), digit groups of three. None when unreadable, empty
// or negative.
std::optional<kernel::money::Money> parse_number(std::string_view cell, kernel::money::Currency currency);

enum class YesNo : std::uint8_t { no, yes, unreadable };

// French, English and Arabic yes/no words, or 0/1.
YesNo parse_yes_no(std::string_view cell);

using DerivedId = std::array<std::uint8_t, 16>;

// Id of a product from its reference: trimmed and upper-cased, so the same
// reference typed in any case gives the same product on every import. The
// text must be UTF-8.
DerivedId reference_id(std::string_view reference);

// Hash for maps keyed by a derived id: its first bytes are already a hash.
struct DerivedIdHash {
  std::size_t operator()(const DerivedId& id) const {
    std::size_t h = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) h = (h << 8) | id[i];
    return h;
  }
};

// Id of an already normalised text: two FNV-1a 64-bit hashes of its bytes,
// big-endian, with the version-7 and variant bits set.
DerivedId derive_id(std::string_view normalised);

}  // namespace import
