#include "desktop/commands/history.hpp"

#include <map>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/cheques.hpp"
#include "hub/catalogue.hpp"
#include "hub/history.hpp"
#include "hub/reports.hpp"

namespace desktop {

Period period_of(std::int32_t days, std::int64_t now_secs) {
  const std::int32_t n = days < 2 ? 1 : days > 366 ? 366 : days;
  const kernel::day::Day today = local_day(now_secs);
  return Period{kernel::day::Day{today.number - n + 1}, today};
}

tl::expected<dto::DocumentListDto, std::string> sales(hub::Store& books, const HubConfig& config,
                                                      const std::optional<Session>& session, std::int32_t days,
                                                      std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  auto names = cheque_rows(books);
  if (!names) return tl::unexpected(names.error());
  const Period period = period_of(days, now_secs);
  auto rows = hub::history::documents(books, period.from, period.to, kHistoryRows + 1);
  if (!rows) return tl::unexpected(error_text(rows.error()));

  dto::DocumentListDto out;
  out.truncated = rows->size() > kHistoryRows;
  if (out.truncated) rows->resize(kHistoryRows);
  // Each customer's position is read once, however many of its sales show,
  // from the day of its oldest sale shown.
  std::map<std::string, kernel::day::Day, std::less<>> oldest;
  for (const auto& row : *rows) {
    if (!row.customer) continue;
    auto [at, added] = oldest.emplace(*row.customer, row.day);
    if (!added && row.day.number < at->second.number) at->second = row.day;
  }
  std::map<std::string, std::vector<hub::history::PositionLine>, std::less<>> positions;
  for (const auto& row : *rows) {
    dto::DocumentRowDto item;
    item.document = row.id;
    item.number = row.number;
    item.date = day_text(row.day);
    item.total = amount_text(row.total_minor, *currency);
    item.credited = amount_text(row.credited, *currency);
    item.methods = row.methods;
    item.status = "paid";
    std::int64_t due = 0;
    if (row.customer) {
      auto known = positions.find(*row.customer);
      if (known == positions.end()) {
        auto position = hub::history::customer_position_from(books, *row.customer, oldest.at(*row.customer));
        if (!position) return tl::unexpected(error_text(position.error()));
        known = positions.emplace(*row.customer, std::move(*position)).first;
      }
      for (const auto& charge : known->second) {
        if (charge.id != row.id || charge.charged == charge.paid) continue;
        if (charge.paid > 0 || charge.charged < row.total_minor) {
          item.status = "partial";
          due = charge.charged - charge.paid;
        } else {
          item.status = "unpaid";
          due = charge.charged;
        }
        break;
      }
      auto name = names->find(*row.customer);
      item.customer = name != names->end() ? name->second : *row.customer;
    }
    item.due = amount_text(due, *currency);
    out.rows.push_back(std::move(item));
  }
  return out;
}

tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> sale_detail(hub::Store& books,
                                                                           const std::optional<Session>& session,
                                                                           std::string_view document) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto lines = hub::history::sale_lines(books, document);
  if (!lines) return tl::unexpected(error_text(lines.error()));
  std::vector<DetailItem> items;
  items.reserve(lines->size());
  for (const auto& line : *lines) items.push_back(DetailItem{line.product, line.line, line.qty_milli});
  return detail_rows(books, items);
}

tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> top_sellers(hub::Store& books,
                                                                           const std::optional<Session>& session,
                                                                           std::int32_t days, std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  const Period period = period_of(days, now_secs);
  auto rows = hub::reports::top_sellers(books, period.from, period.to, 10);
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<DetailItem> items;
  items.reserve(rows->size());
  for (const auto& row : *rows) items.push_back(DetailItem{row.product, 0, row.sold});
  return detail_rows(books, items);
}

tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> detail_rows(hub::Store& books,
                                                                           const std::vector<DetailItem>& items) {
  auto products = hub::catalogue::product_ids(books.connection());
  if (!products) return tl::unexpected(error_text(products.error()));
  std::map<kernel::ids::ProductId, const hub::catalogue::ProductRecord*> by_id;
  for (const auto& product : *products) by_id.emplace(product.id, &product);
  std::vector<dto::SaleDetailLineDto> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    dto::SaleDetailLineDto row;
    row.line = item.line;
    row.product = item.product.to_string();
    if (auto found = by_id.find(item.product); found != by_id.end()) {
      row.name_fr = found->second->name_fr;
      row.name_ar = found->second->name_ar;
    }
    row.qty = kernel::Qty{item.qty_milli}.to_string();
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace desktop
