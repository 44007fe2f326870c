/*
 * Handles the goods side of the books: supplier purchases, warehouses and transfers, stock views,
 * van counts and lots. Commands that write follow one path: check the session, read the form's
 * texts into ids and quantities, build a single record, call the store once to write it, then turn
 * a refusal into a short word. Quantities travel as thousandths of a base unit and become text
 * only in the answers. Products are looked up through a per-call cache, so a form naming one
 * product on many lines reads it once. Several bodies use the session's user unchecked, which
 * holds only because the session check comes first.
 */
#include "desktop/commands/goods.hpp"

#include <algorithm>
#include <limits>
#include <iterator>
#include <map>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/form_text.hpp"
#include "desktop/commands/tax_pack.hpp"
#include "domain/inventory/packaging.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/lots.hpp"
#include "hub/partners.hpp"
#include "hub/product_table.hpp"
#include "hub/purchases.hpp"
#include "hub/receipts.hpp"
#include "hub/reports.hpp"
#include "hub/transfers.hpp"
#include "hub/vans.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

using hub::HubErrorKind;

// Counted in Unicode scalars, not bytes, so a number in Arabic letters may be as long as one in
// Latin letters.
constexpr std::size_t kMaxSupplierNumberChars = 60;
// The limit itself is allowed: a purchase dated 366 days ago passes and one of 367 days is
// refused.
constexpr std::int32_t kOldestPurchaseDays = 366;
constexpr std::int32_t kReceiptsShown = 10;

// Clamps instead of overflowing: a time at or before zero gives 0, and one too large to multiply
// by 1000 gives the largest 64-bit value.
std::int64_t secs_to_ms(std::int64_t secs) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (secs <= 0) return 0;
  return secs > kMax / 1000 ? kMax : secs * 1000;
}

// An empty text is not a number, which has to be said because all_of is true for an empty range.
bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::pair<std::string, std::string>> level_pairs(const hub::catalogue::ProductRecord& product) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& level : product.levels) out.emplace_back(level.code, level.per.to_string());
  return out;
}

// A line of goods moved or counted: its product and its count in base
// units. The product must be one the catalogue holds ("product"), with a
// packaging that converts ("level"); the count is more than zero, or zero
// too where `zero_counts` (a zero needs no level), within the books'
// ceiling ("count").
struct GoodsLine {
  IdBytes product;
  std::int64_t base_milli = 0;
};
// Reads one line of a transfer or a van count. The steps run from product to packaging to count,
// and the first that fails gives its word. With a level holding 12 base units, a count of "2"
// comes back as 24000 thousandths.
tl::expected<GoodsLine, std::string> read_goods_line(LineProducts& products, std::string_view product_text,
                                                     const std::string& level, std::string_view count_text,
                                                     bool zero_counts) {
  auto id = parse_id(product_text);
  if (!id) return tl::unexpected(std::string("product"));
  auto found = products.by_bytes(*id);
  if (!found) return tl::unexpected(error_text(found.error()));
  const auto* product = *found;
  // An id that parses but names no product gets the same word as an unreadable one; only a failed
  // read gives the store's text.
  if (!product) return tl::unexpected(std::string("product"));
  auto packaging = inventory::Packaging::make(product->levels, product->decimal);
  if (!packaging) return tl::unexpected(std::string("level"));
  auto count = kernel::Qty::parse(trim(count_text));
  if (!count || count->milli < 0 || (count->milli == 0 && !zero_counts)) return tl::unexpected(std::string("count"));
  // Returns before the level is looked up, so a zero count passes even with a blank or unknown
  // level.
  if (count->milli == 0) return GoodsLine{*id, 0};
  auto base = packaging->to_base(level, *count);
  // The ceiling is tested after conversion, because a modest count of a large level can be a very
  // large number of base units.
  if (!base || !within_ceiling(*base)) return tl::unexpected(std::string("count"));
  return GoodsLine{*id, base->milli};
}

}  // namespace

// Answers from the earlier questions first, by a plain scan that suits the few products of a form.
// A product that was not found is remembered as null and not read again, while a failed read is
// not remembered. The pointers lead into read_, so that container must not move its elements as it
// grows, and they must not outlive this object.
hub::HubResult<const hub::catalogue::ProductRecord*> LineProducts::by_bytes(const IdBytes& id) {
  for (const auto& [asked, product] : asked_) {
    if (asked == id) return product;
  }
  const hub::catalogue::ProductRecord* product = nullptr;
  // Bytes that are not a valid product id skip the read and count as not found.
  if (auto valid = kernel::ids::ProductId::from_bytes(id)) {
    auto read = hub::catalogue::read_product(conn_, *valid);
    if (!read) return tl::unexpected(std::move(read.error()));
    if (*read) product = &read_.emplace_back(std::move(**read));
  }
  asked_.emplace_back(id, product);
  return product;
}

hub::HubResult<const hub::catalogue::ProductRecord*> LineProducts::by_text(std::string_view text) {
  // Only the id's own text names it: another case or form finds nothing.
  auto id = kernel::parse_uuid7(text);
  // The id is written out again and compared with what was given. A mismatch answers null, like an
  // unknown product, so callers need only one test for both.
  if (!id || id_text(*id) != text) return nullptr;
  return by_bytes(*id);
}

// ---- purchases ----

std::string purchase_error(const hub::HubError& error) {
  // The words overlap with those post_purchase gives itself: "qty", "total", "number", "currency"
  // and "overflow" can come from the form checks or from the store.
  switch (error.kind()) {
    case HubErrorKind::Conflict:
      return "conflict";
    case HubErrorKind::Overflow:
      return "overflow";
    case HubErrorKind::Quantity:
      return "qty";
    case HubErrorKind::Empty:
      return "empty";
    case HubErrorKind::Total:
      return "total";
    case HubErrorKind::DuplicateInvoice:
      return "duplicate";
    case HubErrorKind::SupplierNumber:
      return "number";
    case HubErrorKind::MixedCurrency:
      return "currency";
    case HubErrorKind::PeriodLocked:
      return "period";
    default:
      return other_failure(error);
  }
}

// Checks the form piece by piece, and the first failure names its cause; the store is not asked to
// record anything until the whole form has been read. The document and line ids are derived from
// the command id, so the same form sent twice carries the same ids and can be recognised as a
// repeat.
tl::expected<dto::PostedDto, std::string> post_purchase(hub::Store& books, const HubConfig& settings,
                                                        const std::optional<Session>& session,
                                                        const dto::PurchaseFormDto& form, std::int64_t now_secs) {
  auto fail = [](std::string text) { return tl::unexpected(std::move(text)); };
  if (auto refused = require_manager(session)) return fail(*refused);
  auto currency = settings_currency(settings);
  if (!currency) return fail("currency");

  auto supplier = hub::partners::by_id(books, form.supplier);
  if (!supplier) return fail(error_text(supplier.error()));
  // A partner that is missing, is not a supplier or is no longer active gets the same word, so the
  // front end cannot tell which it was.
  if (!*supplier || (*supplier)->kind != hub::partners::PartnerKind::supplier || !(*supplier)->active) {
    return fail("supplier");
  }

  auto day = parse_day(form.date);
  if (!day) return fail("date");
  // Widened to 64 bits before subtracting, so no pair of day numbers can overflow. Today gives 0
  // and is accepted; tomorrow gives -1 and is refused.
  const std::int64_t age = static_cast<std::int64_t>(local_day(now_secs).number) - day->number;
  if (age < 0 || age > kOldestPurchaseDays) return fail("date");

  auto total = kernel::money::Money::parse(trim(form.total), *currency);
  if (!total || !within_ceiling(*total)) return fail("total");

  const std::string number = trim(form.number);
  if (kernel::unicode::count_scalars(number) > kMaxSupplierNumberChars) return fail("number");

  auto command = parse_id(form.command);
  if (!command) return fail(command.error());

  LineProducts products(books.connection());
  std::vector<hub::PurchaseLine> lines;
  for (std::size_t i = 0; i < form.lines.size(); ++i) {
    const auto& line = form.lines[i];
    auto found = products.by_text(line.product);
    if (!found) return fail(error_text(found.error()));
    const auto* product = *found;
    if (!product) return fail("product");
    // The level is looked up here and not left to the conversion, because its size is needed below
    // and because an unknown level should say "level" rather than "qty".
    auto level = std::find_if(product->levels.begin(), product->levels.end(),
                              [&](const auto& l) { return l.code == line.level; });
    if (level == product->levels.end()) return fail("level");
    auto packaging = inventory::Packaging::make(product->levels, product->decimal);
    if (!packaging) return fail("level");
    // Fractions, signs and separators only at the base level of a loose product.
    const std::string count_text = trim(line.count);
    // A level of 1000 thousandths is exactly one base unit. So "2.5" is readable for the base
    // level of a product sold loose, but gives "qty" for a box of 12 or for a product that is not
    // decimal.
    const bool loose_base = level->per.milli == 1000 && product->decimal;
    if (!loose_base && !all_ascii_digits(count_text)) return fail("qty");
    auto count = kernel::Qty::parse(count_text);
    if (!count) return fail("qty");
    auto base = packaging->to_base(line.level, *count);
    // Two ceilings apply to a line: this one to the count in base units, and a later one to the
    // count as typed times the price.
    if (!base || !within_ceiling(*base)) return fail("qty");
    auto price = kernel::money::Money::parse(trim(line.price), *currency);
    if (!price || price->minor < 0 || !within_ceiling(*price)) return fail("price");
    // Count and price each readable, their product past the ceiling: either may be the cause.
    if (!line_within_ceiling(*count, *price)) return fail("overflow");
    // Line ids use positions from 1, as position 0 is the document's. Reordering the lines of a
    // resent form would therefore give them other ids.
    auto line_id = parse_id(derived_id(*command, i + 1));
    if (!line_id) return fail(line_id.error());
    // The price is for one unit of the chosen level while the quantity is in base units, so the
    // level's size goes with them. Two boxes of 12 are stored as 24000, with 12000 beside the
    // price of a box.
    lines.push_back({*line_id, product->id.bytes(), *price, base->milli, level->per.milli});
  }

  // Position 0 of the command's derived ids. It must stay fixed, since the search for an earlier
  // posting below uses it.
  auto document = parse_id(derived_id(*command, 0));
  if (!document) return fail(document.error());
  auto supplier_id = parse_id((*supplier)->id);
  if (!supplier_id) return fail(supplier_id.error());
  // Sent again after an answer was lost: with the warehouse it was posted
  // into, whatever the counter's is now, so that its receipt answers it.
  auto posted_into = hub::posted_warehouse(books, *command, *document);
  if (!posted_into) return fail(error_text(posted_into.error()));
  // The settings' warehouse is parsed only when no earlier posting was found, so a repeat does not
  // depend on the current setting being readable.
  auto warehouse = *posted_into ? tl::expected<IdBytes, std::string>(**posted_into) : parse_id(settings.warehouse);
  if (!warehouse) return fail(warehouse.error());

  // Filled by position, with the day as a plain number. The lines are moved out, so they must not
  // be used after this.
  hub::PurchaseRecord record{*command,   *document, *supplier_id,     number, settings.site,
                             *warehouse, day->number, *total, std::move(lines), {}};
  auto posted = hub::record_purchase(books, record);
  if (!posted) return fail(purchase_error(posted.error()));
  // The replayed flag is passed on, so the front end can tell a repeat from a first posting.
  return dto::PostedDto{posted->number, posted->replayed, settings.demo};
}

// ---- warehouses, transfers and stock views ----

std::string warehouse_error(const hub::HubError& error) {
  // Indexed by the store's error code, so the order is part of the contract: code 0 is "name" and
  // code 5 is "not_enough". A word inserted in the middle would shift the meaning of those after
  // it. Saving a warehouse, transferring goods and counting a van all share the table.
  static constexpr const char* kWords[] = {"name",    "unknown", "same", "lines",     "product",
                                           "not_enough", "note", "kind", "not_empty", "changed"};
  switch (error.kind()) {
    case HubErrorKind::Conflict:
      return "conflict";
    case HubErrorKind::PeriodLocked:
      return "period";
    case HubErrorKind::Warehouses:
      // A code past the end of the table gives "failed" instead of reading outside it.
      return error.code() < std::size(kWords) ? kWords[error.code()] : "failed";
    default:
      return other_failure(error);
  }
}

tl::expected<std::vector<dto::CounterWarehouseDto>, std::string> warehouses(hub::Store& books, const HubConfig& settings,
                                                                           const std::optional<Session>& session) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto rows = hub::warehouses::list(books.connection());
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::CounterWarehouseDto> out;
  for (const auto& row : *rows) {
    const std::string id = row.id.to_string();
    // Inactive warehouses are listed too, with their flag. The counter mark compares id texts, so
    // the setting must be written in the same form as the store writes its ids.
    out.push_back({id, row.name, row.active, id == settings.warehouse, row.is_van});
  }
  return out;
}

tl::expected<void, std::string> save_warehouse(hub::Store& books, const HubConfig& settings,
                                               const std::optional<Session>& session, const dto::WarehouseDto& form,
                                               const std::string& new_id, std::int64_t now_ms) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // A form without an id is a new warehouse and takes the id the caller supplied; otherwise the
  // form's own id names the one to change.
  auto id = hub::warehouses::WarehouseId::parse(form.id.empty() ? new_id : form.id);
  if (!id) return tl::unexpected(std::string("unknown"));
  // The counter's warehouse cannot be switched off, and this is tested here because the choice of
  // counter is kept in the settings. Saving it as active, for example under a new name, goes
  // through.
  if (const auto counter = parse_id(settings.warehouse); !form.active && counter && *counter == id->bytes()) {
    return tl::unexpected(std::string("counter"));
  }
  // The form's counter flag is not the save's: the counter warehouse lives in the settings.
  auto saved = hub::warehouses::save(books, {*id, form.name, form.active, form.van}, now_ms);
  if (!saved) return tl::unexpected(warehouse_error(saved.error()));
  return {};
}

// Lines are read before the command and the two warehouses, so a bad line is reported first.
// Whether the two ends differ, and whether enough is in stock, is left to the store, whose words
// come back through warehouse_error.
tl::expected<bool, std::string> transfer(hub::Store& books, const std::optional<Session>& session,
                                         const dto::TransferDto& form, std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  LineProducts products(books.connection());
  hub::warehouses::TransferRecord record;
  for (const auto& line : form.lines) {
    // Zero is refused here, unlike in a van count, since moving nothing is not a transfer line.
    auto read = read_goods_line(products, line.product, line.level, line.count, false);
    if (!read) return tl::unexpected(std::move(read.error()));
    record.lines.push_back({read->product, read->base_milli});
  }
  auto command = parse_id(form.command);
  if (!command) return tl::unexpected(std::string("command"));
  auto from = parse_id(form.from);
  auto to = parse_id(form.to);
  if (!from || !to) return tl::unexpected(std::string("unknown"));
  record.by_user = session->user;
  record.note = form.note;
  record.id = *command;
  record.from = *from;
  record.to = *to;
  // The instant and the business day come from the same clock value, so the two cannot disagree
  // about when the goods moved.
  record.at_ms = secs_to_ms(now_secs);
  record.day = local_day(now_secs).number;
  auto done = hub::warehouses::transfer(books, record);
  if (!done) return tl::unexpected(warehouse_error(done.error()));
  return *done;
}

// Joins two readings: the grid of quantities by product and warehouse, and the full product list.
// The products set the order of the rows, and one without any cell still gets a row with no
// quantities. A cell whose product is not in the list is not shown.
tl::expected<std::vector<dto::WarehouseStockDto>, std::string> warehouse_stock(hub::Store& books,
                                                                              const std::optional<Session>& session) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto grid = hub::warehouses::stock_grid(books);
  if (!grid) return tl::unexpected(error_text(grid.error()));
  auto products = hub::catalogue::all_products(books.connection());
  if (!products) return tl::unexpected(error_text(products.error()));
  // Holds pointers into the grid, which must stay alive and unchanged until the rows are built.
  std::map<kernel::ids::ProductId, std::vector<const hub::warehouses::StockCell*>> cells_of;  // in grid order
  for (const auto& cell : *grid) cells_of[cell.product].push_back(&cell);
  std::vector<dto::WarehouseStockDto> out;
  for (const auto& product : *products) {
    dto::WarehouseStockDto row{product.id.to_string(), product.name_fr, product.name_ar, level_pairs(product), {}};
    if (auto found = cells_of.find(product.id); found != cells_of.end()) {
      for (const auto* cell : found->second) row.by.emplace_back(cell->warehouse.to_string(), qty_text(cell->qty_milli));
    }
    out.push_back(std::move(row));
  }
  return out;
}

tl::expected<dto::StockDto, std::string> stock(hub::Store& books, const HubConfig& settings) {
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto valuation = hub::stock_valuation(books);
  if (!valuation) {
    if (valuation.error().is(HubErrorKind::MixedCurrency)) return tl::unexpected(std::string("currency"));
    return tl::unexpected(error_text(valuation.error()));
  }
  // The amounts are about to be written with the settings' currency, so books valued in another
  // one are refused rather than shown with the wrong code or decimals. A valuation that names no
  // currency passes.
  if (valuation->currency && *valuation->currency != settings.currency) return tl::unexpected(std::string("currency"));

  dto::StockDto out;
  for (const auto& row : valuation->rows) {
    dto::StockRowDto dto_row;
    dto_row.product = row.product.to_string();
    dto_row.name_fr = row.name_fr;
    dto_row.name_ar = row.name_ar;
    dto_row.on_hand = qty_text(row.on_hand);
    // Cost and value are set only when the valuation has them, so an unknown cost stays apart from
    // a cost of zero.
    if (row.unit_cost) dto_row.unit_cost = money_text(*row.unit_cost, *currency);
    if (row.value) dto_row.value = money_text(*row.value, *currency);
    dto_row.negative = row.negative;
    dto_row.provisional = row.provisional;
    dto_row.mismatch = row.mismatch;
    dto_row.low = row.low;
    if (row.minimum) {
      dto_row.minimum = qty_text(*row.minimum);
      // The gauge is full at twice the minimum.
      if (*row.minimum > 0) {
        __extension__ typedef __int128 i128;
        // Computed in 128 bits because the product with 1000 could overflow 64. The result is in
        // thousandths of a full gauge: with a minimum of 10000 and 5000 on hand, 5000 * 1000 /
        // 20000 gives 250. Negative stock counts as empty.
        const i128 held = row.on_hand > 0 ? row.on_hand : 0;
        const i128 fill = held * 1000 / (static_cast<i128>(*row.minimum) * 2);
        // Capped before the cast, as a large stock over a small minimum would not fit in 16 bits.
        dto_row.fill = static_cast<std::uint16_t>(fill > 1000 ? 1000 : fill);
      }
    }
    out.rows.push_back(std::move(dto_row));
  }
  out.total_value = money_text(valuation->total_value, *currency);
  out.currency = settings.currency;
  out.vat_classes.assign(kPackClasses.begin(), kPackClasses.end());
  return out;
}

tl::expected<std::vector<dto::CounterWarehouseDto>, std::string> counter_vans(hub::Store& books,
                                                                             const std::optional<Session>& session) {
  // Any session will do, unlike the full warehouse list, which needs a manager.
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto rows = hub::warehouses::list(books.connection());
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::CounterWarehouseDto> out;
  for (const auto& row : *rows) {
    // Switched-off vans are left out, so the active flag is a constant here. The counter mark is a
    // constant false.
    if (row.is_van && row.active) out.push_back({row.id.to_string(), row.name, true, false, true});
  }
  return out;
}

// ---- vans ----

tl::expected<std::vector<dto::VanSheetLineDto>, std::string> van_sheet(hub::Store& books,
                                                                      const std::optional<Session>& session,
                                                                      std::string_view van) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // Parsed only to refuse a malformed id; the lookup below takes the text itself.
  if (!parse_id(van)) return tl::unexpected(std::string("unknown"));
  LineProducts products(books.connection());
  auto held = hub::vans::stock(books.connection(), van);
  if (!held) return tl::unexpected(error_text(held.error()));
  std::vector<dto::VanSheetLineDto> out;
  for (const auto& [product_id, milli] : *held) {
    auto found = products.by_bytes(product_id.bytes());
    if (!found) return tl::unexpected(error_text(found.error()));
    const auto* product = *found;
    // Goods whose product the catalogue no longer finds are left off the sheet, so no line appears
    // that could not be counted back.
    if (!product) continue;
    out.push_back({product->id.to_string(), product->name_fr, product->name_ar, level_pairs(*product), qty_text(milli)});
  }
  return out;
}

// Each line carries what was counted and what the sheet said was expected. The count goes through
// the packaging, while the expected figure is already in base units, as van_sheet writes it. The
// answer is built from the rows the store returns, not from the form.
tl::expected<std::vector<dto::VanCountResultDto>, std::string> count_van(hub::Store& books,
                                                                        const std::optional<Session>& session,
                                                                        const dto::VanCountDto& form,
                                                                        std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  LineProducts products(books.connection());
  hub::vans::VanCountRecord record;
  for (const auto& line : form.lines) {
    // Zero is accepted, because finding none of a product on the van is a real result.
    auto read = read_goods_line(products, line.product, line.level, line.count, true);
    if (!read) return tl::unexpected(std::move(read.error()));
    auto expected = kernel::Qty::parse(trim(line.expected));
    // Only the ceiling is tested, not the sign: an expected quantity below zero is let through.
    if (!expected || !within_ceiling(*expected)) return tl::unexpected(std::string("count"));
    record.lines.push_back({read->product, read->base_milli});
    // The expected figures form a list parallel to the lines, matched by position, so both must
    // grow together.
    record.expected.push_back(expected->milli);
  }
  auto command = parse_id(form.command);
  if (!command) return tl::unexpected(std::string("command"));
  auto van = parse_id(form.van);
  if (!van) return tl::unexpected(std::string("unknown"));
  record.by_user = session->user;
  record.note = form.note;
  record.id = *command;
  record.van = *van;
  record.at_ms = secs_to_ms(now_secs);
  record.day = local_day(now_secs).number;

  auto counted = hub::vans::count(books, record);
  if (!counted) return tl::unexpected(warehouse_error(counted.error()));
  std::vector<dto::VanCountResultDto> out;
  for (const auto& row : counted->rows) {
    std::int64_t difference = 0;
    // Counted minus expected, so goods missing give a negative figure: 8000 counted against 10000
    // expected is written "-2". An overflow answers a word instead of a wrapped number.
    if (__builtin_sub_overflow(row.counted, row.expected, &difference)) return tl::unexpected(std::string("failed"));
    out.push_back({id_text(row.product), qty_text(row.expected), qty_text(row.counted), qty_text(difference)});
  }
  return out;
}

// ---- lots ----

dto::LotBalanceDto lot_balance_dto(const std::optional<std::string>& code, std::optional<std::int32_t> expiry,
                                   std::int64_t qty_milli) {
  // A lot without a code gives an empty text, while one without an expiry keeps the field unset.
  dto::LotBalanceDto out{code.value_or(std::string()), std::nullopt, qty_text(qty_milli)};
  if (expiry) out.expiry = day_text(kernel::day::Day{*expiry});
  return out;
}

// Attaches lots to a stock movement. All of them are read before the store is called, so one bad
// line stops the whole set.
tl::expected<void, std::string> record_lots(hub::Store& books, const std::optional<Session>& session,
                                            std::string_view movement, const std::vector<dto::LotDto>& lots,
                                            std::int64_t now_ms) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto movement_id = parse_id(movement);
  if (!movement_id) return tl::unexpected(std::string("movement"));
  std::vector<hub::lots::LotInput> inputs;
  for (const auto& lot : lots) {
    hub::lots::LotInput input{lot.code, std::nullopt, 0};
    // A missing expiry and a blank one mean the same: the lot has no date. Only a text that is not
    // blank must be a valid day.
    const std::string expiry = lot.expiry ? trim(*lot.expiry) : std::string();
    if (!expiry.empty()) {
      auto day = parse_day(expiry);
      if (!day) return tl::unexpected(std::string("expiry"));
      input.expiry = day->number;
    }
    auto qty = kernel::Qty::parse(trim(lot.qty));
    if (!qty || !within_ceiling(*qty)) return tl::unexpected(std::string("quantity"));
    input.qty_milli = qty->milli;
    inputs.push_back(std::move(input));
  }
  auto recorded = hub::lots::record(books, *movement_id, inputs, session->user, now_ms);
  if (!recorded) {
    // In the order of the store's lot error codes. The table is used only for a lot error with a
    // code inside it; anything else takes the general failure word.
    static constexpr const char* kWords[] = {"movement", "code", "quantity"};
    const auto& error = recorded.error();
    if (error.is(HubErrorKind::Lots) && error.code() < std::size(kWords)) {
      return tl::unexpected(std::string(kWords[error.code()]));
    }
    return tl::unexpected(other_failure(error));
  }
  return {};
}

tl::expected<dto::ProductLotsDto, std::string> product_lots(hub::Store& books, const std::optional<Session>& session,
                                                            std::string_view product) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto id = parse_id(product);
  if (!id) return tl::unexpected(std::string("product"));
  auto balances = hub::lots::product_balance(books, *id);
  if (!balances) return tl::unexpected(error_text(balances.error()));
  // Limited to ten receipts, while the balances above are asked for without a limit.
  auto receipts = hub::lots::receipts_of_product(books, *id, kReceiptsShown);
  if (!receipts) return tl::unexpected(error_text(receipts.error()));
  dto::ProductLotsDto out;
  for (const auto& b : *balances) out.balances.push_back(lot_balance_dto(b.lot, b.expiry, b.qty_milli));
  for (const auto& r : *receipts) {
    dto::LotReceiptDto receipt{id_text(r.movement), qty_text(r.qty_milli), r.number, std::nullopt, {}};
    // The date stays unset when the receipt has no day, and must not be read as the first day of
    // the calendar.
    if (r.day) receipt.date = day_text(kernel::day::Day{*r.day});
    for (const auto& lot : r.lots) receipt.lots.push_back(lot_balance_dto(lot.lot, lot.expiry, lot.qty_milli));
    out.receipts.push_back(std::move(receipt));
  }
  return out;
}

// Lists lots near or past their expiry, counting from the local business day. Several lots of one
// product share a single catalogue read through the cache.
tl::expected<std::vector<dto::ExpiringLotDto>, std::string> expiring_lots(hub::Store& books,
                                                                         const std::optional<Session>& session,
                                                                         std::int32_t days, std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  LineProducts products(books.connection());
  auto rows = hub::lots::expiring(books, local_day(now_secs).number, days);
  if (!rows) return tl::unexpected(error_text(rows.error()));
  std::vector<dto::ExpiringLotDto> out;
  for (const auto& row : *rows) {
    auto found = products.by_bytes(row.product);
    if (!found) return tl::unexpected(error_text(found.error()));
    const auto* product = *found;
    // Unlike the van sheet, a lot whose product is not found is kept, with empty names, so the
    // goods still show up by id and lot.
    out.push_back({id_text(row.product), product ? product->name_fr : std::string(),
                   product ? product->name_ar : std::string(), row.lot, day_text(kernel::day::Day{row.expiry}),
                   qty_text(row.qty_milli), row.soon ? "soon" : "expired"});
  }
  return out;
}

}  // namespace desktop
