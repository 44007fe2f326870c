/*
 * Checks how a NumberingScheme is validated, how it formats document numbers and how the count of
 * a series carries on from one year to the next. Most tests start from default_scheme, change one
 * thing and compare the result as text through the show helpers. Kinds that have the same prefix
 * count in one series, named by prefix_kind, and the validation, formatting and next_number cases
 * all build on that rule. Scheme errors and number errors share one range of byte codes, which has
 * a test of its own.
 */
#include "domain/trade_docs/numbering.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using trade_docs::DocKind;
using trade_docs::NumberError;
using trade_docs::NumberingScheme;
using trade_docs::SchemeError;
using trade_docs::Series;
using trade_docs::SeriesError;

namespace {

// The first-start settings' scheme.
NumberingScheme default_scheme() {
  NumberingScheme s;
  s.template_text = "{prefix}-{site}-{year}-{seq}";
  // Invoice and Sale have the same prefix on purpose, which puts them in one series. The order of
  // the entries matters too: the "no credit note prefix" row erases the entry at index 2.
  s.prefixes = {{DocKind::Invoice, "DFA"},  {DocKind::Sale, "DFA"},         {DocKind::CreditNote, "DAV"},
                {DocKind::Proforma, "DPF"}, {DocKind::DeliveryNote, "DBL"}, {DocKind::Order, "DBC"}};
  s.version = 1;
  // Needs {year} in the template: without it the numbers of a new year would repeat those of the
  // year before, and validate answers YearlyWithoutYear.
  s.reset_yearly = true;
  s.width = 6;
  return s;
}

// A check result as text: "ok" or the error's name.
std::string show(const tl::expected<void, SchemeError>& r) {
  return r ? "ok" : trade_docs::debug_text(r.error());
}

std::string show(const tl::expected<std::string, NumberError>& r) {
  // On success this gives the formatted number itself, not "ok" as the overload above does.
  return r ? *r : trade_docs::debug_text(r.error());
}

// Changes each entry of the kind and adds none, so a kind without an entry stays without one.
void set_prefix(NumberingScheme& s, DocKind kind, const std::string& prefix) {
  for (auto& [k, p] : s.prefixes) {
    if (k == kind) p = prefix;
  }
}

}  // namespace

TEST(Numbering, DefaultSchemeNumbersSalesInTheInvoiceSeries) {
  const NumberingScheme s = default_scheme();
  EXPECT_EQ(show(s.validate()), "ok");
  EXPECT_EQ(show(s.format(DocKind::Invoice, "DEMO1", 2025, 1)), "DFA-DEMO1-2025-000001");
  // The same sequence gives the same text for an invoice and a sale, so the two must draw from one
  // count or their numbers would collide.
  EXPECT_EQ(show(s.format(DocKind::Sale, "DEMO1", 2025, 1)), "DFA-DEMO1-2025-000001");
  EXPECT_EQ(show(s.format(DocKind::CreditNote, "DEMO1", 2025, 1)), "DAV-DEMO1-2025-000001");
  EXPECT_EQ(show(s.format(DocKind::Invoice, "DEMO1", 2025, 42)), "DFA-DEMO1-2025-000042");

  // Each pair is a kind and the kind whose series it counts in.
  const DocKind series_of[][2] = {
      {DocKind::Invoice, DocKind::Invoice},   {DocKind::Sale, DocKind::Invoice},
      {DocKind::CreditNote, DocKind::CreditNote}, {DocKind::Proforma, DocKind::Proforma},
      {DocKind::DeliveryNote, DocKind::DeliveryNote}, {DocKind::Order, DocKind::Order},
  };
  for (const auto& row : series_of) {
    EXPECT_EQ(s.prefix_kind(row[0]), row[1]) << trade_docs::kind_name(row[0]);
  }
}

TEST(Numbering, PrefixKindTakesTheLowestKindAndFirstEntry) {
  NumberingScheme s = default_scheme();
  set_prefix(s, DocKind::Order, "DBL");  // order now shares the delivery note series
  EXPECT_EQ(s.prefix_kind(DocKind::Order), DocKind::DeliveryNote);
  EXPECT_EQ(s.prefix_kind(DocKind::DeliveryNote), DocKind::DeliveryNote);

  // validate refuses a list with Sale twice, but prefix_kind still has to give a definite answer
  // for it. CreditNote's "X" matches Sale's first entry; the later "DFA" is passed over.
  s.prefixes = {{DocKind::Sale, "X"}, {DocKind::Sale, "DFA"}, {DocKind::CreditNote, "X"}};
  EXPECT_EQ(s.prefix_kind(DocKind::CreditNote), DocKind::Sale);  // Sale's first entry is "X"
  EXPECT_EQ(s.prefix_kind(DocKind::Invoice), DocKind::Invoice);  // no entry: its own
}

TEST(Numbering, TemplateParse) {
  const auto t = trade_docs::Template::parse("{prefix}/A_{seq}");
  ASSERT_TRUE(t);
  using trade_docs::Placeholder;
  using trade_docs::Token;
  // A token is a literal flag, the character and the placeholder. Each literal character is a
  // token of its own, and the field a token does not use holds 0 or Prefix, which the comparison
  // below relies on.
  const std::vector<Token> expected = {{false, 0, Placeholder::Prefix},
                                       {true, '/', Placeholder::Prefix},
                                       {true, 'A', Placeholder::Prefix},
                                       {true, '_', Placeholder::Prefix},
                                       {false, 0, Placeholder::Seq}};
  EXPECT_EQ(t->tokens, expected);
  // An empty template parses, into no tokens; it is validate that refuses it, with NoSequence.
  EXPECT_TRUE(trade_docs::Template::parse("")->tokens.empty());

  // Refused are a repeated placeholder, a brace without its partner, a name with the wrong case or
  // a blank in it, an empty or nested name, and literals such as a blank, a non-ASCII letter or a
  // colon.
  const char* refused[] = {"{seq}{seq}", "{prefix", "seq}", "{Seq}", "{ seq}", "{}", "{pre{fix}",
                           "A B",        "A\xC3\xA9", "{prefix}:{seq}"};
  for (const char* text : refused) {
    const auto r = trade_docs::Template::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), SchemeError::Placeholder) << text;
  }
}

TEST(Numbering, ValidateGivesTheFirstFailingRule) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(NumberingScheme&);
    const char* expected;
  };
  // Rows with two faults pin the order of the rules: version 0 with the unknown placeholder {x}
  // gives Version. The limits are tested on both sides: widths 1 and 12 pass where 0 and 13 fail,
  // and a prefix may have 8 characters but not 9.
  const Row rows[] = {
      {"default", [](NumberingScheme&) {}, "ok"},
      {"version 0", [](NumberingScheme& s) { s.version = 0; s.template_text = "{x}"; }, "Version"},
      {"blank between placeholders",
       [](NumberingScheme& s) { s.template_text = "{prefix}-{site} {year}-{seq}"; }, "Placeholder"},
      {"seq twice", [](NumberingScheme& s) { s.template_text = "{prefix}-{site}-{seq}-{seq}"; }, "Placeholder"},
      {"empty template", [](NumberingScheme& s) { s.template_text = ""; }, "NoSequence"},
      {"no seq", [](NumberingScheme& s) { s.template_text = "{prefix}-{site}-{year}"; }, "NoSequence"},
      {"yearly without year", [](NumberingScheme& s) { s.template_text = "{prefix}-{site}-{seq}"; },
       "YearlyWithoutYear"},
      {"running count without year",
       [](NumberingScheme& s) { s.template_text = "{prefix}-{site}-{seq}"; s.reset_yearly = false; }, "ok"},
      {"no site", [](NumberingScheme& s) { s.template_text = "{prefix}-{year}-{seq}"; }, "NoSite"},
      {"placeholders touch", [](NumberingScheme& s) { s.template_text = "{prefix}{site}-{year}-{seq}"; },
       "Adjacent"},
      {"placeholder touches a letter", [](NumberingScheme& s) { s.template_text = "F{prefix}-{site}-{year}-{seq}"; },
       "Adjacent"},
      {"literals around", [](NumberingScheme& s) { s.template_text = "N.{prefix}/{site}_{year}-{seq}.X"; }, "ok"},
      {"width 0", [](NumberingScheme& s) { s.width = 0; }, "Width"},
      {"width 13", [](NumberingScheme& s) { s.width = 13; }, "Width"},
      {"width 1", [](NumberingScheme& s) { s.width = 1; }, "ok"},
      {"width 12", [](NumberingScheme& s) { s.width = 12; }, "ok"},
      {"prefix of 9", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, "ABCDEFGHI"); }, "Prefix"},
      {"prefix of 8", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, "ABCDEFGH"); }, "ok"},
      {"prefix with -", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, "D-C"); }, "Prefix"},
      {"empty prefix", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, ""); }, "Prefix"},
      {"lower-case prefix", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, "dbc"); }, "ok"},
      {"kind twice", [](NumberingScheme& s) { s.prefixes.push_back({DocKind::Sale, "DFA"}); }, "DuplicateKind"},
      {"kind twice, then a bad prefix",
       [](NumberingScheme& s) {
         // Sale becomes a duplicate at index 6, ahead of the unusable "?" at index 7, and the
         // duplicate is what gets reported.
         s.prefixes.push_back({DocKind::Sale, "DFA"});
         s.prefixes.push_back({DocKind::Order, "?"});
       },
       "DuplicateKind"},
      {"no credit note prefix", [](NumberingScheme& s) { s.prefixes.erase(s.prefixes.begin() + 2); },
       "MissingPrefix(CreditNote)"},
      {"no prefixes", [](NumberingScheme& s) { s.prefixes.clear(); }, "MissingPrefix(Invoice)"},
      {"no prefix placeholder, prefixes differ",
       [](NumberingScheme& s) { s.template_text = "{site}-{year}-{seq}"; }, "NoPrefix"},
      {"no prefix placeholder, prefixes equal",
       [](NumberingScheme& s) {
         // With equal prefixes the missing {prefix} is no longer a NoPrefix error, but now all
         // kinds fall into one series, so invoices would count together with orders and proformas.
         // That is refused as well.
         s.template_text = "{site}-{year}-{seq}";
         for (auto& entry : s.prefixes) entry.second = "D";
       },
       "SharedFiscalSeries"},
      {"sale shares the order series", [](NumberingScheme& s) { set_prefix(s, DocKind::Sale, "DBC"); },
       "SharedFiscalSeries"},
      {"proforma shares the credit note series",
       [](NumberingScheme& s) { set_prefix(s, DocKind::Proforma, "DAV"); }, "SharedFiscalSeries"},
      {"prefixes compared case-sensitively", [](NumberingScheme& s) { set_prefix(s, DocKind::Order, "dfa"); }, "ok"},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that no change leaks into the next one.
    NumberingScheme s = default_scheme();
    row.change(s);
    EXPECT_EQ(show(s.validate()), row.expected) << row.name;
  }
}

TEST(Numbering, FormatErrorsAndPadding) {
  const NumberingScheme s = default_scheme();
  constexpr auto kMaxSeq = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    DocKind kind;
    const char* site;
    std::int32_t year;
    std::uint64_t seq;
    const char* expected;
  };
  // Width 6 ends at 999999; the next number is an error and does not grow to seven digits. The
  // site takes 1 to 8 characters and, unlike a prefix, no lower-case letters. The year runs from 1
  // to 9999 and is padded to four digits, so 987 becomes 0987.
  const Row rows[] = {
      {DocKind::Invoice, "DEMO1", 2025, 999'999, "DFA-DEMO1-2025-999999"},
      {DocKind::Invoice, "DEMO1", 2025, 1'000'000, "SequenceWidth"},
      {DocKind::Invoice, "DEMO1", 2025, kMaxSeq, "SequenceWidth"},
      {DocKind::Invoice, "DEMO1", 2025, 0, "Sequence"},
      {DocKind::Invoice, "demo1", 0, 0, "Sequence"},  // the sequence is checked first
      {DocKind::Order, "demo1", 2025, 7, "Site"},
      {DocKind::Order, "", 2025, 7, "Site"},
      {DocKind::Order, "ABCDEFGHI", 2025, 7, "Site"},
      {DocKind::Order, "D-1", 2025, 7, "Site"},
      {DocKind::Order, "ABCDEFGH", 2025, 7, "DBC-ABCDEFGH-2025-000007"},
      {DocKind::Order, "S1", 0, 7, "Year"},
      {DocKind::Order, "S1", 10000, 7, "Year"},
      {DocKind::Order, "S1", -5, 7, "Year"},
      {DocKind::Order, "S1", 987, 7, "DBC-S1-0987-000007"},
      {DocKind::Order, "S1", 9999, 7, "DBC-S1-9999-000007"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(show(s.format(r.kind, r.site, r.year, r.seq)), r.expected) << r.site << " " << r.year << " " << r.seq;
  }

  NumberingScheme wide = s;
  // The largest width validate accepts. Its last number, 999999999999, is far beyond 32 bits, so
  // the sequence has to stay 64-bit all the way through.
  wide.width = 12;
  EXPECT_EQ(show(wide.format(DocKind::Sale, "S1", 2025, 999'999'999'999)), "DFA-S1-2025-999999999999");
  EXPECT_EQ(show(wide.format(DocKind::Sale, "S1", 2025, 1'000'000'000'000)), "SequenceWidth");

  NumberingScheme broken = s;
  // format also refuses a scheme that is invalid in itself. The scheme's error comes back as a
  // NumberError with the scheme error's own byte, here 14, and its text is wrapped in Format(...).
  broken.width = 0;
  const auto r = broken.format(DocKind::Sale, "S1", 2025, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(trade_docs::code(r.error()), 14);
  EXPECT_EQ(trade_docs::debug_text(r.error()), "Format(Width)");
}

TEST(Numbering, ErrorBytesAndTheirTexts) {
  struct Row {
    std::uint8_t byte;
    const char* text;
  };
  // Bytes 0 to 5 are a missing prefix, the byte being the kind's own value: 2 is CreditNote. Other
  // scheme errors follow from 6 up to 16, and 17 to 20 belong to the number itself. A new error
  // put in the middle would shift the bytes after it.
  const Row rows[] = {
      {0, "Format(MissingPrefix(Invoice))"}, {2, "Format(MissingPrefix(CreditNote))"},
      {5, "Format(MissingPrefix(Order))"},   {6, "Format(Version)"},
      {13, "Format(SharedFiscalSeries)"},    {16, "Format(DuplicateKind)"},
      {17, "Sequence"},                      {18, "SequenceWidth"},
      {19, "Site"},                          {20, "Year"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(trade_docs::debug_text(static_cast<NumberError>(r.byte)), r.text) << int(r.byte);
  }
  EXPECT_EQ(trade_docs::code(trade_docs::missing_prefix(DocKind::Order)), 5);
  // Both ways back are partial: Version, byte 6, names no kind, and Sequence, byte 17, holds no
  // scheme error.
  EXPECT_EQ(trade_docs::missing_prefix_kind(SchemeError::Version), std::nullopt);
  EXPECT_EQ(trade_docs::format_scheme_error(NumberError::Sequence), std::nullopt);

  for (DocKind k : trade_docs::kAllKinds) {
    // Text and kind must convert both ways for each kind in the list; the last check below shows
    // that a capitalised name is not accepted.
    EXPECT_EQ(trade_docs::kind_from_text(trade_docs::kind_text(k)), k) << trade_docs::kind_text(k);
  }
  EXPECT_EQ(trade_docs::kind_text(DocKind::DeliveryNote), "delivery_note");
  EXPECT_EQ(trade_docs::kind_from_text("Invoice"), std::nullopt);
}

TEST(Numbering, NextNumberKeepsResetsOrRunsOn) {
  const NumberingScheme yearly = default_scheme();
  NumberingScheme running = default_scheme();
  running.reset_yearly = false;
  const Series invoices = Series::with_last(DocKind::Invoice, "DEMO1", 2025, 41);

  struct Row {
    const char* name;
    // Points at one of the two schemes above, which outlive the table.
    const NumberingScheme* scheme;
    Series series;
    std::int32_t year;
    tl::expected<Series, SeriesError> expected;
  };
  // The result is the series to count on from, not one already advanced: in the same year last
  // stays 41. In 2026 the yearly scheme starts again at 0 and the running one keeps 41. A Sale
  // series is a Conflict because sales count in the invoice series, and that is found before the
  // year is compared: 2020 lies before 2025, yet the answer is still Conflict.
  const Row rows[] = {
      {"same year keeps last", &yearly, invoices, 2025, invoices},
      {"later year resets", &yearly, invoices, 2026, Series::new_series(DocKind::Invoice, "DEMO1", 2026)},
      {"later year runs on", &running, invoices, 2026, Series::with_last(DocKind::Invoice, "DEMO1", 2026, 41)},
      {"earlier year", &yearly, invoices, 2024, tl::unexpected(SeriesError::YearBackwards)},
      {"earlier year, running count", &running, invoices, 2024, tl::unexpected(SeriesError::YearBackwards)},
      {"sale is not a series kind", &yearly, Series::with_last(DocKind::Sale, "DEMO1", 2025, 3), 2025,
       tl::unexpected(SeriesError::Conflict)},
      {"conflict before year", &yearly, Series::with_last(DocKind::Sale, "DEMO1", 2025, 3), 2020,
       tl::unexpected(SeriesError::Conflict)},
      {"new series", &yearly, Series::new_series(DocKind::CreditNote, "DEMO1", 2025), 2025,
       Series::with_last(DocKind::CreditNote, "DEMO1", 2025, 0)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(trade_docs::next_number(*r.scheme, r.series, r.year), r.expected) << r.name;
  }
}
