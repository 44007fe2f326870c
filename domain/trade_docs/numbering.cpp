/*
 * Turns a numbering scheme into printed document numbers and decides which series a document kind
 * counts in. The template text is parsed into tokens, validate checks those tokens together with
 * the width and the prefixes, and format runs validate again on each call before it writes the
 * tokens out. Kinds with equal prefixes share a series, which prefix_kind resolves and next_number
 * insists on. The error enums are nested by number, so one byte can carry a number error, a scheme
 * error or a missing prefix, and the debug texts unpack it layer by layer.
 */
#include "domain/trade_docs/numbering.hpp"

#include <array>

namespace trade_docs {
namespace {

// This table and the next are indexed by the DocKind code; a new kind needs an entry in both, at
// the same position.
constexpr std::array<std::string_view, 6> kKindTexts = {"invoice",  "sale",          "credit_note",
                                                        "proforma", "delivery_note", "order"};
constexpr std::array<std::string_view, 6> kKindNames = {"Invoice",  "Sale",         "CreditNote",
                                                        "Proforma", "DeliveryNote", "Order"};
// SchemeError names from code 6 on.
constexpr std::array<std::string_view, 11> kSchemeNames = {
    "Version", "Placeholder", "NoSequence", "YearlyWithoutYear", "NoSite",       "NoPrefix",
    "Adjacent", "SharedFiscalSeries", "Width", "Prefix",         "DuplicateKind"};
// NumberError names from code 17 on.
constexpr std::array<std::string_view, 4> kNumberNames = {"Sequence", "SequenceWidth", "Site", "Year"};

// The position of a name is its Placeholder value, because parse casts the index it finds straight
// to the enum.
constexpr std::array<std::string_view, 4> kPlaceholderNames = {"prefix", "site", "year", "seq"};

constexpr std::uint8_t kMaxWidth = 12;
constexpr std::size_t kMaxPrefix = 8;
constexpr std::size_t kMaxSite = 8;

// Plain range tests do not depend on the C locale, and a byte above 0x7F fails them whether char
// is signed or not.
bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_separator(char c) { return c == '-' || c == '.' || c == '/' || c == '_'; }

bool valid_prefix(std::string_view p) {
  if (p.empty() || p.size() > kMaxPrefix) return false;
  for (char c : p) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

// Stricter than a prefix: lower-case letters are refused, so "S1" passes and "s1" does not.
bool valid_site(std::string_view s) {
  if (s.empty() || s.size() > kMaxSite) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Zero counts as one digit, which matches what std::to_string prints.
std::size_t decimal_digits(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// Pads with zeros on the left and never cuts: 42 at width 5 becomes "00042", while a value wider
// than the width is written whole. Callers that need a fixed width must check it first.
void append_padded(std::string& out, std::uint64_t v, std::size_t width) {
  const std::string digits = std::to_string(v);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string_view kind_text(DocKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

std::optional<DocKind> kind_from_text(std::string_view text) {
  for (DocKind k : kAllKinds) {
    if (kind_text(k) == text) return k;
  }
  return std::nullopt;
}

std::string_view kind_name(DocKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<DocKind> missing_prefix_kind(SchemeError e) {
  // Codes up to that of Order are the missing prefix of the kind with the same code, so 5 means
  // that Order has none. This relies on Order staying the highest kind and below
  // SchemeError::Version.
  if (code(e) <= static_cast<std::uint8_t>(DocKind::Order)) return static_cast<DocKind>(code(e));
  return std::nullopt;
}

std::string debug_text(SchemeError e) {
  if (auto kind = missing_prefix_kind(e)) return "MissingPrefix(" + std::string(kind_name(*kind)) + ")";
  // The table starts at Version, so the code is shifted down by 6: Width is 14 and reads entry 8.
  return std::string(kSchemeNames[code(e) - code(SchemeError::Version)]);
}

std::optional<SchemeError> format_scheme_error(NumberError e) {
  // Every code up to DuplicateKind, 16, is a scheme error carried unchanged; a new SchemeError
  // value would have to stay below NumberError::Sequence.
  if (code(e) <= code(SchemeError::DuplicateKind)) return static_cast<SchemeError>(code(e));
  return std::nullopt;
}

std::string debug_text(NumberError e) {
  if (auto scheme = format_scheme_error(e)) return "Format(" + debug_text(*scheme) + ")";
  return std::string(kNumberNames[code(e) - code(NumberError::Sequence)]);
}

// Scans left to right, giving one token per literal character and one per placeholder:
// "{prefix}-{seq}" becomes Prefix, '-', Seq. An empty text parses to no tokens, which validate
// then refuses with NoSequence.
tl::expected<Template, SchemeError> Template::parse(std::string_view text) {
  const auto fail = tl::unexpected(SchemeError::Placeholder);
  Template t;
  bool seen[4] = {false, false, false, false};
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) return fail;
      const std::string_view name = text.substr(i + 1, close - i - 1);
      std::size_t p = 0;
      while (p < kPlaceholderNames.size() && kPlaceholderNames[p] != name) ++p;
      // An index at the end of the table means an unknown name, and "{}" lands here too because
      // its empty name matches nothing.
      if (p == kPlaceholderNames.size() || seen[p]) return fail;
      seen[p] = true;
      t.tokens.push_back(Token{false, 0, static_cast<Placeholder>(p)});
      i = close + 1;
      continue;
    }
    // Bytes of a multi-byte character are never letters, digits or separators.
    if (!is_ascii_alnum(c) && !is_separator(c)) return fail;
    t.tokens.push_back(Token{true, c, Placeholder::Prefix});
    ++i;
  }
  return t;
}

bool Template::has(Placeholder p) const {
  for (const Token& tok : tokens) {
    // Literal tokens carry Prefix as a filler value, so without the is_literal test any literal
    // would count as {prefix}.
    if (!tok.is_literal && tok.placeholder == p) return true;
  }
  return false;
}

const std::string* NumberingScheme::prefix_of(DocKind kind) const {
  for (const auto& [k, text] : prefixes) {
    if (k == kind) return &text;
  }
  return nullptr;
}

// The order of the checks decides which error is reported when several rules are broken. The later
// steps also build on the earlier ones: the prefix comparisons at the end need exactly one valid
// prefix for each kind.
tl::expected<void, SchemeError> NumberingScheme::validate() const {
  if (version == 0) return tl::unexpected(SchemeError::Version);
  const auto parsed = Template::parse(template_text);
  if (!parsed) return tl::unexpected(parsed.error());
  const Template& t = *parsed;
  if (!t.has(Placeholder::Seq)) return tl::unexpected(SchemeError::NoSequence);
  if (reset_yearly && !t.has(Placeholder::Year)) return tl::unexpected(SchemeError::YearlyWithoutYear);
  if (!t.has(Placeholder::Site)) return tl::unexpected(SchemeError::NoSite);

  for (std::size_t i = 1; i < t.tokens.size(); ++i) {
    const Token& a = t.tokens[i - 1];
    const Token& b = t.tokens[i];
    // Literals may touch each other; only a pair with a placeholder in it needs a separator. So
    // "A-{seq}" passes, while "A{seq}" and "{year}{seq}" give Adjacent.
    if (a.is_literal && b.is_literal) continue;
    if (!a.is_literal && !b.is_literal) return tl::unexpected(SchemeError::Adjacent);
    const char lit = a.is_literal ? a.literal : b.literal;
    if (!is_separator(lit)) return tl::unexpected(SchemeError::Adjacent);
  }

  if (width < 1 || width > kMaxWidth) return tl::unexpected(SchemeError::Width);

  bool have[6] = {false, false, false, false, false, false};
  for (const auto& [kind, text] : prefixes) {
    if (!valid_prefix(text)) return tl::unexpected(SchemeError::Prefix);
    auto& seen = have[static_cast<std::size_t>(kind)];
    if (seen) return tl::unexpected(SchemeError::DuplicateKind);
    seen = true;
  }
  // Walks the kinds by code, so with several prefixes missing the lowest kind is the one reported.
  for (DocKind k : kAllKinds) {
    if (!have[static_cast<std::size_t>(k)]) return tl::unexpected(missing_prefix(k));
  }

  const bool has_prefix = t.has(Placeholder::Prefix);
  if (!has_prefix) {
    const std::string_view invoice = prefix_text(DocKind::Invoice);
    for (DocKind k : kAllKinds) {
      if (prefix_text(k) != invoice) return tl::unexpected(SchemeError::NoPrefix);
    }
  }
  // Compares each fiscal kind with each non-fiscal one, as equal prefixes mean a shared series.
  // Invoice and Sale may both use "F", but Invoice and Order may not.
  for (DocKind fiscal : kAllKinds) {
    if (!is_fiscal(fiscal)) continue;
    for (DocKind other : kAllKinds) {
      if (is_fiscal(other)) continue;
      if (prefix_text(fiscal) == prefix_text(other)) return tl::unexpected(SchemeError::SharedFiscalSeries);
    }
  }
  // Without {prefix} every kind would print alike, fiscal or not.
  if (!has_prefix) return tl::unexpected(SchemeError::SharedFiscalSeries);
  return {};
}

std::string_view NumberingScheme::prefix_text(DocKind kind) const {
  const std::string* p = prefix_of(kind);
  return p == nullptr ? std::string_view() : std::string_view(*p);
}

DocKind NumberingScheme::prefix_kind(DocKind kind) const {
  const std::string* own = prefix_of(kind);
  if (own == nullptr) return kind;
  // kAllKinds is in ascending order, so the first match is the lowest kind. If Invoice and Sale
  // both have "F", Sale resolves to Invoice, and Invoice to itself.
  for (DocKind k : kAllKinds) {
    const std::string* p = prefix_of(k);
    if (p != nullptr && *p == *own) return k;
  }
  return kind;
}

// With template "{prefix}-{site}-{year}-{seq}", width 5 and Invoice prefix "INV", site "S1", year
// 2025 and number 42 give "INV-S1-2025-00042". A broken scheme is reported before any fault in the
// arguments.
tl::expected<std::string, NumberError> NumberingScheme::format(DocKind kind, std::string_view site,
                                                               std::int32_t year, std::uint64_t seq) const {
  if (auto ok = validate(); !ok) return tl::unexpected(format_error(ok.error()));
  if (seq == 0) return tl::unexpected(NumberError::Sequence);
  // A number too long for the width is refused, not cut or widened: at width 3, 999 is the last
  // that prints.
  if (decimal_digits(seq) > width) return tl::unexpected(NumberError::SequenceWidth);
  if (!valid_site(site)) return tl::unexpected(NumberError::Site);
  if (year < 1 || year > 9999) return tl::unexpected(NumberError::Year);

  const Template t = *Template::parse(template_text);  // validated above
  std::string out;
  for (const Token& tok : t.tokens) {
    if (tok.is_literal) {
      out += tok.literal;
      continue;
    }
    switch (tok.placeholder) {
      case Placeholder::Prefix:
        out += prefix_text(kind);  // every kind has one once validated
        break;
      case Placeholder::Site:
        out += site;
        break;
      case Placeholder::Year:
        // The year always takes four digits, so year 7 prints as "0007".
        append_padded(out, static_cast<std::uint64_t>(year), 4);
        break;
      case Placeholder::Seq:
        append_padded(out, seq, width);
        break;
    }
  }
  return out;
}

Series Series::new_series(DocKind kind, std::string site, std::int32_t year) {
  // The initialiser is positional and depends on the field order of Series: site, last, year,
  // kind.
  return Series{std::move(site), 0, year, kind};
}

Series Series::with_last(DocKind kind, std::string site, std::int32_t year, std::uint64_t last) {
  return Series{std::move(site), last, year, kind};
}

// The returned series still holds the number given last; nothing is counted up here. From last 41
// in 2024, asking for 2025 gives last 0 with yearly reset, so the caller numbers 1, and last 41
// without it, so the caller numbers 42.
tl::expected<Series, SeriesError> next_number(const NumberingScheme& scheme, const Series& series,
                                              std::int32_t year) {
  // Two kinds with one prefix must count in one series; counted apart, both could reach the same
  // number.
  if (scheme.prefix_kind(series.kind) != series.kind) return tl::unexpected(SeriesError::Conflict);
  // Must come before the reset test, which looks only for a different year and would restart the
  // count for an older one as well.
  if (year < series.year) return tl::unexpected(SeriesError::YearBackwards);
  if (year != series.year && scheme.reset_yearly) return Series::new_series(series.kind, series.site, year);
  Series next = series;
  next.year = year;
  return next;
}

}  // namespace trade_docs
