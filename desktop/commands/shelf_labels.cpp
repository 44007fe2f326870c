/*
 * Builds the data of one shelf label from a catalogue product and one of its levels. The product
 * is read first, then the store supplies the barcode, and the price is picked from the product as
 * read.
 */
#include "desktop/commands/shelf_labels.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "desktop/commands/catalogue.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/print/ean13.hpp"
#include "hub/in_store_barcodes.hpp"

namespace desktop {

tl::expected<dto::ShelfLabelDto, std::string> label(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session, std::string_view product,
                                                    std::string_view level) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // The one product as the catalogue lists it, however large the catalogue.
  auto found = catalogue_product(books, settings, product);
  if (!found) return tl::unexpected(found.error());
  if (!*found) return tl::unexpected(std::string("unknown"));
  // Points into `found`, which must outlive every use of `item`.
  const auto item = &**found;

  dto::ShelfLabelDto out;
  // Worked out from the product as read before assign_barcode runs: true when no listed barcode
  // belongs to this level.
  out.assigned = std::none_of(item->barcode_levels.begin(), item->barcode_levels.end(),
                              [&](const auto& pair) { return pair.second == level; });
  auto code = hub::catalogue::assign_barcode(books, product, level);
  if (!code) {
    return tl::unexpected(code.error().is(hub::HubErrorKind::Catalogue) ? std::string("level") : other_failure(code.error()));
  }
  out.product = item->id;
  out.name_fr = item->name_fr;
  out.name_ar = item->name_ar;
  out.level = std::string(level);
  out.code = *code;
  out.modules = print::ean13::pattern(*code);
  // The break with the smallest minimum; an unreadable minimum counts as the largest.
  std::int64_t best = 0;
  // The first matching price is always taken, even with an unreadable minimum; later ones replace
  // it only when strictly smaller, so ties keep the earlier one. Minimums of 10 and then 1 give
  // 10000 and 1000 thousandths, and the second price wins.
  for (const auto& price : item->prices) {
    if (price.level != level) continue;
    auto min = kernel::Qty::parse(price.min);
    const std::int64_t milli = min ? min->milli : std::numeric_limits<std::int64_t>::max();
    if (!out.price || milli < best) {
      out.price = price.unit;
      best = milli;
    }
  }
  return out;
}

}  // namespace desktop
