/*
 * Replaces a demo hub's books with a freshly dated scenario. Run::go loads the settings and
 * refuses a hub that is not a demo one, moves the old books aside, opens new ones, carries
 * identity over, fills the catalogue and then runs the scene steps in a fixed order. The steps
 * share the state kept in Run: staff sets the session that later steps act under, partners fills
 * the id lists, and dates are counted from the instant t_. Records go in through the application's
 * command bodies or the hub's own calls, and the first refusal ends the run with its text.
 */
#include "desktop/demo/rebuild.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/commands/deliveries.hpp"
#include "desktop/commands/drawer.hpp"
#include "desktop/commands/expenses.hpp"
#include "desktop/commands/goods.hpp"
#include "desktop/commands/history.hpp"
#include "desktop/commands/imports.hpp"
#include "desktop/commands/partners.hpp"
#include "desktop/commands/payments.hpp"
#include "desktop/commands/product_form.hpp"
#include "desktop/commands/promotions.hpp"
#include "desktop/commands/returnables.hpp"
#include "desktop/commands/starter_catalogue.hpp"
#include "desktop/demo/sale.hpp"
#include "records/settings_file.hpp"
#include "desktop/startup/log.hpp"
#include "desktop/startup/setup.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "hub/carry_over.hpp"
#include "hub/lots.hpp"
#include "hub/opening.hpp"
#include "hub/product_table.hpp"
#include "hub/returnables.hpp"
#include "hub/warehouses.hpp"

namespace desktop::demo {

namespace {

using kernel::money::Currency;
using kernel::money::Money;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHourMs = 3'600'000;

// Every amount of the scenario is in dinars, whatever the settings say; the
// bodies refuse a mismatch themselves.
Currency dinars() { return *Currency::make("DZD", 2); }

// Lets a method return an error text whatever value type its own result holds.
tl::unexpected<std::string> stop(std::string text) { return tl::unexpected(std::move(text)); }

// symlink_status looks at the name itself, so a link with no target still counts as present. A
// status that cannot be read counts as absent.
bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::string money_text(std::int64_t minor) { return Money{minor, dinars()}.to_decimal_string(); }

// The state of one run; nothing of it outlives the call.
class Run {
 public:
  // data and seams are kept as references and must outlive the Run; rebuild meets this by running
  // it within its own call. aside_ms, when given, names the set-aside file, whether that file
  // already exists or not.
  Run(const std::filesystem::path& data, const RebuildSeams& seams, std::optional<std::int64_t> aside_ms)
      : data_(data), seams_(seams), ids_(seams.clock, seams.random), aside_ms_(aside_ms) {}

  tl::expected<void, std::string> go();

 private:
  void report(std::string_view line) { log(data_, seams_.clock, line); }
  std::string fresh_id() { return ids_.next(); }

  tl::expected<void, std::string> set_aside();
  void take_up_cut_rebuild(const std::filesystem::path& aside);
  tl::expected<void, std::string> staff();
  tl::expected<void, std::string> partners();
  tl::expected<void, std::string> purchases();
  tl::expected<void, std::string> returnables();
  tl::expected<void, std::string> week_of_sales();
  tl::expected<void, std::string> payments();
  tl::expected<void, std::string> minimums();
  tl::expected<void, std::string> deliveries();
  tl::expected<void, std::string> accounts_scene();
  tl::expected<void, std::string> stock_scene();
  tl::expected<void, std::string> van_scene();
  tl::expected<std::string, std::string> save_partner_row(std::string_view kind, const DemoPartner& row);

  const std::filesystem::path& data_;
  const RebuildSeams& seams_;
  CommandIds ids_;
  std::optional<std::int64_t> aside_ms_;  // the set-aside instant handed in

  HubConfig settings_;
  // Empty until set_aside has dealt with the old file, since opening the same name earlier would
  // open the old books.
  std::optional<hub::Store> books_;
  std::optional<std::filesystem::path> set_aside_;  // the old hub.sqlite's new path
  std::int64_t t_ = 0;                              // the rebuild instant, Unix ms
  std::int64_t t_secs_ = 0;
  kernel::day::Day today_{};
  std::int64_t d8_secs_ = 0;  // the same time eight days earlier, Unix seconds
  std::optional<Session> session_;
  std::string seller_;  // staff id holding the drawer on the demo days
  std::vector<std::string> customers_;
  std::vector<std::string> suppliers_;
};

tl::expected<void, std::string> Run::go() {
  auto config = load_config(data_ / "hub-config.json", [this] { return fresh_id(); });
  if (!config) return stop(std::move(config.error()));
  // Stands before set_aside, so the books of a hub that is not a demo one stay where they are.
  if (!config->demo) return stop("this hub is not a demo hub: nothing done");
  settings_ = std::move(*config);

  if (auto done = set_aside(); !done) return done;

  auto opened = hub::open_store(data_ / "hub.sqlite");
  if (!opened) return stop(error_text(opened.error()));
  books_.emplace(std::move(*opened));

  // No old main file means nothing to carry over; staff then creates the people if it finds no
  // owner.
  if (set_aside_) {
    if (auto carried = hub::carry_over_demo(*books_, *set_aside_, false); !carried) {
      return stop("identity: " + error_text(carried.error()));
    }
    report("identity: kept from the books set aside");
  }

  // Has to come before the import: once the catalogue holds a product that is not a starter,
  // opening_stock adds nothing, and the baskets that sell water and oil would lack them.
  if (auto seeded = opening_stock(*books_, settings_); !seeded) return stop(std::move(seeded.error()));
  auto imported = import_catalogue(*books_, settings_, catalogue_csv());
  if (!imported) return stop(std::move(imported.error()));
  if (!imported->problems.empty()) return stop("catalogue refused: " + dto::problems_text(imported->problems));
  report("catalogue: " + std::to_string(imported->created) + " products added");

  // Read once and kept, so the scene steps count their dates and hours from the same instant even
  // if the run takes a while.
  t_ = demo::now_ms(seams_.clock);
  t_secs_ = t_ / 1000;
  today_ = local_day(t_secs_);
  // 691,200 seconds are eight days of 86,400. The first sales fall six days back, so invoices
  // dated here come before them.
  d8_secs_ = t_secs_ - 691'200;

  // The order carries dependencies: purchases needs the ids from partners, payments needs the
  // balances left by the sales, deliveries takes its documents from those sales, accounts_scene
  // reads customers by position, and stock_scene splits a receipt of the purchased milk.
  for (auto step : {&Run::staff, &Run::partners, &Run::purchases, &Run::returnables, &Run::week_of_sales,
                    &Run::payments, &Run::minimums, &Run::deliveries, &Run::accounts_scene, &Run::stock_scene, &Run::van_scene}) {
    if (auto done = (this->*step)(); !done) return done;
  }
  return {};
}

// The books file and its companions move as one set. When one of them cannot
// move, those already moved are put back: a main file left without its
// write-ahead log loses its last commits, and a new main file next to the old
// log would take in the old log's pages.
tl::expected<void, std::string> Run::set_aside() {
  // A handed-in instant fixes the file name, so a rebuild started again with the same instant
  // finds what the first attempt moved. Without one the clock gives the name.
  const std::int64_t s = aside_ms_.value_or(demo::now_ms(seams_.clock));
  const std::filesystem::path books = data_ / "hub.sqlite";
  if (const auto aside = set_aside_path(data_, s); aside_ms_ && present(aside)) {
    take_up_cut_rebuild(aside);
    return {};
  }
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
  // The empty suffix stands for the main file. Each file keeps its ending under the new name,
  // which is how SQLite pairs a log with its database: for the instant 5000 the log becomes
  // hub.sqlite.before-seed-5000-wal.
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path from = books;
    from += std::string(suffix);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(from, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) continue;
    std::filesystem::path to = set_aside_path(data_, s);
    to += std::string(suffix);
    std::filesystem::rename(from, to, ec);
    if (ec) {
      // Put back in reverse order of the moves. An error here is dropped, and the caller gets the
      // one that stopped the move.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code ignored;
        std::filesystem::rename(it->second, it->first, ignored);
      }
      return stop(os_error_text(ec.value()));
    }
    moved.emplace_back(std::move(from), std::move(to));
  }
  // Reported after the loop, when the moves are no longer undone. set_aside_ is filled for the
  // main file alone, so go skips the carry-over when there was none.
  for (const auto& [from, to] : moved) {
    report("set aside: " + to.string());
    if (from == books) set_aside_ = to;
  }
  return {};
}

// The books were set aside at `aside` by a rebuild cut short. While the
// books' name is empty, its companions there are the set-aside books' own,
// left behind by the cut; otherwise they and the main file are the cut
// rebuild's work, deleted companions first so a second cut cannot leave its
// log to be taken for the set-aside books'.
void Run::take_up_cut_rebuild(const std::filesystem::path& aside) {
  const std::filesystem::path books = data_ / "hub.sqlite";
  const bool unfinished = present(books);
  for (std::string_view suffix : {"-wal", "-shm"}) {
    std::filesystem::path from = books;
    from += std::string(suffix);
    if (!present(from)) continue;
    std::filesystem::path to = aside;
    to += std::string(suffix);
    std::error_code ec;
    if (unfinished) {
      std::filesystem::remove(from, ec);
    } else {
      std::filesystem::rename(from, to, ec);
    }
  }
  std::error_code ec;
  // Removing a name that is not there is no error, so this line serves both cases.
  std::filesystem::remove(books, ec);
  report("set aside earlier: " + aside.string());
  set_aside_ = aside;
}

tl::expected<void, std::string> Run::staff() {
  auto members = desktop::staff(*books_);
  if (!members) return stop(std::move(members.error()));
  // An owner may already be there when old books were carried over. Then nobody is created, and
  // the configured PINs are not used.
  auto owner = std::find_if(members->begin(), members->end(), [](const auto& m) { return m.role == "owner"; });
  if (owner != members->end()) {
    session_ = Session{owner->id, owner->name, "owner"};
    auto cashier = std::find_if(members->begin(), members->end(), [](const auto& m) { return m.role == "cashier"; });
    // The drawer goes to the first cashier listed, or to the owner when there is none.
    seller_ = cashier != members->end() ? cashier->id : owner->id;
    report("staff: kept, with their own PINs");
    return {};
  }

  // The owner comes first: its session is needed to add the others, and its PIN goes into each of
  // their forms as the approval.
  auto created = create_owner(*books_, fresh_id(), kOwnerName, seams_.pins.owner, new_salt(seams_.random));
  if (!created) return stop(std::move(created.error()));
  session_ = std::move(*created);
  // A lock table of this run's own: the approvals here never meet a login.
  LoginLocks locks;
  auto add = [&](std::string_view name, std::string_view role,
                 const std::string& pin) -> tl::expected<dto::StaffDto, std::string> {
    NewStaff member{fresh_id(), std::string(name), std::string(role), pin, seams_.pins.owner,
                    new_salt(seams_.random), std::nullopt};
    return add_staff(*books_, locks, session_, member, t_, std::chrono::steady_clock::now());
  };
  if (auto manager = add(kManagerName, "manager", seams_.pins.manager); !manager) {
    return stop(std::move(manager.error()));
  }
  auto cashier = add(kCashierName, "cashier", seams_.pins.cashier);
  if (!cashier) return stop(std::move(cashier.error()));
  seller_ = cashier->id;
  return {};
}

// Returns the id it made, so the caller can refer to the partner without looking it up. It passes
// on the session, so staff has to have run.
tl::expected<std::string, std::string> Run::save_partner_row(std::string_view kind, const DemoPartner& row) {
  std::string id = fresh_id();
  auto saved = save_partner(*books_, settings_, session_, partner_form(kind, row.name, row.terms, row.limit, row.phone),
                            id, t_);
  if (!saved) return stop(std::move(saved.error()));
  return id;
}

tl::expected<void, std::string> Run::partners() {
  for (const auto& row : demo_customers()) {
    auto id = save_partner_row("customer", row);
    if (!id) return stop(std::move(id.error()));
    customers_.push_back(std::move(*id));
  }
  for (const auto& row : demo_suppliers()) {
    auto id = save_partner_row("supplier", row);
    if (!id) return stop(std::move(id.error()));
    suppliers_.push_back(std::move(*id));
  }
  report("partners: " + std::to_string(customers_.size()) + " customers, " + std::to_string(suppliers_.size()) +
         " suppliers");
  return {};
}

tl::expected<void, std::string> Run::purchases() {
  auto listed = hub::catalogue::all_products(books_->connection());
  if (!listed) return stop(error_text(listed.error()));
  std::vector<std::vector<dto::PurchaseLineFormDto>> lines(suppliers_.size());
  const auto& table = demo_products();
  // The second condition keeps the modulo below from dividing by zero when there are no suppliers.
  for (std::size_t i = 0; i < table.size() && !lines.empty(); ++i) {
    const auto& row = table[i];
    // The table holds no ids, so the row is matched to the stored product by its exact French
    // name.
    auto product = std::find_if(listed->begin(), listed->end(), [&](const auto& p) { return p.name_fr == row.name_fr; });
    if (product == listed->end()) return stop("product");
    const auto& level = row.levels.front();
    auto price = Money::parse(level.breaks.front().price, dinars());
    if (!price) return stop("price");
    // The demo buys at 80 % of the first selling price.
    const std::int64_t cost = price->minor * 8 / 10;
    // Deals the products out in turn: with three suppliers, rows 0, 3, 6, 9 and 12 go to the
    // first. The cost was cut to a whole minor unit by the division; 140,00 gives 11200, written
    // as 112.00.
    lines[i % lines.size()].push_back(
        {product->id.to_string(), std::string(level.code), std::string(row.purchase_count), money_text(cost)});
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::int64_t sum = 0;
    for (const auto& line : lines[k]) {
      auto count = kernel::Qty::parse(line.count);
      if (!count) return stop("qty");
      auto price = Money::parse(line.price, dinars());
      if (!price) return stop("price");
      // The count is in thousandths, hence the division by 1000. For 480 packets at 112.00 it is
      // 480000 × 11200 / 1000 = 5376000, or 53,760.00.
      sum += count->milli * price->minor / 1000;
    }
    // Pads to five digits, so the first invoice is FA-2026-00812. The size test keeps the unsigned
    // subtraction from wrapping if the number were longer.
    std::string number = std::to_string(812 + k);
    number.insert(0, number.size() < 5 ? 5 - number.size() : 0, '0');
    // The total is the sum of the lines plus 20 %, in line with the 2000 basis points of the "std"
    // rate: lines of 53,760.00 would give 64,512.00. The invoice is dated eight days back but
    // posted with the rebuild's own instant.
    dto::PurchaseFormDto form{fresh_id(), suppliers_[k], "FA-2026-" + number, day_text(d8_secs_),
                              money_text(sum * 12 / 10), lines[k]};
    if (auto posted = post_purchase(*books_, settings_, session_, form, t_secs_); !posted) {
      return stop(std::move(posted.error()));
    }
  }
  report("purchases: " + std::to_string(suppliers_.size()) + " supplier invoices");
  return {};
}

tl::expected<void, std::string> Run::returnables() {
  // The crate is saved first because the links below need its id.
  auto crate = save_returnable(*books_, session_, dto::ReturnableDto{std::nullopt, "Casier", "صندوق", true}, fresh_id());
  if (!crate) return stop(std::move(crate.error()));
  auto listed = catalogue(*books_, settings_);
  if (!listed) return stop(std::move(listed.error()));
  std::size_t linked = 0;
  for (const auto& item : listed->items) {
    // Chosen by level code, not by name, so the starter water and the UHT milk, which both have a
    // "pack" level, each get one crate per pack.
    const bool by_pack =
        std::any_of(item.levels.begin(), item.levels.end(), [](const auto& level) { return level.first == "pack"; });
    if (!by_pack) continue;
    if (auto saved = hub::returnables::save_links(*books_, item.id, {{"pack", *crate, 1}}); !saved) {
      return stop(error_text(saved.error()));
    }
    ++linked;
  }
  report("returnables: a crate on " + std::to_string(linked) + " products sold by the pack");
  return {};
}

tl::expected<void, std::string> Run::week_of_sales() {
  std::size_t posted = 0;
  std::size_t on_account = 0;
  // Oldest day first, so each drawer opens after the one before it was closed: a day closes two
  // hours after its instant, and the next opens sixteen hours after it.
  for (std::int64_t d = 6; d >= 0; --d) {
    const std::int64_t day_ms = t_ - d * kDayMs;
    const std::string cash_session = fresh_id();
    if (auto opened = open_drawer(*books_, settings_, seller_, cash_session, "5000.00", day_ms - 8 * kHourMs);
        !opened) {
      return stop(std::move(opened.error()));
    }
    // Even values of d take baskets 1, 3, 5 and 7, odd ones 2, 4 and 6. From 6 down to 0 that
    // makes 4 × 4 + 3 × 3 = 25 sales if each one posts.
    for (int b = d % 2 == 0 ? 1 : 2; b <= 7; b += 2) {
      DemoSale sale;
      sale.lines = demo_baskets()[static_cast<std::size_t>(b - 1)];
      // Basket 1 is sold seven hours before the day's instant and basket 7 one hour before, so
      // sales lie after the opening at minus eight hours and today's are not in the future.
      sale.at_secs = (day_ms - 7 * kHourMs + (b - 1) * kHourMs) / 1000;
      sale.now_secs = t_secs_;
      // Every fourth posted sale goes on account. With four customers the index is then 3 each
      // time (3, 7 and 11 all leave 3), so these sales share the one customer whose terms are
      // "unlimited".
      if (posted % 4 == 3 && !customers_.empty()) sale.customer = customers_[posted % customers_.size()];
      sale.transfer = !sale.customer && (b - 1) % 3 == 0;
      sale.command = fresh_id();
      auto made = checkout(*books_, settings_, sale);
      if (!made) return stop(std::move(made.error()));
      if (*made) {
        ++posted;
        if (sale.customer) ++on_account;
      }
    }
    // Today's drawer stays open, so the counter finds one.
    if (d == 0) break;
    // The expected amount is read back and given as the closing amount, so the demo days close
    // without a difference.
    auto open = drawer(*books_, settings_);
    if (!open) return stop(std::move(open.error()));
    if (!*open) return stop("drawer");
    if (auto closed = close_drawer(*books_, settings_, seller_, cash_session, (*open)->expected, day_ms + 2 * kHourMs);
        !closed) {
      return stop(std::move(closed.error()));
    }
  }
  report("sales: " + std::to_string(posted) + " over 7 days (" + std::to_string(on_account) +
         " on account); today's drawer left open");
  return {};
}

tl::expected<void, std::string> Run::payments() {
  auto listed = desktop::partners(*books_, settings_, session_, "customer");
  if (!listed) return stop(std::move(listed.error()));
  // Balances are compared as text with two decimals. The first row that is not zero is used; if
  // there is none, the customer payments are left out.
  auto owing = std::find_if(listed->begin(), listed->end(), [](const auto& row) { return row.balance != "0.00"; });
  if (owing != listed->end()) {
    auto balance = Money::parse(owing->balance, dinars());
    if (!balance) return stop("balance");
    // Half is paid in cash and a quarter by cheque, both rounded down, which leaves about a
    // quarter uncovered: 1,000.00 gives 500.00, 250.00 and a rest of 250.00.
    const std::int64_t half = balance->minor / 2;
    const std::int64_t quarter = balance->minor / 4;
    dto::AccountPaymentDto cash{fresh_id(), owing->id, money_text(half), "cash", "", "", ""};
    if (auto paid = receive_payment(*books_, settings_, session_, cash, t_secs_); !paid) {
      return stop(std::move(paid.error()));
    }
    auto due = day_of_ms(t_, 10);
    if (!due) return stop("due");
    auto cheque = bank_receipt_form(fresh_id(), "cheque", owing->id, money_text(quarter), "0048213", kBankOfPayment, *due);
    if (auto paid = receive_payment(*books_, settings_, session_, cheque, t_secs_); !paid) {
      return stop(std::move(paid.error()));
    }
  }
  if (!suppliers_.empty()) {
    dto::AccountPaymentDto transfer{fresh_id(), suppliers_.front(), "20000.00", "transfer", "VIR-2026-0042", "", ""};
    if (auto paid = pay_supplier(*books_, settings_, session_, transfer, t_secs_); !paid) {
      return stop(std::move(paid.error()));
    }
  }
  report("payments: one customer payment, one supplier payment");
  return {};
}

tl::expected<void, std::string> Run::minimums() {
  auto listed = catalogue(*books_, settings_);
  if (!listed) return stop(std::move(listed.error()));
  const std::size_t count = std::min<std::size_t>(4, listed->items.size());
  std::size_t running_low = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const auto& item = listed->items[n];
    std::int64_t minimum = 5;
    if (n % 2 == 0) {
      // Ten above what is on hand, so the product shows as running low.
      minimum = 10;
      // Keeps the part before the point, or the whole text when there is none: 37.5 gives 37 and a
      // minimum of 47.
      const std::string whole = item.on_hand.substr(0, item.on_hand.find('.'));
      std::int64_t value = 0;
      const char* end = whole.data() + whole.size();
      // The number is used if the whole text was read and adding ten cannot overflow; otherwise
      // the minimum stays at 10.
      if (auto [at, ec] = std::from_chars(whole.data(), end, value); ec == std::errc() && at == end && !whole.empty() &&
                                                                      value <= std::numeric_limits<std::int64_t>::max() - 10) {
        minimum = value + 10;
      }
      ++running_low;
    }
    // save_product takes a whole product form, so it is filled from what the catalogue lists and
    // the minimum is set on top. A field left out here would be handed over empty.
    dto::ProductFormDto form;
    form.id = item.id;
    form.name_fr = item.name_fr;
    form.name_ar = item.name_ar;
    form.vat = item.vat;
    form.decimal = item.decimal;
    for (const auto& [code, per] : item.levels) form.levels.push_back({code, per, ""});
    for (const auto& price : item.prices) form.prices.push_back({price.level, price.min, price.unit});
    // Every barcode as an extra one, which keeps them in the catalogue's order.
    form.extra_barcodes = item.barcode_levels;
    form.minimum = std::to_string(minimum);
    form.returnables = item.returnables;
    if (auto saved = save_product(*books_, settings_, session_, form, item.id); !saved) {
      return stop(std::move(saved.error()));
    }
  }
  report("minimums: on 4 products, " + std::to_string(running_low) + " of them running low");
  return {};
}

// Planned and moved through the deliveries screen's own command bodies, as
// the owner.
tl::expected<void, std::string> Run::deliveries() {
  // Asks for the last 7 days, where week_of_sales put its sales. Fewer than four rows give fewer
  // deliveries.
  auto listed = sales(*books_, settings_, session_, 7, t_secs_);
  if (!listed) return stop(std::move(listed.error()));
  const std::size_t count = std::min<std::size_t>(4, listed->rows.size());
  for (std::size_t k = 0; k < count; ++k) {
    const bool first = k % 2 == 0;
    const dto::DeliveryFormDto form{fresh_id(),
                                    listed->rows[k].document,
                                    desktop::day_text(today_),
                                    std::string(first ? kFirstDriver : kSecondDriver),
                                    first ? "Camion 1" : "Camion 2",
                                    "",
                                    ""};
    auto planned = plan_delivery(*books_, settings_, session_, form, t_);
    if (!planned) return stop(std::move(planned.error()));
    if (k == 0) {
      const dto::DeliveryMoveDto move{planned->id, "on_the_way", "", "", ""};
      auto moved = move_delivery(*books_, settings_, session_, move, t_);
      if (!moved) return stop(std::move(moved.error()));
    }
  }
  report("deliveries: " + std::to_string(count) + " for today, 2 drivers");
  return {};
}

tl::expected<void, std::string> Run::accounts_scene() {
  auto nour = save_partner_row("customer", over_limit_customer());
  if (!nour) return stop(std::move(nour.error()));
  auto nour_id = hub::partners::PartnerId::parse(*nour);
  if (!nour_id) return stop("id");
  // Above the customer's 30,000.00 limit, dated with the purchases.
  hub::opening::OpeningBalanceInput opening{session_->user, *nour_id, Money{3'480'000, dinars()}, t_,
                                            local_day(d8_secs_)};
  // 3,480,000 minor units are 34,800.00, so the customer stands 4,800.00 over the limit without
  // any sale.
  if (auto set = hub::opening::set_customer(*books_, opening); !set) return stop(error_text(set.error()));

  auto sahel = save_partner_row("supplier", oil_supplier());
  if (!sahel) return stop(std::move(sahel.error()));
  auto sahel_id = hub::partners::PartnerId::parse(*sahel);
  if (!sahel_id) return stop("id");
  // The same input is used again with another partner and amount; user, instant and date stay as
  // set above.
  opening.partner = *sahel_id;
  opening.amount = Money{8'500'000, dinars()};
  if (auto set = hub::opening::set_supplier(*books_, opening); !set) return stop(error_text(set.error()));

  if (customers_.size() < 4) return stop("id");
  auto due_today = day_of_ms(t_, 0);
  if (!due_today) return stop(std::move(due_today.error()));
  auto cheque =
      bank_receipt_form(fresh_id(), "cheque", customers_[3], "18500.00", "0072941", kBankOfCheque, *due_today);
  if (auto paid = receive_payment(*books_, settings_, session_, cheque, t_secs_); !paid) {
    return stop(std::move(paid.error()));
  }
  auto due_later = day_of_ms(t_, 30);
  if (!due_later) return stop(std::move(due_later.error()));
  auto traite = bank_receipt_form(fresh_id(), "traite", customers_[0], "25000.00", "LC-0117", kBankOfTraite, *due_later);
  if (auto paid = receive_payment(*books_, settings_, session_, traite, t_secs_); !paid) {
    return stop(std::move(paid.error()));
  }
  report("scenes: a customer over their limit, a cheque due today, a traite");
  return {};
}

tl::expected<void, std::string> Run::stock_scene() {
  auto milk = product_id_by_name(*books_, "Lait UHT 1 L");
  if (!milk) return stop(std::move(milk.error()));
  auto milk_bytes = parse_id(*milk);
  if (!milk_bytes) return stop("id");
  auto receipts = hub::lots::receipts_of_product(*books_, *milk_bytes, 1);
  if (!receipts) return stop(error_text(receipts.error()));
  if (!receipts->empty()) {
    const std::int64_t q = receipts->front().qty_milli;
    // The second lot takes q - third, so the two add up to the receipt whatever the remainder. For
    // the milk purchase of 600, q is 600000 and the lots are 200 and 400.
    const std::int64_t third = q / 3;
    auto soon = day_of_ms(t_, 12);
    auto later = day_of_ms(t_, 75);
    if (!soon || !later) return stop("day");
    std::vector<dto::LotDto> lots{{"L2610", *soon, kernel::Qty{third}.to_string()},
                                  {"L2701", *later, kernel::Qty{q - third}.to_string()}};
    if (auto recorded = record_lots(*books_, session_, id_text(receipts->front().movement), lots, t_); !recorded) {
      return stop(std::move(recorded.error()));
    }
  }

  auto couscous = product_id_by_name(*books_, "Couscous moyen 1 kg");
  if (!couscous) return stop(std::move(couscous.error()));
  auto from = day_of_ms(t_, -3);
  auto until = day_of_ms(t_, 20);
  if (!from || !until) return stop("day");
  dto::PromotionDto promotion{"", *couscous, "carton", "10", "1", *from, *until, true};
  if (auto saved = save_promotion(*books_, session_, promotion, fresh_id(), t_); !saved) {
    return stop(std::move(saved.error()));
  }
  report("scenes: milk lots (one expiring in 12 days), a free-units promotion");
  return {};
}

tl::expected<void, std::string> Run::van_scene() {
  auto depot = hub::warehouses::WarehouseId::parse(settings_.warehouse);
  if (!depot) return stop("warehouse");
  // Makes sure the depot has its warehouse record, as it is the source of the transfer below.
  if (auto ensured = hub::warehouses::ensure_default(*books_, *depot, kDefaultWarehouseName, t_); !ensured) {
    return stop(error_text(ensured.error()));
  }
  const std::string van = fresh_id();
  dto::WarehouseDto form{"", "Camion 1 — " + std::string(kFirstDriver), true, false, true};
  if (auto saved = save_warehouse(*books_, settings_, session_, form, van, t_); !saved) return stop(std::move(saved.error()));

  std::vector<dto::TransferLineDto> lines;
  for (const auto& load : van_load()) {
    // A product the catalogue no longer holds only shortens the load.
    if (auto product = product_id_by_name(*books_, load.name_fr)) {
      lines.push_back({std::move(*product), std::string(load.level), std::string(load.count)});
    }
  }
  if (!lines.empty()) {
    dto::TransferDto transfer_form{fresh_id(), settings_.warehouse, van, std::move(lines), "Chargement du matin"};
    if (auto moved = transfer(*books_, session_, transfer_form, t_secs_); !moved) return stop(std::move(moved.error()));
  }

  dto::ExpenseFormDto fuel{fresh_id(), "fuel", "Gasoil Camion 1", "3500.00", "cash", "", "", ""};
  if (auto paid = record_expense(*books_, settings_, session_, fuel, t_secs_); !paid) {
    return stop(std::move(paid.error()));
  }
  report("scenes: " + std::string(kFirstDriver) + "'s van loaded, fuel paid from the drawer");
  return {};
}

}  // namespace

tl::expected<void, std::string> rebuild(const std::filesystem::path& data, const RebuildSeams& seams,
                                        std::optional<std::int64_t> aside_ms) {
  Run run(data, seams, aside_ms);
  return run.go();
}

// The same instant gives the same path, which is how a repeated rebuild finds the earlier file.
// set_aside adds -wal or -shm to it for the companions.
std::filesystem::path set_aside_path(const std::filesystem::path& data, std::int64_t at_ms) {
  return data / ("hub.sqlite.before-seed-" + std::to_string(at_ms));
}

void log(const std::filesystem::path& data, Clock& clock, std::string_view line) {
  append_log(data / "sync.log", desktop::now_ms(clock), "demo: " + std::string(line));
}

// A clock set before 1970 gives 0, not a negative instant.
std::int64_t now_ms(Clock& clock) {
  const std::int64_t ms = clock.now_unix_ms();
  return ms < 0 ? 0 : ms;
}

// Fills the salt with random bytes, then fixes six bits the way a version 4 UUID does: the high
// half of byte 6 becomes 4 and the top two bits of byte 8 become 10. Two bytes of 0xff would turn
// into 0x4f and 0xbf.
Salt new_salt(RandomSource& random) {
  Salt salt{};
  random.fill(salt.data(), salt.size());
  salt[6] = static_cast<std::uint8_t>((salt[6] & 0x0f) | 0x40);
  salt[8] = static_cast<std::uint8_t>((salt[8] & 0x3f) | 0x80);
  return salt;
}

std::string day_text(std::int64_t unix_secs) { return desktop::day_text(local_day(unix_secs)); }

tl::expected<std::string, std::string> day_of_ms(std::int64_t unix_ms, std::int64_t offset) {
  const std::int64_t day = local_day(unix_ms / 1000).number;
  // The limits are compared before adding, by subtracting day from them in 64 bits, so neither the
  // sum nor the cast to 32 bits can overflow.
  if (offset > std::numeric_limits<std::int32_t>::max() - day || offset < std::numeric_limits<std::int32_t>::min() - day) {
    return tl::unexpected(std::string("day"));
  }
  return desktop::day_text(kernel::day::Day{static_cast<std::int32_t>(day + offset)});
}

// Reads the whole catalogue on each call and takes the first exact match; a name that is not found
// is an error naming the product.
tl::expected<std::string, std::string> product_id_by_name(hub::Store& books, std::string_view name_fr) {
  auto listed = hub::catalogue::all_products(books.connection());
  if (!listed) return tl::unexpected(error_text(listed.error()));
  auto found = std::find_if(listed->begin(), listed->end(), [&](const auto& p) { return p.name_fr == name_fr; });
  if (found == listed->end()) return tl::unexpected("no product " + std::string(name_fr));
  return found->id.to_string();
}

}  // namespace desktop::demo
