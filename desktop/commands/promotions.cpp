/*
 * Carries promotions and product variants between the desktop's plain values and the hub's typed
 * rows. The two listings turn stored ids, quantities and days into text, and the two writers parse
 * such text back before making a single store call, so unreadable input is refused with nothing
 * written. Checks here cover the role, the form of each value and the quantity ceiling; refusals
 * from the store itself are turned into words by the two error functions.
 */
#include "desktop/commands/promotions.hpp"

#include <iterator>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/form_text.hpp"
#include "hub/promotions.hpp"
#include "hub/variants.hpp"

namespace desktop {

std::string promotion_error(const hub::HubError& error) {
  // The store's error code is the index into this table, so the order of the words is part of the
  // contract: code 3 answers "overlap". A code of 5 or more lies past the end and falls to
  // other_failure.
  static constexpr const char* kWords[] = {"product", "qty", "days", "overlap", "free"};
  if (error.is(hub::HubErrorKind::Promotions) && error.code() < std::size(kWords)) return kWords[error.code()];
  return other_failure(error);
}

std::string variant_error(const hub::HubError& error) {
  // Indexed by code like the promotion words, but the kind must be Variants: code 2 means "exists"
  // here and "days" there, so neither function can stand in for the other.
  static constexpr const char* kWords[] = {"model", "label", "exists", "count"};
  if (error.is(hub::HubErrorKind::Variants) && error.code() < std::size(kWords)) return kWords[error.code()];
  return other_failure(error);
}

tl::expected<std::vector<dto::PromotionDto>, std::string> promotions(hub::Store& books,
                                                                    const std::optional<Session>& session) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto rows = hub::promotions::list(books);
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::PromotionDto> out;
  for (const auto& row : *rows) {
    // A promotion without a last day gets an empty text, which save_promotion reads back as no
    // last day, so a listed row can be sent back unchanged.
    out.push_back({row.id.to_string(), row.product.to_string(), row.level, qty_text(row.buy_milli),
                   qty_text(row.free_milli), day_text(kernel::day::Day{row.from_day}),
                   row.until_day ? day_text(kernel::day::Day{*row.until_day}) : std::string(), row.active});
  }
  return out;
}

tl::expected<void, std::string> save_promotion(hub::Store& books, const std::optional<Session>& session,
                                               const dto::PromotionDto& form, const std::string& new_id,
                                               std::int64_t now_ms) {
  auto fail = [](const char* code) { return tl::unexpected(std::string(code)); };
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // The id may come from the form or from new_id, and both go through the same parse, so a
  // malformed generated id is refused as well.
  auto id = hub::promotions::PromotionId::parse(form.id.empty() ? new_id : form.id);
  if (!id) return fail("id");
  auto product = kernel::ids::ProductId::parse(form.product);
  if (!product) return fail("product");
  auto buy = kernel::Qty::parse(trim(form.buy));
  // The bought and free quantities answer the same word, so the caller cannot tell from it which
  // of the two was wrong.
  if (!buy || !within_ceiling(*buy)) return fail("qty");
  auto free = kernel::Qty::parse(trim(form.free));
  if (!free || !within_ceiling(*free)) return fail("qty");
  auto from = parse_day(trim(form.from));
  if (!from) return fail("days");
  std::optional<std::int32_t> until;
  // Blank and unreadable are kept apart: a blank end leaves until unset, while text that is no day
  // is refused. Treating both as blank would turn a typing slip into a promotion without an end.
  if (const std::string last = trim(form.until); !last.empty()) {
    auto day = parse_day(last);
    if (!day) return fail("days");
    until = day->number;
  }
  // Quantities go in as thousandths and days as day numbers, the same units the listing converts
  // from. How the two days relate to each other is not compared here.
  hub::promotions::PromotionRow row{*id, *product, form.level, buy->milli, free->milli, from->number, until,
                                    form.active};
  auto saved = hub::promotions::save(books, row, now_ms);
  if (!saved) return tl::unexpected(promotion_error(saved.error()));
  return {};
}

tl::expected<std::vector<std::string>, std::string> create_variants(hub::Store& books,
                                                                   const std::optional<Session>& session,
                                                                   std::string_view model,
                                                                   const std::vector<dto::VariantLabelDto>& labels,
                                                                   const std::vector<std::string>& new_ids) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // This must come before the loop, which indexes new_ids by label position. Spare ids are
  // allowed: with two labels and three ids, the first two are used and returned and the third is
  // ignored.
  if (new_ids.size() < labels.size()) return tl::unexpected(std::string("count"));
  std::vector<hub::variants::VariantRequest> requests;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto id = kernel::ids::ProductId::parse(new_ids[i]);
    if (!id) return tl::unexpected("id " + new_ids[i]);
    // Requests and ids grow together, one entry each per label, which keeps the answer in label
    // order.
    requests.push_back({labels[i].fr, labels[i].ar, *id});
    ids.push_back(new_ids[i]);
  }
  auto model_id = kernel::ids::ProductId::parse(model);
  if (!model_id) return tl::unexpected("id " + std::string(model));
  // All the variants go to the store in one call, after every id has been parsed, so a bad id in
  // the last place cannot leave the earlier variants created.
  auto created = hub::variants::create(books, *model_id, requests);
  if (!created) return tl::unexpected(variant_error(created.error()));
  return ids;
}

tl::expected<std::vector<dto::VariantDto>, std::string> variants(hub::Store& books,
                                                                const std::optional<Session>& session) {
  // Listing variants needs only a session, while listing promotions or writing either kind needs a
  // manager.
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto rows = hub::variants::list(books.connection());
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::VariantDto> out;
  for (const auto& row : *rows) {
    out.push_back({row.product.to_string(), row.family.to_string(), row.label_fr, row.label_ar});
  }
  return out;
}

}  // namespace desktop
