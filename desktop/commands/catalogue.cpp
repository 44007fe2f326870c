/*
 * Builds the catalogue answers from the open books through one shared walk: the bulk reads come
 * first, then each product becomes a finished item and goes to a sink, which either collects a
 * record or writes text at once. The lookup of a single product uses the same item builder over a
 * table of one, so its fields match the listing's except for the stock on hand. The stock snapshot
 * extends the collected record with vans and customers, and the fingerprint is set last. Failures
 * come back as text, and the first one ends the work.
 */
#include "desktop/commands/catalogue.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/commands/common.hpp"
#include "desktop/commands/form_text.hpp"
#include "hub/catalogue.hpp"
#include "hub/partners.hpp"
#include "hub/prices.hpp"
#include "hub/product_table.hpp"
#include "hub/receivables.hpp"
#include "hub/returnables.hpp"
#include "hub/stock.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

using kernel::ids::ProductId;

// By the catalogue refusal's code.
constexpr std::array<const char*, 9> kCatalogueWords = {"packaging",    "name",   "vat",     "barcode", "barcodelevel",
                                                         "barcodetaken", "prices", "unknown", "locked"};

}  // namespace

// The code is used directly as an index, so the word table must keep the order of the refusal
// codes: 0 gives "packaging", 8 gives "locked", 9 and up give "failed". Only the code is looked
// at, not the error's kind, so the caller has to know already that this is a catalogue refusal.
std::string catalogue_word(const hub::HubError& error) {
  const std::size_t code = error.code();
  return code < kCatalogueWords.size() ? kCatalogueWords[code] : "failed";
}

// Must be the last step on a record: a field changed afterwards would no longer agree with the
// fingerprint.
tl::expected<dto::CatalogueDto, std::string> catalogue_head(dto::CatalogueDto record) {
  if (auto set = dto::set_catalogue_fingerprint(record); !set) return tl::unexpected(set.error());
  return record;
}

namespace {

// The catalogue's head: its fields before the items.
dto::CatalogueDto catalogue_head_fields(const HubConfig& settings) {
  // Both sinks start from these fields, so the collected record and the written text carry the
  // same head.
  dto::CatalogueDto record;
  record.site = settings.site;
  record.warehouse = settings.warehouse;
  record.currency = settings.currency;
  record.demo = settings.demo;
  return record;
}

// A failed price read's text.
std::string price_failure(const hub::HubError& error) {
  // Prices in mixed currencies get the same word as a settings currency that cannot be used.
  return error.is(hub::HubErrorKind::MixedCurrency) ? std::string("currency") : error_text(error);
}

// Product `i` of `table` as the catalogue lists it, its prices taken from
// `prices` at `price_at` on (moved past them), its returnable links and
// stock on hand left to the caller.
dto::CatalogueProductDto catalogue_item(const hub::catalogue::ProductTable& table, std::size_t i,
                                        const hub::catalogue::PriceRows& prices, std::size_t& price_at,
                                        std::optional<std::int64_t> minimum,
                                        const kernel::money::Currency& currency) {
  const auto& product = table[i];
  dto::CatalogueProductDto item;
  item.id = table.id_text(i);
  if (minimum) item.minimum = qty_text(*minimum);
  // A merge walk: rows are sorted by product and name it by its place in the table, so the cursor
  // only moves forward. Calls must therefore go through `i` in rising order without gaps, since
  // rows of a skipped product would hold the cursor and leave later products without prices. With
  // rows for products 0, 0, 2: item 0 takes two, item 1 none, item 2 the third.
  for (; price_at < prices.rows.size() && prices.rows[price_at].product == i; ++price_at) {
    const auto& row = prices.rows[price_at];
    // `row.level` is an index into the level codes kept once in `prices.levels`, not a code
    // itself.
    item.prices.push_back({prices.levels[row.level], kernel::Qty{row.min_milli}.to_string(),
                           kernel::money::Money{row.unit_minor, currency}.to_decimal_string()});
  }
  const auto barcodes = table.barcodes_of(i);
  item.barcodes.reserve(barcodes.size());
  item.barcode_levels.reserve(barcodes.size());
  // Each barcode goes into both lists in the same order, so equal positions speak of the same
  // barcode.
  for (const auto& barcode : barcodes) {
    item.barcodes.emplace_back(table.text(barcode.code));
    item.barcode_levels.emplace_back(table.text(barcode.code), table.text(barcode.level));
  }
  const auto levels = table.levels_of(i);
  item.levels.reserve(levels.size());
  for (const auto& level : levels) {
    item.levels.emplace_back(table.text(level.code), kernel::Qty{level.per_milli}.to_string());
  }
  item.vat = table.text(product.vat);
  item.decimal = product.decimal;
  item.name_fr = table.text(product.name_fr);
  item.name_ar = table.text(product.name_ar);
  return item;
}

// Appends to what the item already holds, so it is called once for an item.
void add_links(dto::CatalogueProductDto& item, const std::vector<hub::returnables::ReturnableLink>& links) {
  for (const auto& link : links) item.returnables.emplace_back(link.level, link.returnable, link.per);
}

// Builds the catalogue's items in catalogue order and hands each to
// `sink.add` as soon as it is built, after `sink.begin` with their count;
// the first failure ends the walk with its text.
template <class Sink>
tl::expected<void, std::string> catalogue_items(hub::Store& books, const HubConfig& settings, Sink& sink) {
  // The settings are checked before anything is read, and the order decides the answer when
  // several are wrong: currency, then warehouse.
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto warehouse = parse_id(settings.warehouse);
  if (!warehouse) return tl::unexpected(std::string("warehouse"));
  auto list_id = kernel::ids::PriceListId::parse(kCounterPriceList);
  if (!list_id) return tl::unexpected(std::string("id"));

  // The products first, so that the price read need not list them again; a
  // failed price read is still answered before a failed product read.
  auto products = hub::catalogue::product_table(books.connection());
  if (!products) {
    // The usual price read needs the product table, which is missing here, so this other read
    // serves only to find out whether prices fail too.
    auto prices = hub::catalogue::price_list(books.connection(), *list_id, *currency);
    if (!prices) return tl::unexpected(price_failure(prices.error()));
    return tl::unexpected(error_text(products.error()));
  }
  // By product, then level code, then minimum: walked beside the products.
  auto prices = hub::catalogue::price_rows(books.connection(), *products, *currency);
  if (!prices) return tl::unexpected(price_failure(prices.error()));
  auto minimums = hub::catalogue::minimums(books.connection());
  if (!minimums) return tl::unexpected(error_text(minimums.error()));
  // Products without a minimum have no entry here, which is how the loop tells "none set" from a
  // minimum of zero.
  std::map<ProductId, std::int64_t> minimum_of;
  for (const auto& [product, milli] : *minimums) minimum_of.emplace(product, milli);

  auto links = hub::returnables::links_by_product(books.connection());
  if (!links) return tl::unexpected(error_text(links.error()));

  // Reached only when all the bulk reads have succeeded, and also for an empty catalogue: the text
  // sink creates its writer here and needs it to finish.
  sink.begin(products->size());
  hub::OnHandReader stock(books);
  // The parsed id is written back to text once, ahead of the loop, instead of for each product.
  const std::string warehouse_text = id_text(*warehouse);
  const auto& table = *products;
  std::size_t price_at = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::optional<std::int64_t> minimum;
    if (auto m = minimum_of.find(table[i].id); m != minimum_of.end()) minimum = m->second;
    dto::CatalogueProductDto item = catalogue_item(table, i, *prices, price_at, minimum, *currency);
    // Links are keyed by the product's id text, so this lookup has to follow the building of the
    // item.
    if (auto l = links->find(item.id); l != links->end()) add_links(item, l->second);
    auto on_hand = stock.in(item.id, warehouse_text);
    // Stock is read inside the walk, so a failure here can leave the sink partly filled; the
    // callers then drop it and answer only the error.
    if (!on_hand) return tl::unexpected(error_text(on_hand.error()));
    item.on_hand = qty_text(*on_hand);
    sink.add(std::move(item));
  }
  return {};
}

// The catalogue's record, its fingerprint still to be set.
tl::expected<dto::CatalogueDto, std::string> catalogue_listing(hub::Store& books, const HubConfig& settings) {
  struct Items {
    dto::CatalogueDto record;
    void begin(std::size_t count) { record.items.reserve(count); }
    void add(dto::CatalogueProductDto&& item) { record.items.push_back(std::move(item)); }
  } sink{catalogue_head_fields(settings)};
  if (auto walked = catalogue_items(books, settings, sink); !walked) return tl::unexpected(std::move(walked.error()));
  // The move is needed because a member of a local object is not moved on return by itself;
  // without it the whole listing would be copied.
  return std::move(sink.record);
}

}  // namespace

// Reads the rows of one product and passes them through a table of one to the listing's own item
// builder. The settings are checked first, so bad settings are answered even for an id that names
// nothing.
tl::expected<std::optional<dto::CatalogueProductDto>, std::string> catalogue_product(hub::Store& books,
                                                                                    const HubConfig& settings,
                                                                                    std::string_view id) {
  using Item = std::optional<dto::CatalogueProductDto>;
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  if (!parse_id(settings.warehouse)) return tl::unexpected(std::string("warehouse"));
  // Only the id's own text names it, as in the listing.
  auto parsed = ProductId::parse(id);
  if (!parsed || parsed->to_string() != id) return Item();

  auto& conn = books.connection();
  auto record = hub::catalogue::read_product(conn, *parsed);
  auto prices = hub::catalogue::product_price_rows(conn, id, *currency);
  // A failed price read is answered before a failed product read.
  if (!prices) return tl::unexpected(price_failure(prices.error()));
  if (!record) return tl::unexpected(error_text(record.error()));
  // The read itself succeeded but found no product: an empty answer, not a failure.
  if (!*record) return Item();
  auto minimum = hub::catalogue::query_minimum(conn, id);
  if (!minimum) return tl::unexpected(error_text(minimum.error()));
  auto links = hub::returnables::links_of(conn, id);
  if (!links) return tl::unexpected(error_text(links.error()));

  hub::catalogue::ProductTable table;
  table.add_product(**record);
  // Asked after the product is added and before any text is taken from the table; a product too
  // large for it is answered as an overflow.
  if (!table.fits()) return tl::unexpected(error_text(hub::HubError(hub::HubErrorKind::Overflow)));
  // The table's only product has index 0, and the cursor starts at the first row, so the builder
  // takes the rows numbered 0.
  std::size_t price_at = 0;
  std::optional<std::int64_t> milli;
  // The outer layer, checked above, tells whether the read worked; the inner one tells whether a
  // minimum is set.
  if (*minimum) milli = **minimum;
  dto::CatalogueProductDto item = catalogue_item(table, 0, *prices, price_at, milli, *currency);
  add_links(item, *links);
  return Item(std::move(item));
}

tl::expected<dto::CatalogueDto, std::string> catalogue(hub::Store& books, const HubConfig& settings) {
  auto record = catalogue_listing(books, settings);
  if (!record) return record;
  return catalogue_head(std::move(*record));
}

tl::expected<std::string, std::string> catalogue_text(hub::Store& books, const HubConfig& settings) {
  // Each item is written as soon as it is built: the listing is never held
  // whole beside its text.
  struct Text {
    // Declared before the writer and constant, so the head outlives the writer made from it and
    // cannot change under it.
    const dto::CatalogueDto head;
    std::optional<dto::CatalogueTextWriter> writer;
    void begin(std::size_t count) { writer.emplace(head, count); }
    void add(dto::CatalogueProductDto&& item) { writer->add(item); }
  } sink{catalogue_head_fields(settings), std::nullopt};
  if (auto walked = catalogue_items(books, settings, sink); !walked) return tl::unexpected(std::move(walked.error()));
  // The writer exists here because a walk that succeeds has called `begin`, even with no products.
  return sink.writer->finish();
}

// Takes the listing before its fingerprint is set, adds vans and then customers, and only then
// sets it, so that a change in a van's stock or a balance is not missed by it.
tl::expected<dto::CatalogueDto, std::string> stock_snapshot(hub::Store& books, const HubConfig& settings) {
  auto record = catalogue_listing(books, settings);
  if (!record) return record;

  auto warehouses = hub::warehouses::list(books.connection());
  if (!warehouses) return tl::unexpected(error_text(warehouses.error()));
  std::vector<hub::warehouses::WarehouseRow> vans;
  for (const auto& row : *warehouses) {
    if (row.is_van && row.active) vans.push_back(row);
  }
  // The stock grid is read only when there is an active van to fill from it.
  if (!vans.empty()) {
    auto grid = hub::warehouses::stock_grid(books);
    if (!grid) return tl::unexpected(error_text(grid.error()));
    for (const auto& van : vans) {
      dto::CatalogueVanDto entry{van.id.to_string(), van.name, {}};
      for (const auto& cell : *grid) {
        // Only zero cells are dropped; a negative quantity is still shown. Cells of 0, -2000 and
        // 5000 give two entries.
        if (cell.warehouse == van.id && cell.qty_milli != 0) {
          entry.stock.emplace_back(cell.product.to_string(), qty_text(cell.qty_milli));
        }
      }
      // A van with no stock left is still listed, with an empty stock.
      record->vans.push_back(std::move(entry));
    }
  }

  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto balances = hub::receivables::balance_map(books);
  if (!balances) return tl::unexpected(error_text(balances.error()));
  auto customers = hub::partners::list(books, hub::partners::PartnerKind::customer);
  if (!customers) return tl::unexpected(error_text(customers.error()));
  for (const auto& customer : *customers) {
    if (!customer.active) continue;
    // Stays zero for a customer with no entry in the balance map, who is listed all the same.
    std::int64_t balance = 0;
    if (auto found = balances->find(customer.id); found != balances->end()) {
      // An account kept in another currency is not the relay's to show.
      if (found->second.first != currency->code()) continue;
      balance = found->second.second;
    }
    dto::CatalogueCustomerDto entry;
    entry.id = customer.id;
    entry.name = customer.name;
    entry.phone = customer.phone;
    entry.terms = std::string(hub::partners::terms_text(customer.terms));
    // Customers on other terms keep the entry's defaults for `limit` and `over`.
    if (const auto* limit = std::get_if<hub::partners::Limit>(&customer.terms)) {
      entry.limit = limit->amount.to_decimal_string();
      // Strictly above, in minor units: with a limit of 50000, a balance of 50000 is not over and
      // 50001 is.
      entry.over = balance > limit->amount.minor;
    }
    entry.balance = money_text(balance, *currency);
    record->customers.push_back(std::move(entry));
  }
  return catalogue_head(std::move(*record));
}

}  // namespace desktop
