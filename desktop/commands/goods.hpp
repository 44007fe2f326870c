#pragma once
// Goods that move without being sold: supplier invoices received into stock,
// warehouses and transfers between them, the stock views, van loading sheets
// and van counts, lots with their expiry. Each body takes the open books (the
// caller holds their lock) and plain values; refusals are short codes.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "records/stock_answers.hpp"
#include "records/stock_forms.hpp"
#include "hub/catalogue.hpp"
#include "hub/store.hpp"

namespace desktop {

// The products a form's or a document's lines name, each read from the
// books the first time a line names it: a purchase, a transfer, a count, a
// sale's reprint or detail reads its few lines' products, however large the
// catalogue, under the books' lock. Pointers stay valid while the reader
// lives.
class LineProducts {
 public:
  explicit LineProducts(hub::Connection& conn) : conn_(conn) {}
  LineProducts(const LineProducts&) = delete;
  LineProducts& operator=(const LineProducts&) = delete;

  // The product of these id bytes; null when the catalogue has none. A
  // failed read is its error.
  hub::HubResult<const hub::catalogue::ProductRecord*> by_bytes(const IdBytes& id);
  // The product whose id text is exactly `text` (lower case); null otherwise.
  hub::HubResult<const hub::catalogue::ProductRecord*> by_text(std::string_view text);

 private:
  hub::Connection& conn_;
  std::deque<hub::catalogue::ProductRecord> read_;                                     // the products found
  std::vector<std::pair<IdBytes, const hub::catalogue::ProductRecord*>> asked_;  // null: none
};

// hub_post_purchase: the supplier's invoice into the counter warehouse.
tl::expected<dto::PostedDto, std::string> post_purchase(hub::Store& books, const HubConfig& settings,
                                                        const std::optional<Session>& session,
                                                        const dto::PurchaseFormDto& form, std::int64_t now_secs);
std::string purchase_error(const hub::HubError& error);

// hub_warehouses: every warehouse, the counter's marked.
tl::expected<std::vector<dto::CounterWarehouseDto>, std::string> warehouses(hub::Store& books, const HubConfig& settings,
                                                                           const std::optional<Session>& session);
// hub_save_warehouse: an empty form id creates one under `new_id`. The
// counter's own warehouse is never retired ("counter"): its purchases and
// sales would go on in a warehouse nothing else may move from.
tl::expected<void, std::string> save_warehouse(hub::Store& books, const HubConfig& settings,
                                               const std::optional<Session>& session, const dto::WarehouseDto& form,
                                               const std::string& new_id, std::int64_t now_ms);
// hub_transfer: true when the same transfer was already recorded.
tl::expected<bool, std::string> transfer(hub::Store& books, const std::optional<Session>& session,
                                         const dto::TransferDto& form, std::int64_t now_secs);
// hub_warehouse_stock: every product with its quantity per warehouse.
tl::expected<std::vector<dto::WarehouseStockDto>, std::string> warehouse_stock(hub::Store& books,
                                                                              const std::optional<Session>& session);
// hub_stock: the valuation; the handler has checked the session and role.
tl::expected<dto::StockDto, std::string> stock(hub::Store& books, const HubConfig& settings);
// hub_counter_vans: the active vans the counter can sell from.
tl::expected<std::vector<dto::CounterWarehouseDto>, std::string> counter_vans(hub::Store& books,
                                                                             const std::optional<Session>& session);
std::string warehouse_error(const hub::HubError& error);

// hub_van_sheet: what the van should hold.
tl::expected<std::vector<dto::VanSheetLineDto>, std::string> van_sheet(hub::Store& books,
                                                                      const std::optional<Session>& session,
                                                                      std::string_view van);
// hub_count_van: the van back from its round; differences become count movements.
tl::expected<std::vector<dto::VanCountResultDto>, std::string> count_van(hub::Store& books,
                                                                        const std::optional<Session>& session,
                                                                        const dto::VanCountDto& form,
                                                                        std::int64_t now_secs);

// hub_record_lots: replaces the lots of a receipt movement.
tl::expected<void, std::string> record_lots(hub::Store& books, const std::optional<Session>& session,
                                            std::string_view movement, const std::vector<dto::LotDto>& lots,
                                            std::int64_t now_ms);
// hub_product_lots: what each lot still holds and the ten latest receipts.
tl::expected<dto::ProductLotsDto, std::string> product_lots(hub::Store& books, const std::optional<Session>& session,
                                                            std::string_view product);
// hub_expiring_lots: lots out of date or expiring within `days` of today.
tl::expected<std::vector<dto::ExpiringLotDto>, std::string> expiring_lots(hub::Store& books,
                                                                         const std::optional<Session>& session,
                                                                         std::int32_t days, std::int64_t now_secs);

// A lot line (code, expiry day, thousandths) as the lot views show it.
dto::LotBalanceDto lot_balance_dto(const std::optional<std::string>& code, std::optional<std::int32_t> expiry,
                                   std::int64_t qty_milli);

}  // namespace desktop
