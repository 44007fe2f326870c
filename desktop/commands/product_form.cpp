/*
 * Checks a product form field by field, builds the store's product record with its price groups
 * and returnable links, and saves them in one store call. The same path serves a new product and
 * an existing one; a form id adds two guards. The first compares the packaging with the stored
 * product before the other fields are read. The second, used when the form also carries the
 * product as it was opened, runs as a callback during the save and stops it if someone else
 * changed the product meanwhile. Each refusal is a short word or text, and the first one found is
 * answered.
 */
#include "desktop/commands/product_form.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/form_text.hpp"
#include "desktop/commands/tax_pack.hpp"
#include "hub/catalogue.hpp"
#include "hub/returnables.hpp"

namespace desktop {
namespace {

using kernel::ids::ProductId;

// What the product form shows of an item: all of it but the stock on hand.
bool same_on_form(const dto::CatalogueProductDto& a, const dto::CatalogueProductDto& b) {
  // A field added to the form must be added here too, or another user's change to it alone would
  // go unnoticed and be overwritten. Leaving stock out means that stock moving while the form is
  // open does not refuse the save.
  return a.id == b.id && a.name_fr == b.name_fr && a.name_ar == b.name_ar && a.levels == b.levels &&
         a.prices == b.prices && a.barcode_levels == b.barcode_levels && a.vat == b.vat && a.decimal == b.decimal &&
         a.minimum == b.minimum && a.returnables == b.returnables;
}

std::string save_product_error(const hub::HubError& error) {
  switch (error.kind()) {
    case hub::HubErrorKind::MixedCurrency:
      return "currency";
    case hub::HubErrorKind::Returnable: {
      // The code is read as a ReturnableError only under this kind, because its number has meaning
      // only together with the kind. Codes other than Qty and Level share the general word.
      const auto code = static_cast<hub::ReturnableError>(error.code());
      if (code == hub::ReturnableError::Qty) return "returnable_qty";
      if (code == hub::ReturnableError::Level) return "returnable_level";
      return "returnable";
    }
    case hub::HubErrorKind::Catalogue:
      return catalogue_word(error);
    default:
      return other_failure(error);
  }
}

}  // namespace

tl::expected<std::string, std::string> save_product(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session,
                                                    const dto::ProductFormDto& form, const std::string& new_id) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  // When the form has an id, new_id is ignored. The text is kept beside the parsed id because it
  // is both the answer and the key for the later re-read.
  const std::string id_text = form.id ? *form.id : new_id;
  auto id_bytes = parse_id(id_text);
  if (!id_bytes) return tl::unexpected(id_bytes.error());
  auto id = ProductId::from_bytes(*id_bytes);
  if (!id) return tl::unexpected("id " + id_text);

  hub::catalogue::ProductRecord record{*id, {}, {}, {}, form.decimal, {}, {}};
  for (const auto& level : form.levels) {
    auto per = kernel::Qty::parse(trim(level.per));
    if (!per || !within_ceiling(*per)) return tl::unexpected(std::string("per"));
    record.levels.push_back({trim(level.code), *per});
  }

  if (form.id) {
    // The one product, however large the catalogue.
    auto stored = hub::catalogue::read_product(books.connection(), *id);
    if (!stored) return tl::unexpected(error_text(stored.error()));
    if (!*stored) return tl::unexpected(std::string("unknown"));
    const auto& it = **stored;
    // Comparing the sizes first keeps the loop's index inside both lists. Levels are matched by
    // position, so the same levels in another order also count as changed, while quantities are
    // compared as parsed values and not as text.
    bool same = it.decimal == record.decimal && it.levels.size() == record.levels.size();
    for (std::size_t i = 0; same && i < record.levels.size(); ++i) {
      same = it.levels[i].code == record.levels[i].code && it.levels[i].per == record.levels[i].per;
    }
    if (!same) return tl::unexpected(std::string("levels_locked"));
  }

  record.name_fr = collapse_spaces(form.name_fr);
  record.name_ar = collapse_spaces(form.name_ar);
  record.vat = trim(form.vat);
  // A class the pack does not rate could never be priced at the counter.
  if (std::find(kPackClasses.begin(), kPackClasses.end(), record.vat) == kPackClasses.end()) {
    return tl::unexpected(std::string("vat"));
  }
  for (std::size_t i = 0; i < form.levels.size(); ++i) {
    std::string barcode = trim(form.levels[i].barcode);
    // The first loop pushed one record level per form level, so index i means the same level in
    // both lists. A blank barcode simply means that the level has none.
    if (!barcode.empty()) record.barcodes.push_back({std::move(barcode), record.levels[i].code});
  }
  for (const auto& [code, level] : form.extra_barcodes) record.barcodes.push_back({trim(code), trim(level)});

  // Groups in the order each level first appears; breaks by minimum, ties in form order.
  std::vector<hub::catalogue::LevelPrices> groups;
  for (const auto& price : form.prices) {
    auto min = kernel::Qty::parse(trim(price.min));
    if (!min || !within_ceiling(*min)) return tl::unexpected(std::string("min"));
    auto unit = kernel::money::Money::parse(trim(price.unit), *currency);
    // Zero is accepted as a price and only negatives are refused, unlike an account payment, which
    // must be above zero.
    if (!unit || unit->minor < 0 || !within_ceiling(*unit)) return tl::unexpected(std::string("price"));
    const std::string level = trim(price.level);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.level == level; });
    // For rows carton from 10, piece from 1, carton from 1, the third row finds the existing
    // carton group. The result is carton then piece, and the sort below puts carton's breaks at 1
    // and then 10.
    if (group == groups.end()) {
      groups.push_back({level, {}});
      group = std::prev(groups.end());
    }
    group->breaks.push_back({*min, *unit});
  }
  for (auto& group : groups) {
    std::stable_sort(group.breaks.begin(), group.breaks.end(),
                     [](const auto& a, const auto& b) { return a.min < b.min; });
  }

  const std::string minimum_text = trim(form.minimum);
  std::optional<kernel::Qty> minimum;
  if (!minimum_text.empty()) {
    minimum = kernel::Qty::parse(minimum_text);
    // Quantities are held in thousandths, so a product without decimals needs a multiple of 1000:
    // "2" is 2000 and passes, while "2.5" is 2500, leaves 500 and is refused.
    if (!minimum || minimum->milli < 0 || !within_ceiling(*minimum) || (!form.decimal && minimum->milli % 1000 != 0)) {
      return tl::unexpected(std::string("minimum"));
    }
  }

  std::vector<hub::returnables::ReturnableLink> links;
  for (const auto& [level, returnable, per] : form.returnables) links.push_back({trim(level), returnable, per});

  // A form opened before another save of the product would silently undo
  // it: the product as listed now must still be the one the form was opened
  // from, checked inside the save's transaction.
  bool changed = false;
  std::function<hub::HubResult<void>()> check;
  if (form.id && form.opened) {
    check = [&]() -> hub::HubResult<void> {
      // Reading through catalogue_product gives the same type as the copy in form.opened, so the
      // two can be compared directly. A product that is no longer found counts as changed.
      auto now = catalogue_product(books, settings, id_text);
      if (!now) return tl::unexpected(hub::HubError::sqlite(now.error()));
      changed = !*now || !same_on_form(**now, *form.opened);
      if (changed) return tl::unexpected(hub::HubError::conflict());
      return {};
    };
  }
  // Whether a minimum was given is passed apart from its value, so a blank field and an explicit 0
  // stay distinct although both send 0. An empty check means no comparison was asked for.
  auto saved = hub::catalogue::save_product(books, record, groups, *currency, minimum.has_value(),
                                            minimum ? minimum->milli : 0, links, check);
  // The flag tells the callback's own conflict from other failures of the save. If the re-read
  // itself fails, the flag stays false and the error takes the ordinary route.
  if (!saved) return tl::unexpected(changed ? std::string("changed") : save_product_error(saved.error()));
  return id_text;
}

}  // namespace desktop
