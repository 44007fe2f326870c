#include "desktop/commands/counter.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <utility>
#include <vector>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/commands/payment_method.hpp"
#include "desktop/commands/tax_pack.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/receivables/credit.hpp"
#include "hub/catalogue.hpp"
#include "hub/general.hpp"
#include "hub/partners.hpp"
#include "hub/prices.hpp"
#include "hub/product_table.hpp"
#include "hub/promotions.hpp"
#include "hub/receipts.hpp"
#include "hub/receivables.hpp"
#include "hub/sale_posting.hpp"
#include "hub/stock.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

using kernel::Qty;
using kernel::money::Currency;
using kernel::money::Money;
using nlohmann::json;

constexpr std::int64_t kClockAheadSecs = 300;
constexpr std::int64_t kClockBehindSecs = 604800;

std::string qty_text(std::int64_t milli) { return Qty{milli}.to_string(); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// The checkout's amounts are read as they stand (a blank around one refuses
// it), and none may pass the books' ceiling.
std::optional<Money> money_of(std::string_view text, const Currency& currency) {
  auto m = Money::parse(text, currency);
  if (!m || !within_ceiling(*m)) return std::nullopt;
  return *m;
}

bool in_pack(std::string_view code, std::uint32_t bps) {
  for (const PackRate& rate : kPackRates) {
    if (rate.code == code) return rate.bps == bps;
  }
  return false;
}

json pack_json(const kernel::money::Currency& currency) {
  const pricing::CountryPack pack = counter_pack(currency);
  json vat = json::array();
  for (const auto& rate : pack.vat) vat.push_back(json{{"code", rate.code}, {"bps", rate.bps}});
  return json{{"country", pack.country},
              {"version", pack.version},
              {"currency", {{"code", std::string(currency.code())}, {"exponent", currency.exponent()}}},
              {"vat", std::move(vat)},
              {"tax_basis", pricing::to_word(pack.tax_basis)},
              {"tax_rounding", kernel::money::to_word(pack.tax_rounding)},
              {"line_rounding", kernel::money::to_word(pack.line_rounding)}};
}

// The warehouse the snapshot counts stock in.
tl::expected<IdBytes, std::string> snapshot_warehouse(hub::Store& books, const HubConfig& settings,
                                                      const std::optional<std::string>& van) {
  using hub::warehouses::WarehouseId;
  if (!van) {
    auto counter = WarehouseId::parse(settings.warehouse);
    if (!counter) return tl::unexpected(std::string("warehouse"));
    return counter->bytes();
  }
  auto id = WarehouseId::parse(*van);
  if (!id) return tl::unexpected(std::string("unknown"));
  auto rows = hub::warehouses::list(books.connection());
  if (!rows) return tl::unexpected(error_text(rows.error()));
  for (const auto& row : *rows) {
    if (row.id == *id && row.active && row.is_van) return id->bytes();
  }
  return tl::unexpected(std::string("unknown"));
}

// What `w` wrote, as an answer's text.
dto::JsonAnswer answer_of(dto::JsonWriter& w) {
  dto::JsonAnswer out;
  out.failed = w.failed();
  out.text = w.take();
  return out;
}

// About what a product with two levels and two barcodes takes in the
// snapshot's products.
constexpr std::size_t kProductBytes = 256;

// The products with their barcodes and packaging, in catalogue order. The
// table's texts were checked as UTF-8 when read; the keys and numbers are
// the program's own ASCII.
void write_products(dto::JsonWriter& w, const hub::catalogue::ProductTable& products) {
  const auto text = [&](std::string_view key, std::string_view value) {
    w.checked_key(key);
    w.checked_string(value);
  };
  w.begin_array();
  for (std::size_t i = 0; i < products.size(); ++i) {
    const auto& p = products[i];
    w.begin_object();
    w.checked_key("barcodes");
    w.begin_array();
    for (const auto& b : products.barcodes_of(i)) {
      w.begin_array();
      w.checked_string(products.text(b.code));
      w.checked_string(products.text(b.level));
      w.end_array();
    }
    w.end_array();
    text("id", products.id_text(i));
    w.checked_key("packaging");
    w.begin_object();
    w.checked_key("decimal");
    w.boolean(p.decimal);
    w.checked_key("levels");
    w.begin_array();
    for (const auto& level : products.levels_of(i)) {
      w.begin_object();
      text("code", products.text(level.code));
      text("per", kernel::Qty{level.per_milli}.to_string());
      w.end_object();
    }
    w.end_array();
    w.end_object();
    text("vat", products.text(p.vat));
    w.end_object();
  }
  w.end_array();
}

// The names by product id, ids in ascending byte order (the first of equal
// ids kept), written straight into text.
dto::JsonAnswer names_text(const hub::catalogue::ProductTable& products) {
  std::vector<std::uint32_t> order(products.size());
  std::size_t bytes = 2;
  for (std::size_t i = 0; i < products.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
    bytes += products[i].id_text.size + products[i].name_fr.size + products[i].name_ar.size + 12;
  }
  const auto by_id = [&](std::size_t a, std::size_t b) { return products.id_text(a) < products.id_text(b); };
  // Ids start with their time, so they mostly come sorted already.
  if (!std::is_sorted(order.begin(), order.end(), by_id)) std::stable_sort(order.begin(), order.end(), by_id);
  dto::JsonWriter w;
  w.reserve(bytes);
  w.begin_object();
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k > 0 && products.id_text(order[k - 1]) == products.id_text(i)) continue;
    w.checked_key(products.id_text(i));
    w.begin_array();
    w.checked_string(products.text(products[i].name_fr));
    w.checked_string(products.text(products[i].name_ar));
    w.end_array();
  }
  w.end_object();
  return answer_of(w);
}

}  // namespace

namespace {

// What the snapshot's writing leaves: the snapshot object's text, or with
// `whole` the whole answer of hub_snapshot around it.
struct SnapshotWritten {
  dto::JsonAnswer text;
  dto::JsonAnswer names;  // empty with `whole`: they are in the text
  std::uint32_t version = 0;
  std::string warehouse;  // the warehouse whose stock the snapshot holds
};

tl::expected<SnapshotWritten, std::string> write_snapshot(hub::Store& books, const HubConfig& settings,
                                                          const std::optional<std::string>& van, std::int64_t now_secs,
                                                          bool whole) {
  if (!settings.demo) return tl::unexpected(std::string("pack"));
  auto currency = Currency::make(settings.currency, settings.exponent);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto warehouse = snapshot_warehouse(books, settings, van);
  if (!warehouse) return tl::unexpected(warehouse.error());
  auto list_id = kernel::ids::PriceListId::parse(kCounterPriceList);
  if (!list_id) return tl::unexpected(std::string("id"));
  // The products are read first so that the names are written on another
  // thread while the prices are read; a failed read of the prices is still
  // the answer before one of the products.
  auto products = hub::catalogue::product_table(books.connection());
  if (!products) {
    auto prices = hub::catalogue::price_list(books.connection(), *list_id, *currency);
    if (!prices) return tl::unexpected(error_text(prices.error()));
    return tl::unexpected(error_text(products.error()));
  }
  const auto& table = *products;
  std::future<dto::JsonAnswer> names_written = std::async(std::launch::async, [&table] { return names_text(table); });
  // By product, then level code, then minimum: written out in that order.
  auto prices = hub::catalogue::price_rows(books.connection(), table, *currency);
  if (!prices) return tl::unexpected(error_text(prices.error()));
  std::vector<std::int64_t> on_hand;
  on_hand.reserve(table.size());
  {
    hub::OnHandReader stock(books);
    const std::string warehouse_text = id_text(*warehouse);
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto qty = stock.in(table.id_text(i), warehouse_text);
      if (!qty) return tl::unexpected(error_text(qty.error()));
      on_hand.push_back(*qty);
    }
  }
  auto rules = hub::promotions::active_on(books, local_day(now_secs).number);
  if (!rules) return tl::unexpected(error_text(rules.error()));

  // Written straight into text, members in ascending key order as a tree
  // would write them; a catalogue of 100,000 products is never a tree.
  dto::JsonWriter w;
  // Room for all of it at once, so the text is never copied as it grows:
  // the parts already written, and about what the rest takes per row.
  const auto& rows = prices->rows;
  const auto same_entry = [&](std::size_t r) {
    return r > 0 && rows[r].product == rows[r - 1].product && rows[r].level == rows[r - 1].level;
  };
  std::size_t entries = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) entries += same_entry(r) ? 0 : 1;
  std::size_t name_bytes = 0;
  if (whole) {
    for (std::size_t i = 0; i < table.size(); ++i) name_bytes += table[i].name_fr.size + table[i].name_ar.size + 56;
  }
  w.reserve(4096 + table.size() * (64 + kProductBytes) + name_bytes + entries * 96 + rows.size() * 64 +
            rules->size() * 192);
  // Every text here was checked as UTF-8 when read from the books, or is
  // the program's own ASCII.
  const auto text = [&](std::string_view key, std::string_view value) {
    w.checked_key(key);
    w.checked_string(value);
  };
  if (whole) {
    w.begin_object();
    w.key("snapshot");
  }
  w.begin_object();
  w.key("free");
  w.begin_array();
  for (const auto& rule : *rules) {
    w.begin_object();
    text("buy", qty_text(rule.buy_milli));
    text("free", qty_text(rule.free_milli));
    text("level", rule.level);
    text("product", rule.product.to_string());
    w.end_object();
  }
  w.end_array();
  w.key("on_hand");
  w.begin_array();
  for (std::size_t i = 0; i < table.size(); ++i) {
    w.begin_array();
    w.checked_string(table.id_text(i));
    w.checked_string(qty_text(on_hand[i]));
    w.end_array();
  }
  w.end_array();
  w.key("pack");
  w.json(pack_json(*currency));
  text("policy", inventory::to_word(kCounterStockPolicy));
  w.key("prices");
  w.begin_object();
  w.key("entries");
  w.begin_array();
  // One entry per product level, its breaks the rows that follow it.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!same_entry(r)) {
      w.begin_object();
      w.checked_key("breaks");
      w.begin_array();
    }
    w.begin_object();
    text("min", kernel::Qty{rows[r].min_milli}.to_string());
    text("unit", Money{rows[r].unit_minor, *currency}.to_decimal_string());
    w.end_object();
    if (r + 1 == rows.size() || !same_entry(r + 1)) {
      w.end_array();
      text("level", prices->levels[rows[r].level]);
      text("product", table.id_text(rows[r].product));
      w.end_object();
    }
  }
  w.end_array();
  text("id", kCounterPriceList);
  w.key("version");
  w.integer(static_cast<std::uint64_t>(prices->version));
  w.end_object();
  // Written: their room goes back before the products take more.
  prices->rows = {};
  on_hand = {};
  w.key("products");
  write_products(w, table);
  w.end_object();
  auto names = names_written.get();
  SnapshotWritten out;
  out.version = prices->version;
  out.warehouse = id_text(*warehouse);
  if (whole) {
    // The members of VanSnapshotDto after `snapshot`, as its writer puts them.
    w.key("names");
    w.raw(*names.text, names.failed);
    w.key("version");
    w.integer(static_cast<std::uint64_t>(out.version));
    w.key("demo");
    w.boolean(true);
    w.key("warehouse");
    w.checked_string(out.warehouse);
    w.end_object();
  } else {
    out.names = std::move(names);
  }
  out.text = answer_of(w);
  return out;
}

}  // namespace

tl::expected<dto::VanSnapshotDto, std::string> van_snapshot(hub::Store& books, const HubConfig& settings,
                                                            const std::optional<std::string>& van,
                                                            std::int64_t now_secs) {
  auto written = write_snapshot(books, settings, van, now_secs, false);
  if (!written) return tl::unexpected(std::move(written.error()));
  dto::VanSnapshotDto out;
  out.snapshot = std::move(written->text);
  out.names = std::move(written->names);
  out.version = written->version;
  out.demo = true;
  out.warehouse = std::move(written->warehouse);
  return out;
}

tl::expected<std::string, std::string> van_snapshot_text(hub::Store& books, const HubConfig& settings,
                                                         const std::optional<std::string>& van, std::int64_t now_secs) {
  auto written = write_snapshot(books, settings, van, now_secs, true);
  if (!written) return tl::unexpected(std::move(written.error()));
  // As the record's writer words a text that is not UTF-8.
  if (written->text.failed) return tl::unexpected(std::string("JSON error: text is not valid UTF-8"));
  return std::move(*written->text.text);
}

namespace {

tl::expected<kernel::ids::ProductId, std::string> product_id(std::string_view text) {
  auto bytes = parse_id(text);
  if (!bytes) return tl::unexpected(bytes.error());
  auto id = kernel::ids::ProductId::from_bytes(*bytes);
  if (!id) return tl::unexpected("id " + std::string(text));
  return *id;
}

std::optional<hub::SalePayment> payment_of(const dto::PaymentDto& dto, const Currency& currency) {
  return std::visit(
      [&](const auto& p) -> std::optional<hub::SalePayment> {
        using P = std::decay_t<decltype(p)>;
        using Kind = MethodParts::Kind;
        auto amount = money_of(p.amount, currency);
        if (!amount) return std::nullopt;
        MethodParts parts;
        if constexpr (std::is_same_v<P, dto::CashPayment>) {
          parts.kind = Kind::cash;
        } else if constexpr (std::is_same_v<P, dto::ChequePayment>) {
          const auto [year, month, day] = p.due;
          parts = {Kind::cheque, p.number, p.bank,
                   year < 1 ? std::nullopt : kernel::day::Day::from_ymd(static_cast<std::uint32_t>(year), month, day),
                   {}};
        } else if constexpr (std::is_same_v<P, dto::TransferPayment>) {
          parts = {Kind::transfer, p.reference, {}, {}, {}};
        } else if constexpr (std::is_same_v<P, dto::CardPayment>) {
          parts = {Kind::card, p.reference, {}, {}, p.network};
        } else {
          parts.kind = Kind::on_account;
        }
        auto method = method_of<hub::SalePaymentMethod>(std::move(parts));
        if (!method) return std::nullopt;
        return hub::SalePayment{*amount, std::move(*method)};
      },
      dto.value);
}

// The checkout's priced detail: free lines, priced lines, then taxes.
tl::expected<hub::SalePricing, std::string> pricing_of(const dto::CheckoutDto& checkout, const Currency& currency) {
  const auto refuse = [] { return tl::unexpected(std::string("pricing")); };
  hub::SalePricing pricing;
  pricing.free.reserve(checkout.free.size());
  pricing.priced.reserve(checkout.priced.size());
  pricing.taxes.reserve(checkout.taxes.size());
  for (const auto& f : checkout.free) {
    auto product = product_id(f.product);
    if (!product) return tl::unexpected(product.error());
    auto count = Qty::parse(f.count);
    if (!count || !within_ceiling(*count)) return refuse();
    pricing.free.push_back(counter_sale::FreeLine{*product, f.level, *count});
  }
  for (const auto& p : checkout.priced) {
    auto product = product_id(p.product);
    if (!product) return tl::unexpected(product.error());
    auto count = Qty::parse(p.count);
    auto unit = money_of(p.unit, currency);
    auto net = money_of(p.net, currency);
    if (!count || !within_ceiling(*count) || !unit || !net || !line_within_ceiling(*count, *unit)) return refuse();
    pricing.priced.push_back(counter_sale::PricedLine{*product, p.level, *count, *unit, *net, p.vat});
  }
  for (const auto& t : checkout.taxes) {
    auto base = money_of(t.base, currency);
    auto tax = money_of(t.tax, currency);
    if (!base || !tax) return refuse();
    // A tax line stands only for a rate of the pack, at the pack's rate.
    if (!in_pack(t.code, t.bps)) return refuse();
    pricing.taxes.push_back(pricing::RateTotal{t.code, t.bps, *base, *tax});
  }
  return pricing;
}

// Whether the command was posted before, as its receipt says: read from the
// books the first time a check asks, then known.
class PostedBefore {
 public:
  PostedBefore(hub::Store& books, const IdBytes& command) : books_(books), command_(command) {}
  tl::expected<bool, std::string> operator()() {
    if (!known_) {
      auto receipt = hub::receipt_number_of_command(books_, command_);
      if (!receipt) return tl::unexpected(error_text(receipt.error()));
      known_ = receipt->has_value();
    }
    return *known_;
  }

 private:
  hub::Store& books_;
  IdBytes command_;
  std::optional<bool> known_;
};

// `over_limit` (when given) is set for a van order's sale that passes past the limit.
tl::expected<void, std::string> credit_limit_check(hub::Store& books, const hub::SaleRecord& sale,
                                                   PostedBefore& posted_before,
                                                   const std::optional<std::string>& van_order = std::nullopt,
                                                   bool* over_limit = nullptr);

// The warehouse the sale leaves from: the one the checkout names, else the
// counter's own. A sale posted before is sent again with what it was posted
// with: its own warehouse, whatever the counter's setting has become since,
// so that its receipt answers it.
tl::expected<IdBytes, std::string> sale_leaves_from(hub::Store& books, const HubConfig& settings,
                                                    const dto::CheckoutDto& checkout, const IdBytes& document,
                                                    PostedBefore& posted_before) {
  if (checkout.warehouse) return parse_id(*checkout.warehouse);
  auto posted = posted_before();
  if (!posted) return tl::unexpected(posted.error());
  if (*posted) {
    auto left = hub::query_sale_warehouse(books.connection(), id_text(document));
    if (!left) return tl::unexpected(error_text(left.error()));
    if (*left) return parse_id(**left);
  }
  return parse_id(settings.warehouse);
}

}  // namespace

tl::expected<dto::SalePostedDto, std::string> validate_sale(hub::Store& books, const HubConfig& settings,
                                                            const SaleRequest& request) {
  const dto::CheckoutDto& checkout = request.checkout;
  if (!settings.demo) return tl::unexpected(std::string("pack"));
  // The checks before the posting ask once whether the command was posted;
  // the posting asks again under its write lock, which is what decides.
  std::optional<PostedBefore> posted_before;
  if (request.catalogue_version) {
    auto stored = hub::catalogue::version(books.connection());
    if (!stored) return tl::unexpected(error_text(stored.error()));
    if (*stored == std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(std::string("catalogue"));
    auto command = parse_id(request.command);
    if (!command) return tl::unexpected(command.error());
    posted_before.emplace(books, *command);
    auto posted = (*posted_before)();
    if (!posted) return tl::unexpected(posted.error());
    if (!*posted && *request.catalogue_version != *stored + 1) {
      return tl::unexpected(std::string("catalogue_changed"));
    }
  }
  const std::int64_t latest = saturating_add(request.now_secs, kClockAheadSecs);
  const std::int64_t earliest = saturating_add(request.now_secs, -kClockBehindSecs);
  // A command the books already hold is answered from its receipt whatever
  // the clock says now (set back after a fast start, or days ahead): its
  // moment is the books' own past, not a new sale's.
  if (request.at_secs > latest || request.at_secs < earliest) {
    auto command = parse_id(request.command);
    if (!command) return tl::unexpected(command.error());
    if (!posted_before) posted_before.emplace(books, *command);
    auto posted = (*posted_before)();
    if (!posted) return tl::unexpected(posted.error());
    if (!*posted) return tl::unexpected(std::string("clock"));
  }
  auto currency = Currency::make(settings.currency, settings.exponent);
  if (!currency) return tl::unexpected(std::string("config: currency"));
  if (checkout.currency != settings.currency) return tl::unexpected(std::string("currency"));
  auto command = parse_id(request.command);
  if (!command) return tl::unexpected(command.error());

  hub::SaleRecord sale{*command, derived_id_bytes(*command, 0), settings.site, local_day(request.at_secs), {},
                       Money{0, *currency}, std::nullopt, {}, {}, std::nullopt};
  sale.lines.reserve(checkout.lines.size());
  std::uint64_t n = 0;
  for (const auto& [product_text, qty_text_in] : checkout.lines) {
    ++n;
    auto product = parse_id(product_text);
    if (!product) return tl::unexpected(product.error());
    auto qty = Qty::parse(qty_text_in);
    if (!qty || !within_ceiling(*qty)) return tl::unexpected("qty " + qty_text_in);
    sale.lines.push_back(hub::SaleLineRecord{derived_id_bytes(*command, n), *product, qty->milli});
  }
  if (!posted_before) posted_before.emplace(books, sale.command);
  auto warehouse = sale_leaves_from(books, settings, checkout, sale.document, *posted_before);
  if (!warehouse) return tl::unexpected(warehouse.error());
  sale.warehouse = *warehouse;
  if (checkout.customer) {
    auto customer = parse_id(*checkout.customer);
    if (!customer) return tl::unexpected(customer.error());
    sale.customer = *customer;
  }
  for (const auto& p : checkout.payments) {
    auto payment = payment_of(p, *currency);
    if (!payment) return tl::unexpected(std::string("payment"));
    sale.payments.push_back(std::move(*payment));
  }
  auto total = money_of(checkout.total, *currency);
  if (!total) return tl::unexpected(std::string("total"));
  sale.total = *total;
  auto pricing = pricing_of(checkout, *currency);
  if (!pricing) return tl::unexpected(pricing.error());
  sale.pricing = std::move(*pricing);

  bool over_limit = false;
  if (auto credit = credit_limit_check(books, sale, *posted_before, request.van_order, &over_limit); !credit) {
    return tl::unexpected(credit.error());
  }
  auto scheme = numbering_scheme(settings);
  if (!scheme) return tl::unexpected(scheme.error());
  const pricing::CountryPack pack = counter_pack(*currency);
  hub::SaleChecks checks{&pack, kCounterStockPolicy};
  // A van order's goods left with the round: the sale records them.
  if (request.van_order) checks.stock.reset();
  auto posted = hub::post_sale(books, *scheme, sale, settings.drawer, checks);
  if (!posted) return tl::unexpected(sale_error(posted.error()));
  dto::SalePostedDto out{posted->number, posted->replayed, true, {}, over_limit, {}};
  // Read after the posting, under the same hold of the books: what any
  // posting so far, this one included, left of each product.
  hub::OnHandReader stock(books);
  const std::string warehouse_text = id_text(sale.warehouse);
  out.warehouse = warehouse_text;
  out.on_hand.reserve(checkout.lines.size());
  for (const auto& [product, qty] : checkout.lines) {
    auto held = stock.in(product, warehouse_text);
    if (!held) return tl::unexpected(error_text(held.error()));
    out.on_hand.emplace_back(product, qty_text(*held));
  }
  return out;
}

tl::expected<void, std::string> credit_limit_check(hub::Store& books, const hub::SaleRecord& sale) {
  PostedBefore posted_before(books, sale.command);
  return credit_limit_check(books, sale, posted_before);
}

namespace {

tl::expected<void, std::string> credit_limit_check(hub::Store& books, const hub::SaleRecord& sale,
                                                   PostedBefore& posted_before,
                                                   const std::optional<std::string>& van_order, bool* over_limit) {
  // Without a customer and with nothing on account the sale passes, posted
  // before or not: the receipt's read, a read transaction of its own, is
  // left to the posting.
  const bool on_account_paid = std::any_of(sale.payments.begin(), sale.payments.end(), [](const hub::SalePayment& p) {
    return std::holds_alternative<payment::OnAccount>(p.method);
  });
  if (!sale.customer && !on_account_paid) return {};
  auto posted = posted_before();
  if (!posted) return tl::unexpected(posted.error());
  if (*posted) return {};
  std::int64_t on_account = 0;
  for (const auto& p : sale.payments) {
    if (!std::holds_alternative<payment::OnAccount>(p.method)) continue;
    if (__builtin_add_overflow(on_account, p.amount.minor, &on_account)) {
      return tl::unexpected(std::string("payments"));
    }
  }
  if (!sale.customer) {
    if (on_account > 0) return tl::unexpected(std::string("customer"));
    return {};
  }
  auto partner = hub::partners::by_id(books, id_text(*sale.customer));
  if (!partner) return tl::unexpected(error_text(partner.error()));
  if (!*partner || (*partner)->kind != hub::partners::PartnerKind::customer || !(*partner)->active) {
    return tl::unexpected(std::string("customer"));
  }
  if (on_account <= 0) return {};
  auto customer = hub::partners::PartnerId::from_bytes(*sale.customer);
  if (!customer) return tl::unexpected(std::string("customer"));
  auto balance = hub::receivables::closing_balance(books, *customer);
  if (!balance) {
    if (balance.error().is(hub::HubErrorKind::MixedCurrency)) return tl::unexpected(std::string("currency"));
    return tl::unexpected(error_text(balance.error()));
  }
  const Currency currency = sale.total.currency;
  receivables::CreditTerms terms = std::visit(
      [](const auto& t) -> receivables::CreditTerms {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, hub::partners::Limit>) {
          return receivables::CreditTerms::limited(t.amount);
        } else if constexpr (std::is_same_v<T, hub::partners::Unlimited>) {
          return receivables::CreditTerms::unlimited();
        } else {
          return receivables::CreditTerms::cash_only();
        }
      },
      (*partner)->terms);
  auto check = receivables::check_credit(terms, Money{*balance, currency}, Money{on_account, currency}, false);
  // No manager approval on this path: over the limit is refused, but for a
  // van order's sale, which records goods the round already handed over.
  if (!check || check->needs_approval) {
    if (!van_order) return tl::unexpected(std::string("credit_limit"));
    if (over_limit) *over_limit = true;
  }
  return {};
}

}  // namespace

tl::expected<trade_docs::NumberingScheme, std::string> numbering_scheme(const HubConfig& settings) {
  const FormatConfig& format = settings.number_format;
  trade_docs::NumberingScheme scheme;
  for (const auto& [kind, prefix] : format.prefixes) {
    auto k = trade_docs::kind_from_text(kind);
    if (!k) return tl::unexpected("config: unknown document kind " + kind);
    scheme.prefixes.emplace_back(*k, prefix);
  }
  scheme.template_text = format.template_text;
  scheme.version = format.version;
  scheme.width = format.width;
  scheme.reset_yearly = format.reset_yearly;
  if (auto valid = scheme.validate(); !valid) {
    return tl::unexpected("config: number format " + trade_docs::debug_text(valid.error()));
  }
  return scheme;
}

std::string sale_error(const hub::HubError& error) {
  using K = hub::HubErrorKind;
  switch (error.kind()) {
    case K::Conflict: return "conflict";
    case K::Quantity:
    case K::Empty: return "empty";
    case K::Payments: return "payments";
    case K::CustomerRequired: return "customer_required";
    case K::MixedCurrency: return "currency";
    case K::NoCashSession: return "no_cash_session";
    case K::Pricing: return "pricing";
    case K::Warehouses:
      if (error.code() == static_cast<std::uint8_t>(hub::WarehousesError::NotEnough)) return "stock:" + error.message();
      return "van";
    case K::Promotions: return "free";
    default: return error_text(error);
  }
}

}  // namespace desktop
