/*
 * Turns an import text into rows for the store, and the store's verdict back into lines and
 * columns of that text. The read step parses without the books and fills two vectors in the same
 * order, the records as parsed and the rows as the store takes them. The write step hands over all
 * the rows in one call; a refusal comes back as an index, which is looked up in the parsed records
 * to find its line. The two vectors must therefore keep one order between the steps. Problems of
 * the text and refusals of a row are normal results; other errors are the unexpected string.
 */
#include "desktop/commands/imports.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/commands/form_text.hpp"
#include "desktop/commands/tax_pack.hpp"

namespace desktop {
namespace {

// The reader's problems as the answer's rows. A VAT class the books cannot
// price is answered with the classes they can ("vatclass:std"), a text too
// long with the most characters its column keeps ("toolong:120").
std::vector<dto::ImportProblemDto> problem_rows(const std::vector<import::Problem>& problems) {
  std::vector<dto::ImportProblemDto> rows;
  rows.reserve(problems.size());
  for (const auto& problem : problems) {
    std::string word(import::to_word(problem.kind));
    if (problem.kind == import::ProblemKind::VatClass) {
      for (std::size_t i = 0; i < kPackClasses.size(); ++i) {
        // The first class follows ":" and the later ones ",", so two classes "a" and "b" end the
        // word in ":a,b".
        word += i == 0 ? ':' : ',';
        word += kPackClasses[i];
      }
    } else if (problem.kind == import::ProblemKind::TooLong) {
      word += ':' + std::to_string(import::max_chars(problem.column));
    }
    rows.push_back({problem.line, problem.column, std::move(word)});
  }
  return rows;
}

// Where a product's refusal by the books stands in its file: the line and
// column of the row that gave what was refused.
dto::ImportProblemDto catalogue_place(hub::Store& books, const import::Product& product,
                                      const hub::catalogue::CatalogueImportFailure& failure, std::string word) {
  // levels and level_lines run in parallel, so the index found in one serves the other. A code the
  // product does not list falls back to the product's own line.
  const auto level_line = [&](std::string_view code) {
    for (std::size_t i = 0; i < product.levels.size(); ++i) {
      if (product.levels[i].code == code) return product.level_lines[i];
    }
    return product.line;
  };
  // The code is a bare number until this cast, which holds only for an error of the Catalogue
  // kind; write_catalogue checks that before it calls.
  switch (static_cast<hub::CatalogueError>(failure.error.code())) {
    case hub::CatalogueError::BarcodeTaken:
    case hub::CatalogueError::Barcode:
      for (const auto& barcode : product.barcodes) {
        // A refusal that names no barcode matches at once and lands on the product's first one.
        // When none matches, the product's own line is answered.
        if (failure.barcode.empty() || barcode.code == failure.barcode) return {barcode.line, "code_barre", word};
      }
      return {product.line, "code_barre", word};
    case hub::CatalogueError::Locked: {
      // Without a level the refusal is laid to the product's decimal setting.
      if (failure.level.empty()) return {product.line, "decimal", word};
      // The size is at fault when the books hold the level, its code when they do not.
      auto stored = hub::catalogue::read_product(books.connection(), product.id);
      // A failed read or an absent product counts as not held: the answer is then "niveau", and
      // the read's own error is not passed on.
      const bool held = stored && *stored && hub::catalogue::has_level(**stored, failure.level);
      return {level_line(failure.level), held ? "contenance" : "niveau", word};
    }
    case hub::CatalogueError::Name: return {product.line, "nom_fr", word};
    case hub::CatalogueError::Vat: return {product.line, "tva", word};
    case hub::CatalogueError::Packaging: return {product.level_lines.back(), "contenance", word};
    case hub::CatalogueError::BarcodeLevel: return {product.line, "niveau", word};
    case hub::CatalogueError::Prices: return {product.line, "prix", word};
    case hub::CatalogueError::Unknown: break;
  }
  // Unknown, and a code with no case above, end here, so a refusal still gets a line and a column.
  return {product.line, "reference", word};
}

}  // namespace

// A text with problems is still a successful return: refused is filled while products and rows
// stay empty. Callers learn whether the text was good from refused.problems, not from the
// expected.
tl::expected<CatalogueFile, std::string> read_catalogue(const HubConfig& settings, std::string_view text) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  CatalogueFile file{{}, *currency, {}, {}};
  auto parsed = import::parse_catalogue(text, *currency, std::span<const std::string_view>(kPackClasses));
  if (!parsed) {
    file.refused.problems = problem_rows(parsed.error());
    return file;
  }
  // The products are kept beside the rows because only they carry the line numbers that
  // write_catalogue needs.
  file.products = std::move(*parsed);
  file.rows.reserve(file.products.size());
  for (const auto& product : file.products) {
    // Barcodes and prices start empty and are filled below field by field, as the parsed ones also
    // carry things the store's row is not given, such as a barcode's line.
    hub::catalogue::CatalogueImportRow row{
        {product.id, product.nom_fr, product.nom_ar, product.tva, product.decimal, product.levels, {}}, {}};
    row.product.barcodes.reserve(product.barcodes.size());
    for (const auto& barcode : product.barcodes) row.product.barcodes.push_back({barcode.code, barcode.level});
    for (const auto& level : product.prices) {
      hub::catalogue::LevelPrices prices{level.level, {}};
      for (const auto& b : level.breaks) prices.breaks.push_back({b.min, b.price});
      row.prices.push_back(std::move(prices));
    }
    file.rows.push_back(std::move(row));
  }
  return file;
}

tl::expected<dto::ImportResultDto, std::string> write_catalogue(hub::Store& books, const CatalogueFile& file) {
  // Problems found while reading are answered before the store is touched.
  if (!file.refused.problems.empty()) return file.refused;
  dto::ImportResultDto out;
  auto imported = hub::catalogue::import_product(books, file.rows, file.currency);
  if (imported) {
    out.created = imported->created;
    out.updated = imported->updated;
    out.unchanged = imported->unchanged;
    for (const auto& gone : imported->replaced) {
      // Named at the row that gave its level the file's barcode.
      const import::Product& product = file.products[gone.index];
      const auto by = std::find_if(product.barcodes.begin(), product.barcodes.end(),
                                   [&](const import::Barcode& b) { return b.level == gone.barcode.level; });
      out.replaced.push_back({by != product.barcodes.end() ? by->line : product.line, gone.barcode.code});
    }
    return out;
  }
  const auto& failure = imported.error();
  const hub::HubError& error = failure.error;
  const bool catalogue = error.is(hub::HubErrorKind::Catalogue);
  // Only these two kinds can be laid to a row of the file; any other error fails the whole
  // command.
  if (!catalogue && !error.is(hub::HubErrorKind::MixedCurrency)) return tl::unexpected(error_text(error));
  if (failure.index >= file.products.size()) {
    out.problems.push_back({0, "", catalogue ? catalogue_word(error) : "currency"});
    return out;
  }
  const import::Product& product = file.products[failure.index];
  if (!catalogue) {
    out.problems.push_back({product.line, "prix", "currency"});
  } else {
    out.problems.push_back(catalogue_place(books, product, failure, catalogue_word(error)));
  }
  return out;
}

// A currency error returns before the books are used; problems of the text travel inside the file
// and come out of write_catalogue unchanged.
tl::expected<dto::ImportResultDto, std::string> import_catalogue(hub::Store& books, const HubConfig& settings,
                                                                 std::string_view text) {
  auto file = read_catalogue(settings, text);
  if (!file) return tl::unexpected(file.error());
  return write_catalogue(books, *file);
}

namespace {

// Looked up by position with the store's error code in write_partners, so the order here must be
// that of the hub::PartnerError codes.
constexpr std::array<const char*, 5> kPartnerWords = {"id", "name", "identifier", "terms", "kind"};

// A limit without an amount becomes CashOnly, the same as no credit, so a Limit is built only from
// an amount the file gave.
hub::partners::CreditTerms terms_of(const import::partners::Partner& partner) {
  switch (partner.terms) {
    case import::partners::CreditTerms::limit:
      if (partner.limit) return hub::partners::Limit{*partner.limit};
      return hub::partners::CashOnly{};
    case import::partners::CreditTerms::unlimited:
      return hub::partners::Unlimited{};
    case import::partners::CreditTerms::none:
      break;
  }
  return hub::partners::CashOnly{};
}

// Unpacks the bit mask into one flag for each column. The flags are placed by position, so their
// order must follow the fields of GivenFields: a mask with only given_nif and given_credit sets
// the third and the last.
hub::partners::GivenFields given_of(std::uint8_t given) {
  using namespace import::partners;
  return {(given & given_telephone) != 0, (given & given_adresse) != 0, (given & given_nif) != 0,
          (given & given_nis) != 0,       (given & given_rc) != 0,      (given & given_ai) != 0,
          (given & given_credit) != 0};
}

// Stops at the largest 32-bit value instead of wrapping: 4294967296 gives 4294967295, where a
// plain cast would give 0.
std::uint32_t capped(std::uint64_t count) {
  return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(count);
}

// The column of a partner's refusal by the books, by the refusal's kind and code.
std::string partner_column(hub::HubErrorKind kind, std::uint8_t code, const import::partners::Partner& partner) {
  switch (kind) {
    case hub::HubErrorKind::Partner:
      switch (static_cast<hub::PartnerError>(code)) {
        case hub::PartnerError::Name: return "nom";
        case hub::PartnerError::Terms: return "credit";
        case hub::PartnerError::Kind: return "type";
        default: return "code";
      }
    // With both a balance and a limit in the row, the balance is the one named.
    case hub::HubErrorKind::MixedCurrency: return partner.balance ? "solde" : "credit";
    // A locked period and a refused opening, as write_partners passes them, both point at the
    // balance column.
    default: return "solde";
  }
}

}  // namespace

// The currency serves the parse only and is not kept in the file, since the partners' write takes
// none. As with the catalogue, problems of the text are a successful return.
tl::expected<PartnersFile, std::string> read_partners(const HubConfig& settings, std::string_view text) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  PartnersFile file;
  auto parsed = import::partners::parse_partners(text, *currency);
  if (!parsed) {
    file.refused.problems = problem_rows(parsed.error());
    return file;
  }
  file.partners = std::move(*parsed);
  file.rows.reserve(file.partners.size());
  // One row is pushed for each partner, in order, so the row number of a refusal also indexes
  // partners.
  for (const auto& p : file.partners) {
    hub::partners::PartnerRecord record;
    record.terms = terms_of(p);
    record.id = p.id;
    record.name = p.nom;
    record.phone = p.telephone;
    record.address = p.adresse;
    record.nif = p.nif;
    record.nis = p.nis;
    record.rc = p.rc;
    record.ai = p.ai;
    // Whatever is not a supplier is written as a customer. The active flag is not set from the
    // file and keeps the record's default.
    record.kind = p.kind == import::partners::PartnerKind::supplier ? hub::partners::PartnerKind::supplier
                                                                    : hub::partners::PartnerKind::customer;
    file.rows.push_back({std::move(record), p.balance, given_of(p.given)});
  }
  return file;
}

tl::expected<dto::ImportResultDto, std::string> write_partners(hub::Store& books, const PartnersFile& file,
                                                               std::string_view by_user, std::int64_t now_ms) {
  if (!file.refused.problems.empty()) return file.refused;
  dto::ImportResultDto out;
  // Floor division: an instant before 1970 still falls on its own day.
  std::int64_t secs = now_ms / 1000;
  // Division truncates toward zero, so -1 ms gives 0 and is moved to -1, the last second of 1969.
  // -1000 ms divides evenly and stays at -1.
  if (now_ms % 1000 != 0 && now_ms < 0) --secs;
  auto imported = hub::partners::import(books, file.rows, local_day(secs), by_user, now_ms);
  if (imported) {
    out.created = capped(imported->created);
    out.updated = capped(imported->updated);
    out.unchanged = capped(imported->unchanged);
    return out;
  }
  // The kinds named below become a problem at a row; the default returns before the row is looked
  // at, as a failure of the command.
  const hub::HubError& error = imported.error().error;
  std::string problem;
  switch (error.kind()) {
    case hub::HubErrorKind::Partner:
      // The bound keeps an unlisted code from reading past the five words; it is answered
      // "failed".
      problem = error.code() < kPartnerWords.size() ? kPartnerWords[error.code()] : "failed";
      break;
    case hub::HubErrorKind::PeriodLocked:
      problem = "period";
      break;
    case hub::HubErrorKind::Opening:
      problem = "opening";
      break;
    case hub::HubErrorKind::MixedCurrency:
      problem = "currency";
      break;
    default:
      return tl::unexpected(error_text(error));
  }
  const std::size_t row = imported.error().row;
  if (row >= file.partners.size()) {
    out.problems.push_back({0, "", problem});
  } else {
    const auto& partner = file.partners[row];
    out.problems.push_back({partner.line, partner_column(error.kind(), error.code(), partner), problem});
  }
  return out;
}

tl::expected<dto::ImportResultDto, std::string> import_partners(hub::Store& books, const HubConfig& settings,
                                                                std::string_view text, std::string_view by_user,
                                                                std::int64_t now_ms) {
  auto file = read_partners(settings, text);
  if (!file) return tl::unexpected(file.error());
  return write_partners(books, *file, by_user, now_ms);
}

}  // namespace desktop
