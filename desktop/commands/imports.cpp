#include "desktop/commands/imports.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/commands/form_text.hpp"
#include "desktop/commands/tax_pack.hpp"
#include "domain/import/catalogue.hpp"
#include "domain/import/partners.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/partners.hpp"

namespace desktop {
namespace {

// The reader's problems as the answer's rows. A VAT class the pack does not
// hold is answered with the classes it does: "vatclass:std".
std::vector<dto::ImportProblemDto> problem_rows(const std::vector<import::Problem>& problems,
                                                std::span<const std::string_view> vat_classes) {
  std::vector<dto::ImportProblemDto> rows;
  rows.reserve(problems.size());
  for (const auto& problem : problems) {
    std::string word(import::to_word(problem.kind));
    if (problem.kind == import::ProblemKind::VatClass) {
      for (std::size_t i = 0; i < vat_classes.size(); ++i) {
        word += i == 0 ? ':' : ',';
        word += vat_classes[i];
      }
    }
    rows.push_back({problem.line, problem.column, std::move(word)});
  }
  return rows;
}

}  // namespace

tl::expected<dto::ImportResultDto, std::string> import_catalogue(hub::Store& books, const HubConfig& settings,
                                                                 std::string_view text) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  dto::ImportResultDto out;
  const auto vat_classes = pack_vat_classes(settings);
  auto parsed = import::parse_catalogue(text, *currency, vat_classes);
  if (!parsed) {
    out.problems = problem_rows(parsed.error(), vat_classes.value_or(std::span<const std::string_view>()));
    return out;
  }

  // The books' ceilings, checked over the whole file before anything is written.
  for (const auto& product : *parsed) {
    const auto level_over = [](const auto& level) { return !within_ceiling(level.per); };
    const auto break_over = [](const auto& b) { return !within_ceiling(b.min); };
    const auto price_over = [](const auto& b) { return !within_ceiling(b.price); };
    bool qty_over = std::any_of(product.levels.begin(), product.levels.end(), level_over);
    bool amount_over = false;
    for (const auto& level : product.prices) {
      qty_over = qty_over || std::any_of(level.breaks.begin(), level.breaks.end(), break_over);
      amount_over = amount_over || std::any_of(level.breaks.begin(), level.breaks.end(), price_over);
    }
    if (qty_over) out.problems.push_back({0, product.reference, std::string(import::to_word(import::ProblemKind::Quantity))});
    if (amount_over) out.problems.push_back({0, product.reference, std::string(import::to_word(import::ProblemKind::Amount))});
  }
  if (!out.problems.empty()) return out;

  std::vector<hub::catalogue::CatalogueImportRow> rows;
  rows.reserve(parsed->size());
  for (const auto& product : *parsed) {
    hub::catalogue::CatalogueImportRow row{
        {product.id, product.nom_fr, product.nom_ar, product.tva, product.decimal, product.levels, {}}, {}};
    for (const auto& barcode : product.barcodes) row.product.barcodes.push_back({barcode.code, barcode.level});
    for (const auto& level : product.prices) {
      hub::catalogue::LevelPrices prices{level.level, {}};
      for (const auto& b : level.breaks) prices.breaks.push_back({b.min, b.price});
      row.prices.push_back(std::move(prices));
    }
    rows.push_back(std::move(row));
  }

  auto imported = hub::catalogue::import_product(books, rows, *currency);
  if (imported) {
    out.created = imported->created;
    out.updated = imported->updated;
    out.unchanged = imported->unchanged;
    return out;
  }
  const hub::HubError& error = imported.error().error;
  std::string problem;
  if (error.is(hub::HubErrorKind::MixedCurrency)) {
    problem = "currency";
  } else if (error.is(hub::HubErrorKind::Catalogue)) {
    problem = catalogue_word(error);
  } else {
    return tl::unexpected(error_text(error));
  }
  const std::size_t index = imported.error().index;
  out.problems.push_back({0, index < parsed->size() ? (*parsed)[index].reference : std::string(), problem});
  return out;
}

namespace {

constexpr std::array<const char*, 5> kPartnerWords = {"id", "name", "identifier", "terms", "kind"};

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

std::uint32_t capped(std::uint64_t count) {
  return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(count);
}

}  // namespace

tl::expected<dto::ImportResultDto, std::string> import_partners(hub::Store& books, const HubConfig& settings,
                                                                std::string_view text, std::string_view by_user,
                                                                std::int64_t now_ms) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  dto::ImportResultDto out;
  auto parsed = import::partners::parse_partners(text, *currency);
  if (!parsed) {
    out.problems = problem_rows(parsed.error(), {});
    return out;
  }

  std::vector<hub::partners::PartnerImportRow> rows;
  rows.reserve(parsed->size());
  for (const auto& p : *parsed) {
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
    record.kind = p.kind == import::partners::PartnerKind::supplier ? hub::partners::PartnerKind::supplier
                                                                    : hub::partners::PartnerKind::customer;
    record.active = true;
    rows.push_back({std::move(record), p.balance});
  }

  // Floor division: an instant before 1970 still falls on its own day.
  std::int64_t secs = now_ms / 1000;
  if (now_ms % 1000 != 0 && now_ms < 0) --secs;
  auto imported = hub::partners::import(books, rows, local_day(secs), by_user, now_ms);
  if (imported) {
    out.created = capped(imported->created);
    out.updated = capped(imported->updated);
    return out;
  }
  const hub::HubError& error = imported.error().error;
  std::string problem;
  switch (error.kind()) {
    case hub::HubErrorKind::Partner:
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
  out.problems.push_back({0, row < parsed->size() ? (*parsed)[row].code : std::string(), problem});
  return out;
}

}  // namespace desktop
