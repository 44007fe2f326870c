#include "desktop/commands/catalogue.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/form_text.hpp"
#include "desktop/commands/tax_pack.hpp"
#include "domain/import/catalogue.hpp"
#include "domain/import/partners.hpp"
#include "domain/print/ean13.hpp"
#include "hub/catalogue.hpp"
#include "hub/general.hpp"
#include "hub/partners.hpp"
#include "hub/receivables.hpp"
#include "hub/returnables.hpp"
#include "hub/stock.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

using kernel::ids::ProductId;

// "packaging", "name", ... "barcodelevel", "barcodetaken": the catalogue
// refusal's name in lower case without separators, in the code's order.
constexpr std::array<const char*, 8> kCatalogueWords = {"packaging",    "name",         "vat",    "barcode",
                                                         "barcodelevel", "barcodetaken", "prices", "unknown"};

std::string catalogue_word(const hub::HubError& error) {
  const std::size_t code = error.code();
  return code < kCatalogueWords.size() ? kCatalogueWords[code] : "failed";
}

}  // namespace

tl::expected<dto::CatalogueDto, std::string> catalogue_head(dto::CatalogueDto record) {
  if (auto set = dto::set_catalogue_fingerprint(record); !set) return tl::unexpected(set.error());
  return record;
}

namespace {

// The catalogue's head: its fields before the items.
dto::CatalogueDto catalogue_head_fields(const HubConfig& settings) {
  dto::CatalogueDto record;
  record.site = settings.site;
  record.warehouse = settings.warehouse;
  record.currency = settings.currency;
  record.demo = settings.demo;
  return record;
}

// Builds the catalogue's items in catalogue order and hands each to
// `sink.add` as soon as it is built, after `sink.begin` with their count;
// the first failure ends the walk with its text.
template <class Sink>
tl::expected<void, std::string> catalogue_items(hub::Store& books, const HubConfig& settings, Sink& sink) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto warehouse = parse_id(settings.warehouse);
  if (!warehouse) return tl::unexpected(std::string("warehouse"));
  auto list_id = kernel::ids::PriceListId::parse(kCounterPriceList);
  if (!list_id) return tl::unexpected(std::string("id"));

  // The products first, so that the price read need not list them again; a
  // failed price read is still answered before a failed product read.
  const auto price_failure = [](const hub::HubError& error) {
    return error.is(hub::HubErrorKind::MixedCurrency) ? std::string("currency") : error_text(error);
  };
  auto products = hub::catalogue::product_table(books.connection());
  if (!products) {
    auto prices = hub::catalogue::price_list(books.connection(), *list_id, *currency);
    if (!prices) return tl::unexpected(price_failure(prices.error()));
    return tl::unexpected(error_text(products.error()));
  }
  // By product, then level code, then minimum: walked beside the products.
  auto prices = hub::catalogue::price_rows(books.connection(), *products, *currency);
  if (!prices) return tl::unexpected(price_failure(prices.error()));
  auto minimums = hub::catalogue::minimums(books.connection());
  if (!minimums) return tl::unexpected(error_text(minimums.error()));
  std::map<ProductId, std::int64_t> minimum_of;
  for (const auto& [product, milli] : *minimums) minimum_of.emplace(product, milli);

  auto links = hub::returnables::links_by_product(books.connection());
  if (!links) return tl::unexpected(error_text(links.error()));

  sink.begin(products->size());
  hub::OnHandReader stock(books);
  const std::string warehouse_text = id_text(*warehouse);
  const auto& table = *products;
  std::size_t price_at = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& product = table[i];
    dto::CatalogueProductDto item;
    item.id = table.id_text(i);
    if (auto m = minimum_of.find(product.id); m != minimum_of.end()) item.minimum = qty_text(m->second);
    auto on_hand = stock.in(item.id, warehouse_text);
    if (!on_hand) return tl::unexpected(error_text(on_hand.error()));
    for (; price_at < prices->rows.size() && prices->rows[price_at].product == i; ++price_at) {
      const auto& row = prices->rows[price_at];
      item.prices.push_back({prices->levels[row.level], kernel::Qty{row.min_milli}.to_string(),
                             kernel::money::Money{row.unit_minor, *currency}.to_decimal_string()});
    }
    const auto barcodes = table.barcodes_of(i);
    item.barcodes.reserve(barcodes.size());
    item.barcode_levels.reserve(barcodes.size());
    for (const auto& barcode : barcodes) {
      item.barcodes.emplace_back(table.text(barcode.code));
      item.barcode_levels.emplace_back(table.text(barcode.code), table.text(barcode.level));
    }
    const auto levels = table.levels_of(i);
    item.levels.reserve(levels.size());
    for (const auto& level : levels) {
      item.levels.emplace_back(table.text(level.code), kernel::Qty{level.per_milli}.to_string());
    }
    item.on_hand = qty_text(*on_hand);
    item.vat = table.text(product.vat);
    item.decimal = product.decimal;
    item.name_fr = table.text(product.name_fr);
    item.name_ar = table.text(product.name_ar);
    if (auto l = links->find(item.id); l != links->end()) {
      for (const auto& link : l->second) item.returnables.emplace_back(link.level, link.returnable, link.per);
    }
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
  return std::move(sink.record);
}

}  // namespace

tl::expected<dto::CatalogueDto, std::string> catalogue(hub::Store& books, const HubConfig& settings) {
  auto record = catalogue_listing(books, settings);
  if (!record) return record;
  return catalogue_head(std::move(*record));
}

tl::expected<std::string, std::string> catalogue_text(hub::Store& books, const HubConfig& settings) {
  // Each item is written as soon as it is built: the listing is never held
  // whole beside its text.
  struct Text {
    const dto::CatalogueDto head;
    std::optional<dto::CatalogueTextWriter> writer;
    void begin(std::size_t count) { writer.emplace(head, count); }
    void add(dto::CatalogueProductDto&& item) { writer->add(item); }
  } sink{catalogue_head_fields(settings), std::nullopt};
  if (auto walked = catalogue_items(books, settings, sink); !walked) return tl::unexpected(std::move(walked.error()));
  return sink.writer->finish();
}

tl::expected<dto::CatalogueDto, std::string> stock_snapshot(hub::Store& books, const HubConfig& settings) {
  auto record = catalogue_listing(books, settings);
  if (!record) return record;

  auto warehouses = hub::warehouses::list(books.connection());
  if (!warehouses) return tl::unexpected(error_text(warehouses.error()));
  std::vector<hub::warehouses::WarehouseRow> vans;
  for (const auto& row : *warehouses) {
    if (row.is_van && row.active) vans.push_back(row);
  }
  if (!vans.empty()) {
    auto grid = hub::warehouses::stock_grid(books);
    if (!grid) return tl::unexpected(error_text(grid.error()));
    for (const auto& van : vans) {
      dto::CatalogueVanDto entry{van.id.to_string(), van.name, {}};
      for (const auto& cell : *grid) {
        if (cell.warehouse == van.id && cell.qty_milli != 0) {
          entry.stock.emplace_back(cell.product.to_string(), qty_text(cell.qty_milli));
        }
      }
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
    if (const auto* limit = std::get_if<hub::partners::Limit>(&customer.terms)) {
      entry.limit = limit->amount.to_decimal_string();
      entry.over = balance > limit->amount.minor;
    }
    entry.balance = money_text(balance, *currency);
    record->customers.push_back(std::move(entry));
  }
  return catalogue_head(std::move(*record));
}

namespace {

// What the product form shows of an item: all of it but the stock on hand.
bool same_on_form(const dto::CatalogueProductDto& a, const dto::CatalogueProductDto& b) {
  return a.id == b.id && a.name_fr == b.name_fr && a.name_ar == b.name_ar && a.levels == b.levels &&
         a.prices == b.prices && a.barcode_levels == b.barcode_levels && a.vat == b.vat && a.decimal == b.decimal &&
         a.minimum == b.minimum && a.returnables == b.returnables;
}

std::string save_product_error(const hub::HubError& error) {
  switch (error.kind()) {
    case hub::HubErrorKind::MixedCurrency:
      return "currency";
    case hub::HubErrorKind::Returnable: {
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
    auto stored = hub::catalogue::product_ids(books.connection());
    if (!stored) return tl::unexpected(error_text(stored.error()));
    auto it = std::find_if(stored->begin(), stored->end(), [&](const auto& p) { return p.id == *id; });
    if (it == stored->end()) return tl::unexpected(std::string("unknown"));
    bool same = it->decimal == record.decimal && it->levels.size() == record.levels.size();
    for (std::size_t i = 0; same && i < record.levels.size(); ++i) {
      same = it->levels[i].code == record.levels[i].code && it->levels[i].per == record.levels[i].per;
    }
    if (!same) return tl::unexpected(std::string("levels_locked"));
  }

  record.name_fr = collapse_spaces(form.name_fr);
  record.name_ar = collapse_spaces(form.name_ar);
  record.vat = trim(form.vat);
  for (std::size_t i = 0; i < form.levels.size(); ++i) {
    std::string barcode = trim(form.levels[i].barcode);
    if (!barcode.empty()) record.barcodes.push_back({std::move(barcode), record.levels[i].code});
  }
  for (const auto& [code, level] : form.extra_barcodes) record.barcodes.push_back({trim(code), trim(level)});

  // Groups in the order each level first appears; breaks by minimum, ties in form order.
  std::vector<hub::catalogue::LevelPrices> groups;
  for (const auto& price : form.prices) {
    auto min = kernel::Qty::parse(trim(price.min));
    if (!min || !within_ceiling(*min)) return tl::unexpected(std::string("min"));
    auto unit = kernel::money::Money::parse(trim(price.unit), *currency);
    if (!unit || unit->minor < 0 || !within_ceiling(*unit)) return tl::unexpected(std::string("price"));
    const std::string level = trim(price.level);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.level == level; });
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
      auto listing = catalogue(books, settings);
      if (!listing) return tl::unexpected(hub::HubError::sqlite(listing.error()));
      auto now = std::find_if(listing->items.begin(), listing->items.end(),
                              [&](const auto& item) { return item.id == id_text; });
      changed = now == listing->items.end() || !same_on_form(*now, *form.opened);
      if (changed) return tl::unexpected(hub::HubError::conflict());
      return {};
    };
  }
  auto saved = hub::catalogue::save_product(books, record, groups, *currency, minimum.has_value(),
                                            minimum ? minimum->milli : 0, links, check);
  if (!saved) return tl::unexpected(changed ? std::string("changed") : save_product_error(saved.error()));
  return id_text;
}

tl::expected<dto::ShelfLabelDto, std::string> label(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session, std::string_view product,
                                                    std::string_view level) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto listing = catalogue(books, settings);
  if (!listing) return tl::unexpected(listing.error());
  auto item = std::find_if(listing->items.begin(), listing->items.end(), [&](const auto& i) { return i.id == product; });
  if (item == listing->items.end()) return tl::unexpected(std::string("unknown"));

  dto::ShelfLabelDto out;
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

namespace {

// The reader's problems as the answer's rows. A VAT class the pack does not
// hold is answered with the classes it does: "vatclass:std".
std::vector<dto::ImportProblemDto> problem_rows(const std::vector<import::Problem>& problems,
                                                std::span<const std::string_view> vat_classes) {
  std::vector<dto::ImportProblemDto> rows;
  rows.reserve(problems.size());
  for (const auto& problem : problems) {
    std::string word(import::to_word(problem.kind));
    if (problem.kind == import::ProblemKind::VatClass) {
      for (std::size_t i = 0; i < vat_classes.size(); ++i) {
        word += i == 0 ? ':' : ',';
        word += vat_classes[i];
      }
    }
    rows.push_back({problem.line, problem.column, std::move(word)});
  }
  return rows;
}

}  // namespace

tl::expected<dto::ImportResultDto, std::string> import_catalogue(hub::Store& books, const HubConfig& settings,
                                                                 std::string_view text) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  dto::ImportResultDto out;
  const auto vat_classes = pack_vat_classes(settings);
  auto parsed = import::parse_catalogue(text, *currency, vat_classes);
  if (!parsed) {
    out.problems = problem_rows(parsed.error(), vat_classes.value_or(std::span<const std::string_view>()));
    return out;
  }

  // The books' ceilings, checked over the whole file before anything is written.
  for (const auto& product : *parsed) {
    const auto level_over = [](const auto& level) { return !within_ceiling(level.per); };
    const auto break_over = [](const auto& b) { return !within_ceiling(b.min); };
    const auto price_over = [](const auto& b) { return !within_ceiling(b.price); };
    bool qty_over = std::any_of(product.levels.begin(), product.levels.end(), level_over);
    bool amount_over = false;
    for (const auto& level : product.prices) {
      qty_over = qty_over || std::any_of(level.breaks.begin(), level.breaks.end(), break_over);
      amount_over = amount_over || std::any_of(level.breaks.begin(), level.breaks.end(), price_over);
    }
    if (qty_over) out.problems.push_back({0, product.reference, std::string(import::to_word(import::ProblemKind::Quantity))});
    if (amount_over) out.problems.push_back({0, product.reference, std::string(import::to_word(import::ProblemKind::Amount))});
  }
  if (!out.problems.empty()) return out;

  std::vector<hub::catalogue::CatalogueImportRow> rows;
  rows.reserve(parsed->size());
  for (const auto& product : *parsed) {
    hub::catalogue::CatalogueImportRow row{
        {product.id, product.nom_fr, product.nom_ar, product.tva, product.decimal, product.levels, {}}, {}};
    for (const auto& barcode : product.barcodes) row.product.barcodes.push_back({barcode.code, barcode.level});
    for (const auto& level : product.prices) {
      hub::catalogue::LevelPrices prices{level.level, {}};
      for (const auto& b : level.breaks) prices.breaks.push_back({b.min, b.price});
      row.prices.push_back(std::move(prices));
    }
    rows.push_back(std::move(row));
  }

  auto imported = hub::catalogue::import_product(books, rows, *currency);
  if (imported) {
    out.created = imported->created;
    out.updated = imported->updated;
    out.unchanged = imported->unchanged;
    return out;
  }
  const hub::HubError& error = imported.error().error;
  std::string problem;
  if (error.is(hub::HubErrorKind::MixedCurrency)) {
    problem = "currency";
  } else if (error.is(hub::HubErrorKind::Catalogue)) {
    problem = catalogue_word(error);
  } else {
    return tl::unexpected(error_text(error));
  }
  const std::size_t index = imported.error().index;
  out.problems.push_back({0, index < parsed->size() ? (*parsed)[index].reference : std::string(), problem});
  return out;
}

namespace {

constexpr std::array<const char*, 5> kPartnerWords = {"id", "name", "identifier", "terms", "kind"};

hub::partners::CreditTerms terms_of(const import::partners::Partner& partner) {
  switch (partner.terms) {
    case import::partners::CreditTerms::limit:
      if (partner.limit) return hub::partners::Limit{*partner.limit};
      return hub::partners::CashOnly{};
    case import::partners::CreditTerms::unlimited:
      return hub::partners::Unlimited{};
    case import::partners::CreditTerms::none:
      break;
  }
  return hub::partners::CashOnly{};
}

std::uint32_t capped(std::uint64_t count) {
  return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(count);
}

}  // namespace

tl::expected<dto::ImportResultDto, std::string> import_partners(hub::Store& books, const HubConfig& settings,
                                                                std::string_view text, std::string_view by_user,
                                                                std::int64_t now_ms) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  dto::ImportResultDto out;
  auto parsed = import::partners::parse_partners(text, *currency);
  if (!parsed) {
    out.problems = problem_rows(parsed.error(), {});
    return out;
  }

  std::vector<hub::partners::PartnerImportRow> rows;
  rows.reserve(parsed->size());
  for (const auto& p : *parsed) {
    hub::partners::PartnerRecord record;
    record.terms = terms_of(p);
    record.id = p.id;
    record.name = p.nom;
    record.phone = p.telephone;
    record.address = p.adresse;
    record.nif = p.nif;
    record.nis = p.nis;
    record.rc = p.rc;
    record.ai = p.ai;
    record.kind = p.kind == import::partners::PartnerKind::supplier ? hub::partners::PartnerKind::supplier
                                                                    : hub::partners::PartnerKind::customer;
    record.active = true;
    rows.push_back({std::move(record), p.balance});
  }

  // Floor division: an instant before 1970 still falls on its own day.
  std::int64_t secs = now_ms / 1000;
  if (now_ms % 1000 != 0 && now_ms < 0) --secs;
  auto imported = hub::partners::import(books, rows, local_day(secs), by_user, now_ms);
  if (imported) {
    out.created = capped(imported->created);
    out.updated = capped(imported->updated);
    return out;
  }
  const hub::HubError& error = imported.error().error;
  std::string problem;
  switch (error.kind()) {
    case hub::HubErrorKind::Partner:
      problem = error.code() < kPartnerWords.size() ? kPartnerWords[error.code()] : "failed";
      break;
    case hub::HubErrorKind::PeriodLocked:
      problem = "period";
      break;
    case hub::HubErrorKind::Opening:
      problem = "opening";
      break;
    case hub::HubErrorKind::MixedCurrency:
      problem = "currency";
      break;
    default:
      return tl::unexpected(error_text(error));
  }
  const std::size_t row = imported.error().row;
  out.problems.push_back({0, row < parsed->size() ? (*parsed)[row].code : std::string(), problem});
  return out;
}

namespace {

struct StarterLevel {
  const char* code;
  const char* per;  // base units, quantity text
};
struct StarterBarcode {
  const char* code;
  const char* level;
};
struct StarterBreak {
  const char* level;
  const char* from;  // quantity text
  const char* unit;  // amount text in the settings' currency
};
struct StarterProduct {
  const char* id;
  const char* name_fr;
  const char* name_ar;
  bool decimal;
  std::vector<StarterLevel> levels;
  std::vector<StarterBarcode> barcodes;
  std::vector<StarterBreak> breaks;  // grouped by level
  const char* movement;              // id of its starting stock movement
  const char* stock;                 // base units, quantity text
};

constexpr const char* kStarterCommand = "019ad000-0000-7000-8000-000000000500";

const std::vector<StarterProduct>& starter_products() {
  static const std::vector<StarterProduct> products = {
      {"019ad000-0000-7000-8000-000000000001",
       "Eau minérale 1,5 L",
       "مياه معدنية 1,5 ل",
       false,
       {{"bottle", "1"}, {"pack", "6"}},
       {{"6130000000011", "bottle"}, {"6130000000028", "pack"}},
       {{"bottle", "1", "50"}, {"pack", "1", "270"}, {"pack", "10", "255"}},
       "019ad000-0000-7000-8000-000000000501",
       "120"},
      {"019ad000-0000-7000-8000-000000000002",
       "Sucre blanc",
       "سكر أبيض",
       true,
       {{"kg", "1"}, {"sack", "25"}},
       {{"6130000000035", "sack"}},
       {{"kg", "1", "110"}, {"sack", "1", "2500"}},
       "019ad000-0000-7000-8000-000000000502",
       "400"},
      {"019ad000-0000-7000-8000-000000000003",
       "Huile de table 5 L",
       "زيت المائدة 5 ل",
       false,
       {{"can", "1"}},
       {{"6130000000042", "can"}},
       {{"can", "1", "1200"}, {"can", "12", "1150"}},
       "019ad000-0000-7000-8000-000000000503",
       "30"},
  };
  return products;
}

tl::expected<hub::catalogue::ProductRecord, std::string> starter_record(const StarterProduct& starter) {
  auto id = ProductId::parse(starter.id);
  if (!id) return tl::unexpected(std::string("id"));
  hub::catalogue::ProductRecord record{*id, starter.name_fr, starter.name_ar, "std", starter.decimal, {}, {}};
  for (const auto& level : starter.levels) {
    auto per = kernel::Qty::parse(level.per);
    if (!per) return tl::unexpected(std::string("qty"));
    record.levels.push_back({level.code, *per});
  }
  for (const auto& barcode : starter.barcodes) record.barcodes.push_back({barcode.code, barcode.level});
  return record;
}

}  // namespace

tl::expected<bool, std::string> opening_stock(hub::Store& books, const HubConfig& settings) {
  if (!settings.demo) return false;
  const auto& starters = starter_products();
  // Ids are unique: more products than starters is a catalogue of the
  // owner's own, told without reading a large one whole at every start.
  auto more = hub::catalogue::holds_more_products_than(books.connection(), starters.size());
  if (!more) return tl::unexpected(error_text(more.error()));
  if (*more) return false;
  auto stored = hub::catalogue::product_ids(books.connection());
  if (!stored) return tl::unexpected(error_text(stored.error()));
  auto is_starter = [&](const ProductId& id) {
    const std::string text = id.to_string();
    return std::any_of(starters.begin(), starters.end(), [&](const auto& s) { return text == s.id; });
  };
  for (const auto& product : *stored) {
    if (!is_starter(product.id)) return false;
  }
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));

  bool created = false;
  for (const auto& starter : starters) {
    auto record = starter_record(starter);
    if (!record) return tl::unexpected(record.error());
    const bool held = std::any_of(stored->begin(), stored->end(), [&](const auto& p) { return p.id == record->id; });
    if (held) continue;
    if (auto saved = hub::catalogue::save_product_only(books, *record); !saved) {
      return tl::unexpected(error_text(saved.error()));
    }
    for (const auto& level : starter.levels) {
      std::vector<hub::catalogue::PriceBreak> breaks;
      for (const auto& b : starter.breaks) {
        if (std::string_view(b.level) != level.code) continue;
        auto from = kernel::Qty::parse(b.from);
        if (!from) return tl::unexpected(std::string("qty"));
        auto unit = kernel::money::Money::parse(b.unit, *currency);
        if (!unit) return tl::unexpected(std::string("money"));
        breaks.push_back({*from, *unit});
      }
      if (breaks.empty()) continue;
      if (auto saved = hub::catalogue::save_prices(books, record->id, level.code, breaks, *currency); !saved) {
        return tl::unexpected(error_text(saved.error()));
      }
    }
    created = true;
  }

  auto warehouse = parse_id(settings.warehouse);
  if (!warehouse) return tl::unexpected(std::string("warehouse"));
  for (const auto& starter : starters) {
    auto movement = parse_id(starter.movement);
    auto product = parse_id(starter.id);
    auto command = parse_id(kStarterCommand);
    if (!movement || !product || !command) return tl::unexpected(std::string("id"));
    auto qty = kernel::Qty::parse(starter.stock);
    if (!qty || !within_ceiling(*qty)) return tl::unexpected(std::string("qty"));
    // Recorded at an earlier start: left as it is, even when the counter has
    // since moved to another warehouse.
    auto earlier = hub::query_movement(books.connection(), id_text(*movement));
    if (!earlier) return tl::unexpected(error_text(earlier.error()));
    if (*earlier) continue;
    if (auto recorded = hub::record_stock_movement(books, *movement, *product, *warehouse, qty->milli, *command);
        !recorded) {
      return tl::unexpected(error_text(recorded.error()));
    }
  }
  return created;
}

}  // namespace desktop
