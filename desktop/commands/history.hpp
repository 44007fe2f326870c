#pragma once
// The sales history screen: the sales of the last days with what is still
// owed on each, the lines of one sale, and the best sellers of a period.
// Owner or manager.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/hub_config.hpp"
#include "records/sale_answers.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/store.hpp"

namespace desktop {

// The last `days` business days up to today included: below 2 counts as 1,
// above 366 as 366.
struct Period {
  kernel::day::Day from;
  kernel::day::Day to;
};
Period period_of(std::int32_t days, std::int64_t now_secs);

// Most rows of the history; one more is asked only to know it was cut.
inline constexpr std::uint32_t kHistoryRows = 500;

// The period's sales, newest first, each "paid", "partial" or "unpaid" with
// what is still due on its account part (of a walk-in sale, its cheques that
// came back).
tl::expected<dto::DocumentListDto, std::string> sales(hub::Store& books, const HubConfig& config,
                                                      const std::optional<Session>& session, std::int32_t days,
                                                      std::int64_t now_secs);

// What the sale took out of stock, in line order; empty for an unknown id.
tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> sale_detail(hub::Store& books,
                                                                           const std::optional<Session>& session,
                                                                           std::string_view document);

// The ten products sold most over the period, net of returns, with line 0.
tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> top_sellers(hub::Store& books,
                                                                           const std::optional<Session>& session,
                                                                           std::int32_t days, std::int64_t now_secs);

struct DetailItem {
  kernel::ids::ProductId product;
  std::uint32_t line = 0;
  std::int64_t qty_milli = 0;  // base thousandths
};

// The rows with the catalogue's names (empty for a product no longer in it).
tl::expected<std::vector<dto::SaleDetailLineDto>, std::string> detail_rows(hub::Store& books,
                                                                           const std::vector<DetailItem>& items);

}  // namespace desktop
