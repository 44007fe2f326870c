// big_books: the start-up of a hub whose books are big.
//
//   big_books seed DATA MB   fills the data folder DATA (as the program's
//                            dz.korva.desktop) with books of about MB
//                            megabytes: 5,000 products, 10,000 counter sales
//                            through the command, then stock movements
//                            through the store until the file is that big
//   big_books start DATA     times set-up's steps as at the day's first start
//                            (the day's copy removed first), then the whole
//                            set-up and the first answer, then the same on a
//                            second start of the day
//   big_books copy DATA      times ways of copying the books: VACUUM INTO
//                            with its flush, and the store's two copies
//                            (the online backup, the file read alone)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "desktop/commands/backups.hpp"
#include "desktop/commands/starter_catalogue.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/handlers/register.hpp"
#include "records/settings_file.hpp"
#include "desktop/startup/setup.hpp"
#include "hub/backup.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::must;
using Clock = std::chrono::steady_clock;
using kernel::Qty;
using kernel::money::Money;

// Sales and stock movements take product numbers modulo kProducts, so each product they name has
// been imported.
constexpr int kProducts = 5000;
constexpr int kSales = 10000;

// The steady clock keeps a change of the system time out of the figures.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Builds an id from a number and a kind, so that later code can name a record again without
// looking it up: uuid(1, 0xd) is 019b000d-0000-7000-8000-000000000001. The kind keeps products
// (1), sale commands (0xc), receipts (0xe) and the others from sharing ids. It has room for four
// hex digits and n for twelve; the 36 characters then fit the buffer.
std::string uuid(long n, int kind) {
  char text[40];
  std::snprintf(text, sizeof text, "019b%04x-0000-7000-8000-%012lx", kind, n);
  return text;
}

// With two decimals, dinars(5000) is 50.00 DZD, the price that sale() writes as text.
Money dinars(std::int64_t minor) { return Money{minor, *kernel::money::Currency::make("DZD", 2)}; }

// Runs the program's set-up and commands in this process, without its window. Members are built in
// the order declared, and context takes slot and ids, so it must stay below them.
struct Hub {
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                  ids};

  explicit Hub(const fs::path& data) {
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, context);
    // Set-up draws its ids from the same generator as the commands. A failure throws, so a Hub
    // that exists has been through set-up.
    auto ready = desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [this] { return ids.next(); }});
    if (!ready) throw std::runtime_error("setup: " + ready.error());
  }

  std::string call(const std::string& name, nlohmann::json args) {
    return bench_support::call(dispatcher, name, std::move(args));
  }

  template <class F>
  void with_books(F&& f) {
    bench_support::with_books(slot, std::forward<F>(f));
  }
};

// Expects zero or more: % keeps the sign, so a negative amount would print a second minus after
// the point. 30000 gives "300.00".
std::string money_text(std::int64_t minor) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(minor / 100),
                static_cast<long long>(minor % 100));
  return text;
}

// Sale n takes the next five products in turn, so 1000 sales go once round the catalogue and the
// 10,000 of seed() sell each product ten times. The amounts must agree with each other: five lines
// at 50.00 make 250.00 net, the 20% tax is 50.00, and the cash paid is the total, 300.00.
nlohmann::json sale(long n, const std::string& command) {
  constexpr int kLines = 5;
  nlohmann::json items = nlohmann::json::array(), priced = nlohmann::json::array();
  for (int i = 0; i < kLines; ++i) {
    const std::string id = uuid((n * kLines + i) % kProducts, 1);
    items.push_back({id, "1"});
    priced.push_back({{"product", id}, {"level", "U"}, {"count", "1"}, {"unit", "50.00"}, {"net", "50.00"},
                      {"vat", "std"}});
  }
  const std::int64_t net = 5000 * kLines, tax = net / 5;
  const std::string total = money_text(net + tax);
  // The extra braces around payments and taxes make each an array holding one object; with one
  // pair fewer they would be bare objects.
  nlohmann::json checkout = {{"lines", items},
                             {"total", total},
                             {"currency", "DZD"},
                             {"customer", nullptr},
                             {"payments", {{{"cash", {{"amount", total}}}}}},
                             {"priced", priced},
                             {"taxes", {{{"code", "std"}, {"bps", 2000}, {"base", money_text(net)}, {"tax", money_text(tax)}}}}};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return {{"command", command},
          {"checkout", checkout},
          {"atUnixSecs", std::chrono::duration_cast<std::chrono::seconds>(now).count()}};
}

// Goes from owner and drawer to products and stock, then to the sales that use them, and last to
// the bulk movements. The ids depend only on the counters, so a second run on the same folder
// would offer the same ones again.
int seed(const fs::path& data, std::uintmax_t target_mb) {
  Hub hub(data);
  hub.call("hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
  hub.call("hub_open_drawer", {{"sessionId", uuid(1, 0xd)}, {"float", "5000,00"}});
  hub.with_books([&](hub::Store& books, desktop::HubConfig& config) {
    std::vector<hub::catalogue::CatalogueImportRow> rows;
    for (int i = 0; i < kProducts; ++i) {
      hub::catalogue::ProductRecord product{*kernel::ids::ProductId::parse(uuid(i, 1)),
                                            "Produit numéro " + std::to_string(i),
                                            "منتج " + std::to_string(i),
                                            "std",
                                            false,
                                            {{"U", Qty{1000}}},
                                            {{std::to_string(2000000000000 + i), "U"}}};
      // product is moved away here, so the receipts below read the ids from rows.
      rows.push_back({std::move(product), {{"U", {{Qty{1000}, dinars(5000)}}}}});
    }
    must(hub::catalogue::import_product(books, rows, dinars(0).currency).has_value(), "import");
    const auto counter = *hub::warehouses::WarehouseId::parse(config.warehouse);
    auto tx = hub::begin_immediate(books);
    must(tx.has_value(), "begin");
    for (int i = 0; i < kProducts; ++i) {
      // Each product receives 1,000,000,000, a million units at 1000 a unit. The sales and
      // movements below take one unit at a time, so the stock lasts far beyond any likely target
      // size.
      const hub::MovementRecord receipt{kernel::ids::ProductId::parse(uuid(i, 0xe))->bytes(), rows[i].product.id.bytes(),
                                        counter.bytes(), hub::MovementKind::receipt, 1'000'000'000,
                                        kernel::ids::ProductId::parse(uuid(0, 0xf))->bytes(), 0, {}};
      must(hub::insert_movement(books, receipt).has_value(), "receipt");
    }
    must(hub::commit(std::move(*tx)).has_value(), "commit");
  });
  const auto started = Clock::now();
  // Each sale gets its own command id, so none repeats an earlier command.
  for (long n = 0; n < kSales; ++n) hub.call("hub_validate_sale", sale(n, uuid(n, 0xc)));
  std::fprintf(stderr, "%d sales in %.0f ms\n", kSales, ms_since(started));

  // The bulk of a distributor's books is its stock ledger.
  const fs::path db = data / "hub.sqlite";
  long n = 0;
  // Committed pages can still sit in the write-ahead log, so both files count towards the target.
  // The size is checked only between batches: the books can pass the target by up to one batch,
  // and a target already reached adds no movements.
  while (fs::file_size(db) + fs::file_size(data / "hub.sqlite-wal") < target_mb * 1'000'000) {
    hub.with_books([&](hub::Store& books, desktop::HubConfig& config) {
      const auto counter = *hub::warehouses::WarehouseId::parse(config.warehouse);
      // One transaction for 100,000 rows avoids a commit for each. n runs on across batches, which
      // keeps the movement ids distinct.
      auto tx = hub::begin_immediate(books);
      must(tx.has_value(), "begin");
      for (int i = 0; i < 100000; ++i, ++n) {
        const hub::MovementRecord moved{kernel::ids::ProductId::parse(uuid(n, 0xa))->bytes(),
                                        kernel::ids::ProductId::parse(uuid(n % kProducts, 1))->bytes(),
                                        counter.bytes(), hub::MovementKind::sale, -1000,
                                        kernel::ids::ProductId::parse(uuid(n, 0xb))->bytes(),
                                        static_cast<std::uint32_t>(n % 5), {}};
        must(hub::insert_movement(books, moved).has_value(), "movement");
      }
      must(hub::commit(std::move(*tx)).has_value(), "commit");
    });
    std::fprintf(stderr, "%ld movements, %ju MB\n", n, fs::file_size(db) / 1'000'000);
  }
  return 0;
}

// Prints the time f takes and hands its result on, so an opened store stays open for the next
// step. f must return a value, and freeing that value is not timed.
template <class F>
auto timed(const char* what, F&& f) {
  const auto t = Clock::now();
  auto result = f();
  std::printf("  %-28s %8.0f ms\n", what, ms_since(t));
  return result;
}

int start(const fs::path& data) {
  auto& clock = desktop::system_clock();
  const fs::path backups = data / "backups";
  std::error_code ec;
  fs::remove_all(backups, ec);
  std::printf("books: %ju MB\nset-up steps, the day's first start:\n", fs::file_size(data / "hub.sqlite") / 1'000'000);
  {
    // This block closes its store at the end, before a Hub opens the same file. The settings come
    // first because later steps need the warehouse they name.
    auto config = timed("settings", [&] { return desktop::load_config(data / "hub-config.json", [] { return std::string(); }); });
    must(config.has_value(), "settings");
    auto books = timed("open and migrate", [&] { return hub::open_store(data / "hub.sqlite"); });
    must(books.has_value(), "open");
    timed("opening stock", [&] { return desktop::opening_stock(*books, *config); });
    timed("default warehouse", [&] {
      return hub::warehouses::ensure_default(*books, *hub::warehouses::WarehouseId::parse(config->warehouse),
                                             desktop::kDefaultWarehouseName, desktop::now_ms(clock));
    });
    timed("journal anchor", [&] { return desktop::close_drawer_anchor(*books, desktop::now_ms(clock)); });
    auto copied = timed("day's backup", [&] {
      return desktop::startup_backup(*books, backups, desktop::now_ms(clock), desktop::kAutomaticBackupsKept);
    });
    // The outer value says the step succeeded, the inner one that a copy was made. Without a copy,
    // the time printed would not be that of a backup.
    must(copied.has_value() && copied->has_value(), "backup");
  }
  for (const bool first : {true, false}) {
    // The steps above have just made the day's copy, so it goes again. The second round keeps the
    // copy left by the first.
    if (first) fs::remove_all(backups, ec);
    const auto t = Clock::now();
    // The Hub lives for one round, so the second start opens the books afresh. Both times count
    // from t, so the first answer includes set-up.
    Hub hub(data);
    const double setup_ms = ms_since(t);
    hub.call("hub_staff", nlohmann::json::object());
    std::printf("%s start: set-up %.0f ms, first answer (hub_staff) at %.0f ms\n",
                first ? "the day's first" : "a second", setup_ms, ms_since(t));
  }
  return 0;
}

int copy(const fs::path& data) {
  bench_support::Folder out;
  auto books = hub::open_store(data / "hub.sqlite");
  must(books.has_value(), "open");
  std::printf("books: %ju MB\n", fs::file_size(data / "hub.sqlite") / 1'000'000);
  const fs::path vacuumed = out.path / "vacuum.sqlite";
  timed("VACUUM INTO", [&] {
    // SQLite wants the target of VACUUM INTO to be absent or empty, hence a new name in a separate
    // folder.
    const std::string sql = "VACUUM INTO '" + vacuumed.string() + "'";
    return books->connection().execute_batch(sql.c_str());
  });
  timed("its flush", [&] {
    // fsync flushes the file's pages whichever descriptor wrote them, so a new read-only one will
    // do. Add this time to the one above to compare with the store's copies, which include their
    // flush.
    const int fd = ::open(vacuumed.c_str(), O_RDONLY | O_CLOEXEC);
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc;
  });
  // The store's two ways, each flushed and named as the program names them.
  const fs::path paged = out.path / "online.sqlite";
  timed("online backup, flushed", [&] { return hub::backup_into(*books, paged); });
  const fs::path alone = out.path / "alone.sqlite";
  timed("file alone, flushed", [&] { return hub::backup_alone_into(*books, alone); });
  // VACUUM INTO leaves out free pages, so its file can be smaller than the others.
  std::printf("sizes: VACUUM INTO %ju MB, online backup %ju MB, file alone %ju MB\n",
              fs::file_size(vacuumed) / 1'000'000, fs::file_size(paged) / 1'000'000, fs::file_size(alone) / 1'000'000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[1] : "";
  // A size that isn't a number reads as 0: the products and sales are still written, but no bulk
  // movements.
  if (what == "seed" && argc == 4) return seed(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (what == "start" && argc == 3) return start(argv[2]);
  if (what == "copy" && argc == 3) return copy(argv[2]);
  std::fprintf(stderr, "usage: big_books seed DATA MB | start DATA | copy DATA\n");
  return 2;
}
