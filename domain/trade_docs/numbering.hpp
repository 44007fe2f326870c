#pragma once
// Document numbers: the numbering scheme from the settings, its check, the
// template that lays a number out, and which series a kind counts in.
// The store keeps the series rows and takes the next number; this module only
// decides what that number is and how it reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace trade_docs {

// The codes are stable: they order the series lookup and travel in errors.
enum class DocKind : std::uint8_t {
  Invoice = 0,
  Sale = 1,
  CreditNote = 2,
  Proforma = 3,
  DeliveryNote = 4,
  Order = 5,
};

inline constexpr DocKind kAllKinds[] = {DocKind::Invoice,  DocKind::Sale,         DocKind::CreditNote,
                                        DocKind::Proforma, DocKind::DeliveryNote, DocKind::Order};

// Invoice, Sale and CreditNote; the others carry no fiscal weight.
constexpr bool is_fiscal(DocKind k) {
  return k == DocKind::Invoice || k == DocKind::Sale || k == DocKind::CreditNote;
}

// "invoice", "sale", "credit_note", "proforma", "delivery_note", "order":
// the settings keys and the `kind` column of the series rows.
std::string_view kind_text(DocKind kind);
std::optional<DocKind> kind_from_text(std::string_view text);
// "Invoice", "CreditNote", ...: the name inside error texts.
std::string_view kind_name(DocKind kind);

// One byte. 0..5 is MissingPrefix of the kind with that code (see
// `missing_prefix`); the named values follow.
enum class SchemeError : std::uint8_t {
  Version = 6,             // version is 0
  Placeholder = 7,         // the template does not parse
  NoSequence = 8,          // no {seq}
  YearlyWithoutYear = 9,   // yearly reset without {year}
  NoSite = 10,             // no {site}
  NoPrefix = 11,           // no {prefix} while the kinds' prefixes differ
  Adjacent = 12,           // a placeholder touches another or a literal other than - . / _
  SharedFiscalSeries = 13, // a fiscal kind would count in a non-fiscal series
  Width = 14,              // width not 1..12
  Prefix = 15,             // a prefix not 1..8 of A-Z a-z 0-9
  DuplicateKind = 16,      // two prefixes for one kind
};

constexpr SchemeError missing_prefix(DocKind kind) { return static_cast<SchemeError>(kind); }
// The kind when `e` is MissingPrefix; none otherwise.
std::optional<DocKind> missing_prefix_kind(SchemeError e);
constexpr std::uint8_t code(SchemeError e) { return static_cast<std::uint8_t>(e); }
// "Width", "MissingPrefix(Order)".
std::string debug_text(SchemeError e);

// One byte. 0..16 is Format of the SchemeError with that code (see
// `format_error`); the named values follow.
enum class NumberError : std::uint8_t {
  Sequence = 17,       // the number is 0
  SequenceWidth = 18,  // the number has more digits than the width
  Site = 19,           // the site is not 1..8 of A-Z 0-9
  Year = 20,           // the year is not 1..9999
};

constexpr NumberError format_error(SchemeError e) { return static_cast<NumberError>(e); }
// The scheme's error when `e` is Format; none otherwise.
std::optional<SchemeError> format_scheme_error(NumberError e);
constexpr std::uint8_t code(NumberError e) { return static_cast<std::uint8_t>(e); }
// "Year", "Format(Width)", "Format(MissingPrefix(CreditNote))".
std::string debug_text(NumberError e);

enum class Placeholder : std::uint8_t { Prefix = 0, Site = 1, Year = 2, Seq = 3 };

// One literal character or one placeholder.
struct Token {
  bool is_literal = false;
  char literal = 0;  // an ASCII letter, digit, '-', '.', '/' or '_' when `is_literal`
  Placeholder placeholder = Placeholder::Prefix;  // when not `is_literal`

  friend bool operator==(const Token&, const Token&) = default;
};

struct Template {
  std::vector<Token> tokens;

  // Literal characters and each of {prefix} {site} {year} {seq} at most once.
  // Any other character, name, a repeat or a missing "}" gives Placeholder.
  static tl::expected<Template, SchemeError> parse(std::string_view text);

  bool has(Placeholder p) const;
};

struct NumberingScheme {
  std::string template_text;  // literals and {prefix} {site} {year} {seq}
  std::vector<std::pair<DocKind, std::string>> prefixes;  // in the order of the settings
  std::uint32_t version = 0;  // 0 is refused
  bool reset_yearly = false;  // the count starts again at 1 each year
  std::uint8_t width = 0;     // digits of the zero-padded sequence, 1..12

  // Nothing, or the first failing rule.
  tl::expected<void, SchemeError> validate() const;

  // The kind whose series `kind` counts in: the lowest kind with the same
  // prefix. Kinds sharing a prefix share one series. A kind without a prefix
  // is its own series kind.
  DocKind prefix_kind(DocKind kind) const;

  // The number text of `seq` in that kind's layout; the kind's own prefix is
  // written, not its series kind's.
  tl::expected<std::string, NumberError> format(DocKind kind, std::string_view site, std::int32_t year,
                                                std::uint64_t seq) const;

 private:
  const std::string* prefix_of(DocKind kind) const;  // first entry for the kind, or null
  std::string_view prefix_text(DocKind kind) const;  // first entry for the kind, or empty
};

// The state of one number series.
struct Series {
  std::string site;
  std::uint64_t last = 0;  // the last number given; 0 before the first
  std::int32_t year = 0;
  DocKind kind = DocKind::Invoice;  // the series kind (see `prefix_kind`)

  static Series new_series(DocKind kind, std::string site, std::int32_t year);
  // A series continuing from a stored `last`.
  static Series with_last(DocKind kind, std::string site, std::int32_t year, std::uint64_t last);

  friend bool operator==(const Series&, const Series&) = default;
};

// The store maps these to its own errors; Exhausted is the store's to raise
// (the count overflowing), `next_number` returns only the other two.
enum class SeriesError : std::uint8_t { Exhausted = 0, YearBackwards = 1, Conflict = 2 };

// The series to number from in `year`; the caller numbers with `last` + 1.
// A new year starts again from 0 with yearly reset, otherwise the count runs
// on. Conflict when `series.kind` is not its own series kind; YearBackwards
// when `year` is older than the series' year.
tl::expected<Series, SeriesError> next_number(const NumberingScheme& scheme, const Series& series,
                                              std::int32_t year);

}  // namespace trade_docs
