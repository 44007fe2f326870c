/*
 * Turns stored sales into rows ready for the screen, with days, amounts and quantities as text and
 * ids matched to names. The calls that take a session check it before touching the books, and a
 * failed read ends the whole call with its error, so no partly filled list comes back. The list of
 * sales joins the period's documents with customer names and each customer's account position to
 * settle what is still due. The detail of one sale and the best sellers both reduce their rows to
 * the same small items and share one last step that adds product names.
 */
#include "desktop/commands/history.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/cheques.hpp"
#include "desktop/commands/goods.hpp"
#include "hub/catalogue.hpp"
#include "hub/history.hpp"
#include "hub/reports.hpp"

namespace desktop {

Period period_of(std::int32_t days, std::int64_t now_secs) {
  // Both ends count, hence the + 1 below: 7 days with today at number 100 run from 94 to 100, and
  // 0 or 1 gives today alone.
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
  // With 501 rows read the list is cut to 500 and flagged; exactly 500 is complete. The cut comes
  // before the views below are taken, so they point only at rows that stay.
  out.truncated = rows->size() > kHistoryRows;
  if (out.truncated) rows->resize(kHistoryRows);
  // Each customer's position is read once, however many of its sales show,
  // from its oldest sale shown (its last in the list) on, and looked up by
  // document.
  std::map<std::string, std::string_view, std::less<>> oldest;
  // Rows come newest first, so each later row of a customer overwrites the earlier one and the
  // oldest id shown remains. The views borrow the ids held in rows, which must not change from
  // here on.
  for (const auto& row : *rows) {
    if (row.customer) oldest.insert_or_assign(*row.customer, std::string_view(row.id));
  }
  struct Position {
    std::vector<hub::history::PositionLine> lines;
    std::unordered_map<std::string_view, const hub::history::PositionLine*> by_id;  // the first line of an id
  };
  // Lives for the whole loop, so a customer's second sale finds the lines already read.
  std::map<std::string, Position, std::less<>> positions;
  for (const auto& row : *rows) {
    dto::DocumentRowDto item;
    item.document = row.id;
    item.number = row.number;
    item.date = day_text(row.day);
    item.total = amount_text(row.total_minor, *currency);
    item.credited = amount_text(row.credited, *currency);
    item.methods = row.methods;
    // Stands unless an amount still owed is found below.
    item.status = "paid";
    std::int64_t due = 0;
    if (row.customer) {
      auto known = positions.find(*row.customer);
      if (known == positions.end()) {
        auto lines = hub::history::customer_position_since(books, *row.customer, oldest.at(*row.customer));
        if (!lines) return tl::unexpected(error_text(lines.error()));
        // The lines move into the map first and are indexed there, because by_id holds views and
        // pointers into them. Map nodes stay put when other customers are added, but changing a
        // stored lines vector would leave the index dangling.
        known = positions.emplace(*row.customer, Position{std::move(*lines), {}}).first;
        for (const auto& line : known->second.lines) known->second.by_id.emplace(line.id, &line);
      }
      const auto found = known->second.by_id.find(row.id);
      // A sale with no line in the account, or one whose charge equals what was paid, stays "paid"
      // with 0 due.
      if (found != known->second.by_id.end() && found->second->charged != found->second->paid) {
        const auto& charge = *found->second;
        // A sale is partial when some of its charge was paid or only part of it went on account.
        // For a total of 1000: charged 1000 with 300 paid is partial with 700 due, charged 600
        // with 0 paid is partial with 600 due, and charged 1000 with 0 paid is unpaid.
        if (charge.paid > 0 || charge.charged < row.total_minor) {
          item.status = "partial";
          due = charge.charged - charge.paid;
        } else {
          item.status = "unpaid";
          due = charge.charged;
        }
      }
      auto name = names->find(*row.customer);
      // A customer without a known name is shown by id.
      item.customer = name != names->end() ? name->second : *row.customer;
    } else if (std::find(row.methods.begin(), row.methods.end(), "cheque") != row.methods.end()) {
      // A walk-in's cheque that came back is owed by no account: the sale
      // stays owed as a customer's would, with nothing to pay it from.
      auto back = hub::history::query_cheques_back(books.connection(), row.id);
      if (!back) return tl::unexpected(error_text(back.error()));
      if (const std::int64_t owed = *back; owed > 0) {
        // With a total of 1000, 400 owed is partial and 1000 is unpaid.
        item.status = owed < row.total_minor ? "partial" : "unpaid";
        due = owed;
      }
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
  // The rows' own products, however large the catalogue.
  LineProducts products(books.connection());
  std::vector<dto::SaleDetailLineDto> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    dto::SaleDetailLineDto row;
    row.line = item.line;
    row.product = item.product.to_string();
    // Products are cached per call, so several lines of one product cost a single read. A missing
    // product is a null result and keeps its row, unlike a failed read.
    auto found = products.by_bytes(item.product.bytes());
    if (!found) return tl::unexpected(error_text(found.error()));
    if (*found != nullptr) {
      row.name_fr = (*found)->name_fr;
      row.name_ar = (*found)->name_ar;
    }
    row.qty = kernel::Qty{item.qty_milli}.to_string();
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace desktop
