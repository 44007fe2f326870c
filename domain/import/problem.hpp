#pragma once
// What is wrong with an imported CSV file, one record per bad row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace import {

// The value is stable: it is the kind's position in this list.
enum class ProblemKind : std::uint8_t {
  Header = 0,      // a required column missing, or no usable header row
  Missing = 1,     // a required cell empty
  Amount = 2,      // a price or amount unreadable
  Quantity = 3,    // a quantity unreadable, or a minimum of zero or less
  YesNo = 4,       // a yes/no cell unreadable
  Differs = 5,     // a later row of a reference disagrees with its first row
  Packaging = 6,   // the new level makes the product's packaging invalid
  Level = 7,       // a level already given with another size
  Repeated = 8,    // a price break or a partner given twice
  Barcode = 9,     // a barcode already given for another level of the product
  Format = 10,     // a quote left open, or more cells than the header
  Encoding = 11,   // the text is not UTF-8 (holds U+FFFD or invalid bytes), or a
                   // text cell lost its letters to "?" in a legacy code page
  Side = 12,       // partner type unreadable
  Credit = 13,     // partner credit unreadable, or given to a supplier
  Balance = 14,    // partner opening balance unreadable or zero
  Column = 15,     // a header cell that names no column of the file
  Scientific = 16, // a code a spreadsheet wrote as a number, e.g. 6,13123E+12
  VatClass = 17,   // a VAT class the books' tax pack does not hold
  LevelCode = 18,  // a level code outside 1 to 24 of A-Z a-z 0-9 - _
  Twice = 19,      // a header cell naming a column an earlier cell names
  NumberShape = 20,  // a code a spreadsheet wrote as a formatted number:
                     // digit groups (6 131 234 567 893) or decimals (…893,00)
  LeadingZero = 21,  // digits that lost their first 0: a barcode of 7 digits (an EAN-8), a
                     // phone starting with neither 0 nor +, a NIF or NIS under 15 digits
  Hidden = 22,     // a control or invisible character in a text (U+200F...)
  ZeroBalance = 23,  // a partner opening balance of zero
  TooLong = 24,    // a text longer than the books keep (max_chars of its column)
  Ambiguous = 25,  // a quantity of digits, "." and three digits (1.000): one or a thousand
};

// The kind's name in lower case ("header", "yesno"...), the key of the front
// end's problem texts.
std::string_view to_word(ProblemKind kind);

// The most characters the books keep of a text column ("nom_fr" 120,
// "adresse" 200...); 0 for a column that is no free text.
std::size_t max_chars(std::string_view column);

struct Problem {
  std::string column;  // header word of the column at fault, e.g. "prix"; for
                       // `Column` and `Twice`, the header cell as typed
  std::uint64_t line;  // physical line where the row starts; 1 for the whole file
  ProblemKind kind;

  friend bool operator==(const Problem&, const Problem&) = default;
};

}  // namespace import
