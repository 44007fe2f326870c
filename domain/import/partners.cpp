/*
 * Turns CSV text into partners, or into problems when anything is refused: one bad row is enough
 * to drop the partners already built. parse_partners first settles faults of the whole file
 * (encoding, header, letters lost to "?"), each of which ends the read at once. It then walks the
 * data rows, where a fault is noted and the next row is still read, so one pass reports the bad
 * rows together. The Column values tie the steps together, as they index the column names, the
 * header positions in `at` and the cells of a row.
 */
#include "domain/import/partners.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <unordered_set>

#include "domain/import/case_mapping.hpp"
#include "domain/import/csv.hpp"
#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"

namespace import::partners {
namespace {

using kernel::money::Currency;
using kernel::money::Money;

struct PartnerTag {};

// Columns in the order they are looked for; the first three are required.
enum Column : std::size_t { code, type, nom, telephone, adresse, nif, nis, rc, ai, credit, solde, column_count };
// Must keep the order of Column, whose values index it. The optional names up to credit must also
// follow the Given bits, which are computed from their position.
constexpr std::array<std::string_view, column_count> kColumnNames = {
    "code", "type", "nom", "telephone", "adresse", "nif", "nis", "rc", "ai", "credit", "solde"};
constexpr std::size_t kRequiredColumns = 3;

std::optional<PartnerKind> read_kind(std::string_view cell) {
  const std::string word = case_mapping::to_lower(cell);
  for (std::string_view w : {"c", "client", "customer", "زبون"}) {
    if (word == w) return PartnerKind::customer;
  }
  for (std::string_view w : {"f", "fournisseur", "supplier", "مورد"}) {
    if (word == w) return PartnerKind::supplier;
  }
  return std::nullopt;
}

// Both French spellings are listed because the cell is only lower-cased, not stripped of its
// accents as a header cell is.
bool is_unlimited(std::string_view cell) {
  const std::string word = case_mapping::to_lower(cell);
  for (std::string_view w : {"illimite", "illimité", "unlimited", "بلا حد"}) {
    if (word == w) return true;
  }
  return false;
}

std::vector<Problem> only(std::string_view column, ProblemKind kind, std::uint64_t line = 1) {
  return {Problem{std::string(column), line, kind}};
}

bool all_digits(std::string_view cell) {
  return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits a number column kept of a code: a phone without its 0 (or +), a NIF
// or NIS short of its 15 digits (their first 0 gone).
bool lost_leading_zero(Column column, std::string_view cell) {
  // A phone starting with "+" is not all digits and passes here, as does an empty cell.
  // "550123456" is caught by its first digit and a NIF of 14 digits by its length; one of 15 or
  // more passes.
  if (!all_digits(cell)) return false;
  if (column == telephone) return cell.front() != '0';
  if (column == nif || column == nis) return cell.size() < 15;
  return false;
}

// What the partners writer would refuse of a text cell, or what a
// spreadsheet made of a number typed in it; its white space runs are
// cleaned before it is kept, so they may stay.
std::optional<std::pair<Column, ProblemKind>> text_problem(Column column, std::string_view cell) {
  // A name or an address may really look like a number ("1 000"), so only the number-like columns
  // are tested for it.
  if (column != nom && column != adresse) {
    if (const auto shape = number_shape(cell)) return std::pair(column, *shape);
  }
  if (has_hidden_character(cell, true)) return std::pair(column, ProblemKind::Hidden);
  // max_chars gives 0 for a column it does not list, which would make any text too long: call this
  // only for nom and the columns of first_text_problem.
  if (cleaned_length(cell) > max_chars(kColumnNames[column])) return std::pair(column, ProblemKind::TooLong);
  if (lost_leading_zero(column, cell)) return std::pair(column, ProblemKind::LeadingZero);
  return std::nullopt;
}

// The first problem of the optional text cells, in column order.
template <class Cell>
std::optional<std::pair<Column, ProblemKind>> first_text_problem(const Cell& cell) {
  for (const Column column : {telephone, adresse, nif, nis, rc, ai}) {
    if (auto refused = text_problem(column, cell(column))) return refused;
  }
  return std::nullopt;
}

}  // namespace

// Builds the same key as the row loop of parse_partners, where the code comes already trimmed from
// cell_at. Change one without the other and a partner looked up by its code no longer matches the
// imported one.
std::string partner_id(bool is_supplier, std::string_view code) {
  const std::string key = std::string(is_supplier ? "F:" : "C:") +
                          case_mapping::to_upper(kernel::unicode::trim_white_space(code));
  return kernel::Id<PartnerTag>::from_bytes(derive_id(key))->to_string();
}

tl::expected<std::vector<Partner>, std::vector<Problem>> parse_partners(std::string_view text, Currency currency) {
  // Comes before read_rows, which needs valid UTF-8.
  if (auto fault = encoding_problem(text, kColumnNames)) return tl::unexpected(std::vector<Problem>{std::move(*fault)});
  const std::vector<Row> rows = read_rows(text, detect_separator(text));
  if (rows.empty() || !rows.front().cells) return tl::unexpected(only("code", ProblemKind::Header));

  const std::vector<std::string>& header = *rows.front().cells;
  std::array<std::optional<std::size_t>, column_count> at{};
  for (std::size_t c = 0; c < column_count; ++c) {
    at[c] = find_column(header, kColumnNames[c]);
    // Stops at the first required column missing; an optional one stays empty in `at`, and cell_at
    // then reads it as an empty cell.
    if (!at[c] && c < kRequiredColumns) return tl::unexpected(only(kColumnNames[c], ProblemKind::Header));
  }
  // Letters a legacy code page cannot hold (Arabic in Windows-1252) come as
  // "?", a byte the first check cannot see: the file was still not saved as
  // UTF-8.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // An unfinished row has no cells to test; the main loop reports it as Format.
    if (!row.cells) continue;
    for (const Column column : {code, type, nom, telephone, adresse, nif, nis, rc, ai}) {
      if (lost_to_question_marks(cell_at(*row.cells, at[column]))) {
        return tl::unexpected(only(kColumnNames[column], ProblemKind::Encoding, row.line));
      }
    }
  }
  if (auto refused = header_problems(header, kColumnNames); !refused.empty()) return tl::unexpected(std::move(refused));
  std::uint8_t given = 0;
  for (std::size_t c = kRequiredColumns; c < credit + 1; ++c) {
    // telephone, at position 3, gives bit 0 and credit, at position 9, bit 6. solde has no bit, so
    // the loop ends before it.
    if (at[c]) given |= static_cast<std::uint8_t>(1u << (c - kRequiredColumns));
  }

  std::vector<Partner> partners;
  std::vector<Problem> problems;
  std::unordered_set<DerivedId, DerivedIdHash> seen;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const auto fail = [&](Column column, ProblemKind kind) {
      problems.push_back(Problem{std::string(kColumnNames[column]), row.line, kind});
    };
    // A row shorter than the header is accepted, its last cells read as empty. Every check below
    // ends the row at its first fault, so a row gives one problem at most.
    if (!row.cells || row.cells->size() > header.size()) {
      fail(code, ProblemKind::Format);
      continue;
    }
    const auto cell = [&](Column column) { return cell_at(*row.cells, at[column]); };

    if (cell(code).empty()) {
      fail(code, ProblemKind::Missing);
      continue;
    }
    // Stricter than for the other texts: even a TAB is refused, because the code is kept as typed
    // and its id is made from it.
    if (has_hidden_character(cell(code), false)) {
      fail(code, ProblemKind::Hidden);
      continue;
    }
    // A code from a number column: the partner it names is not the one typed.
    if (const auto shape = number_shape(cell(code))) {
      fail(code, *shape);
      continue;
    }
    const auto kind = read_kind(cell(type));
    if (!kind) {
      fail(type, ProblemKind::Side);
      continue;
    }
    if (cell(nom).empty()) {
      fail(nom, ProblemKind::Missing);
      continue;
    }
    if (const auto refused = text_problem(nom, cell(nom))) {
      fail(refused->first, refused->second);
      continue;
    }
    if (const auto refused = first_text_problem(cell)) {
      fail(refused->first, refused->second);
      continue;
    }

    CreditTerms terms = CreditTerms::none;
    std::optional<Money> limit;
    // An empty cell leaves the terms at none, while "0" sets a limit of zero. For a supplier any
    // content is refused, "0" included.
    if (const auto credit_cell = cell(credit); !credit_cell.empty()) {
      if (*kind == PartnerKind::supplier) {
        fail(credit, ProblemKind::Credit);
        continue;
      }
      if (is_unlimited(credit_cell)) {
        terms = CreditTerms::unlimited;
      } else if ((limit = parse_number(credit_cell, currency)) && kernel::within_ceiling(*limit)) {
        terms = CreditTerms::limit;
      } else {
        fail(credit, ProblemKind::Credit);
        continue;
      }
    }

    std::optional<Money> balance;
    if (auto solde_cell = cell(solde); !solde_cell.empty()) {
      // parse_number refuses negative amounts, so the sign is taken off first and put back once
      // the amount has passed the ceiling. "-" alone leaves an empty text and is refused as
      // Balance.
      const bool negative = solde_cell.front() == '-';
      if (negative) solde_cell.remove_prefix(1);
      balance = parse_number(solde_cell, currency);
      // A balance past the books' ceiling (a barcode in the column) is as unreadable.
      if (!balance || !kernel::within_ceiling(*balance)) {
        fail(solde, ProblemKind::Balance);
        continue;
      }
      if (balance->minor == 0) {
        fail(solde, ProblemKind::ZeroBalance);
        continue;
      }
      if (negative) balance->minor = -balance->minor;  // parse_number never exceeds INT64_MAX
    }

    const bool supplier = *kind == PartnerKind::supplier;
    const std::string key = std::string(supplier ? "F:" : "C:") + case_mapping::to_upper(cell(code));
    const DerivedId id = derive_id(key);
    // Customer codes "ab1" and "AB1" share the key "C:AB1", so the second is Repeated; a supplier
    // "AB1" has "F:AB1" and passes. Only rows that passed the checks above are remembered, so a
    // code on a refused row does not count as a first use.
    if (!seen.insert(id).second) {
      fail(code, ProblemKind::Repeated);
      continue;
    }
    // The values go by position and must follow the fields of Partner; two texts swapped here
    // would still compile.
    partners.push_back(Partner{
        row.line,
        std::string(cell(code)),
        kernel::Id<PartnerTag>::from_bytes(id)->to_string(),
        *kind,
        std::string(cell(nom)),
        std::string(cell(telephone)),
        std::string(cell(adresse)),
        std::string(cell(nif)),
        std::string(cell(nis)),
        std::string(cell(rc)),
        std::string(cell(ai)),
        terms,
        limit,
        balance,
        given,
    });
  }
  if (!problems.empty()) return tl::unexpected(std::move(problems));
  return partners;
}

}  // namespace import::partners
