#include "hub/sale_catalogue.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/inventory/packaging.hpp"
#include "domain/pricing/price_list.hpp"
#include "domain/pricing/quote.hpp"
#include "hub/catalogue.hpp"
#include "hub/prices.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"

namespace hub {
namespace {

HubError pricing_error() { return HubError(HubErrorKind::Pricing); }

// What the sale needs of one of its products.
struct Goods {
  std::optional<inventory::Packaging> packaging;  // none: the stored levels do not make one
  std::string vat;
  std::vector<pricing::PriceEntry> prices;  // one per level with breaks; read only to price again
};

// The sale's products, each read once by its key; none for a product the
// catalogue does not hold.
class SaleGoods {
 public:
  SaleGoods(Connection& conn, const kernel::money::Currency& currency, bool with_prices)
      : conn_(conn), currency_(currency), with_prices_(with_prices) {}

  HubResult<const Goods*> of(const kernel::ids::ProductId& product) {
    if (auto found = read_.find(product.bytes()); found != read_.end()) return found->second ? &*found->second : nullptr;
    auto record = catalogue::read_product(conn_, product);
    if (!record) return tl::unexpected(std::move(record.error()));
    std::optional<Goods>& slot = read_[product.bytes()];
    if (!*record) return nullptr;
    Goods goods;
    goods.vat = std::move((*record)->vat);
    if (auto packaging = inventory::Packaging::make((*record)->levels, (*record)->decimal)) {
      goods.packaging = std::move(*packaging);
    }
    if (with_prices_) {
      auto rows = catalogue::product_price_rows(conn_, product.to_string(), currency_);
      if (!rows) return tl::unexpected(std::move(rows.error()));
      // Rows by level, then minimum: one entry per level.
      for (std::size_t r = 0; r < rows->rows.size(); ++r) {
        const auto& row = rows->rows[r];
        const pricing::PriceBreak price{kernel::Qty{row.min_milli}, kernel::money::Money{row.unit_minor, currency_}};
        if (r == 0 || row.level != rows->rows[r - 1].level) {
          goods.prices.push_back(pricing::PriceEntry{product, rows->levels[row.level], {}});
        }
        goods.prices.back().breaks.push_back(price);
      }
    }
    slot = std::move(goods);
    return &*slot;
  }

 private:
  Connection& conn_;
  kernel::money::Currency currency_;
  bool with_prices_;
  std::map<IdBytes, std::optional<Goods>> read_;
};

// The base quantity of `count` at `level` of `goods`; none when the level
// does not take that count.
std::optional<std::int64_t> base_of(const Goods& goods, const std::string& level, kernel::Qty count) {
  if (!goods.packaging || count.milli <= 0) return std::nullopt;
  auto base = goods.packaging->to_base(level, count);
  if (!base) return std::nullopt;
  return base->milli;
}

// The unit the books' list gives the line, or none: the break the counter
// picks for the same count.
std::optional<kernel::money::Money> list_unit(const Goods& goods, const counter_sale::PricedLine& line) {
  static const auto kList = *kernel::ids::PriceListId::parse("00000000-0000-7000-8000-000000000000");
  for (const auto& entry : goods.prices) {
    if (entry.level != line.level) continue;
    const pricing::PriceList one{{entry}, kList, 1, line.unit.currency};
    auto resolved = one.resolve(line.product, line.level, line.count);
    if (!resolved) return std::nullopt;
    return resolved->unit;
  }
  return std::nullopt;
}

}  // namespace

HubResult<void> check_sale_catalogue(Connection& conn, const SaleRecord& sale, const pricing::CountryPack* pack) {
  if (!sale.pricing) return {};
  const SalePricing& p = *sale.pricing;
  SaleGoods goods(conn, sale.total.currency, pack != nullptr);

  // What leaves the shelves, by product, from the priced and free lines.
  std::map<IdBytes, std::int64_t> leaving;
  const auto take = [&](const kernel::ids::ProductId& product, const std::string& level,
                        kernel::Qty count) -> HubResult<const Goods*> {
    auto found = goods.of(product);
    if (!found) return found;
    if (!*found) return tl::unexpected(pricing_error());
    const auto base = base_of(**found, level, count);
    if (!base) return tl::unexpected(pricing_error());
    std::int64_t& sum = leaving[product.bytes()];
    if (__builtin_add_overflow(sum, *base, &sum)) return tl::unexpected(HubError(HubErrorKind::Overflow));
    return found;
  };
  std::vector<const Goods*> priced_goods;
  priced_goods.reserve(p.priced.size());
  for (const auto& line : p.priced) {
    auto found = take(line.product, line.level, line.count);
    if (!found) return tl::unexpected(std::move(found.error()));
    priced_goods.push_back(*found);
  }
  for (const auto& line : p.free) {
    if (auto found = take(line.product, line.level, line.count); !found) return tl::unexpected(std::move(found.error()));
  }
  // One stock line per product, carrying exactly what its lines take.
  if (sale.lines.size() != leaving.size()) return tl::unexpected(pricing_error());
  for (const auto& line : sale.lines) {
    auto found = leaving.find(line.product);
    if (found == leaving.end() || found->second != line.qty_milli) return tl::unexpected(pricing_error());
    found->second = -1;  // a second line of the product matches nothing
  }

  if (!pack) return {};
  if (!(pack->currency == sale.total.currency)) return tl::unexpected(pricing_error());
  std::vector<pricing::LineInput> inputs;
  inputs.reserve(p.priced.size());
  for (std::size_t i = 0; i < p.priced.size(); ++i) {
    const auto& line = p.priced[i];
    const Goods& product = *priced_goods[i];
    if (line.vat != product.vat) return tl::unexpected(pricing_error());
    const auto unit = list_unit(product, line);
    if (!unit || !(*unit == line.unit)) return tl::unexpected(pricing_error());
    inputs.push_back(pricing::LineInput{line.product, line.level, product.vat, pricing::Discount::none(), line.count,
                                        *unit});
  }
  const auto quoted = pricing::quote(*pack, inputs);
  if (!quoted) return tl::unexpected(pricing_error());
  for (std::size_t i = 0; i < p.priced.size(); ++i) {
    if (!(quoted->lines[i].net == p.priced[i].net)) return tl::unexpected(pricing_error());
  }
  if (quoted->rates.size() != p.taxes.size()) return tl::unexpected(pricing_error());
  for (const auto& rate : quoted->rates) {
    bool found = false;
    for (const auto& tax : p.taxes) {
      if (tax.code != rate.code) continue;
      found = tax.bps == rate.bps && tax.base == rate.base && tax.tax == rate.tax;
      break;
    }
    if (!found) return tl::unexpected(pricing_error());
  }
  if (!(quoted->total == sale.total)) return tl::unexpected(pricing_error());
  return {};
}

HubResult<void> check_sale_stock(Store& store, const SaleRecord& sale, inventory::Policy policy) {
  const std::string warehouse = id_text(sale.warehouse);
  OnHandReader stock(store);
  std::map<IdBytes, std::int64_t> committed;  // what earlier lines take of each product
  std::string held;
  for (const auto& line : sale.lines) {
    const std::string product = id_text(line.product);
    auto on_hand = stock.in(product, warehouse);
    if (!on_hand) return tl::unexpected(std::move(on_hand.error()));
    std::int64_t& before = committed[line.product];
    auto out = inventory::check_outgoing(policy, kernel::Qty{*on_hand}, kernel::Qty{before}, kernel::Qty{line.qty_milli},
                                         false);
    if (!out) return tl::unexpected(HubError(HubErrorKind::Quantity));
    if (__builtin_add_overflow(before, line.qty_milli, &before)) return tl::unexpected(HubError(HubErrorKind::Overflow));
    if (out->verdict == inventory::Verdict::proceed) continue;
    const std::string entry = product + "=" + qty_text(kernel::Qty{*on_hand});
    // A product on two lines is named once.
    if (held.find(product) != std::string::npos) continue;
    if (!held.empty()) held += ';';
    held += entry;
  }
  if (!held.empty()) return tl::unexpected(HubError::not_enough(std::move(held)));
  return {};
}

}  // namespace hub
