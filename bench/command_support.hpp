#pragma once
// What the benchmarks of whole commands share: korvane-serve started and
// called over HTTP, a call through the dispatcher, the books of a set-up
// hub under their lock, a sale's arguments, and the raw transaction a sale
// is set against. The store benchmarks keep to bench/support.hpp.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/state.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/partners.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"
#include "tests/shell/peers.hpp"

namespace bench_support {

// One response read on `fd` (its head and Content-Length body): its text,
// or what came before the door closed the connection or `limit` passed.
inline std::string read_one(int fd, std::chrono::milliseconds limit) {
  std::string in;
  char buf[16384];
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto end = in.find("\r\n\r\n");
    const auto cl = in.find("Content-Length: ");
    if (end != std::string::npos && cl != std::string::npos && cl < end &&
        in.size() >= end + 4 + std::stoul(in.substr(cl + 16))) {
      return in;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return in;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return in;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// A korvane-serve started on the data folder under `xdg_data`, as the
// address line it prints tells it (http://127.0.0.1:PORT/#token=TOKEN).
struct Started {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string token;
};
// `files`: its descriptor limit, when not this process's.
inline Started start_serve(const std::string& program, const std::filesystem::path& xdg_data, rlim_t files = 0) {
  int out[2];
  must(::pipe(out) == 0, "pipe");
  Started started;
  started.pid = ::fork();
  if (started.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("XDG_DATA_HOME", xdg_data.c_str(), 1);
    if (files != 0) {
      const rlimit limit{files, files};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  const auto colon = line.rfind(':');
  const auto mark = line.find("#token=");
  if (colon == std::string::npos || mark == std::string::npos) throw std::runtime_error(program + ": " + line);
  started.port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  started.token = line.substr(mark + 7);
  return started;
}

// korvane-serve (KORVANE_SERVE, else the one built beside this benchmark)
// on the data folder under `xdg_data`, from its start to its end; `files`
// as start_serve's.
class Serve {
 public:
  explicit Serve(const std::filesystem::path& xdg_data, rlim_t files = 0) {
    const char* named = std::getenv("KORVANE_SERVE");
    const std::string program = named != nullptr && *named != '\0'
                                    ? std::string(named)
                                    : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                       "shell" / "korvane-serve")
                                          .string();
    auto started = start_serve(program, xdg_data, files);
    pid_ = started.pid;
    port_ = started.port;
    token_ = std::move(started.token);
  }
  ~Serve() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Serve(const Serve&) = delete;
  Serve& operator=(const Serve&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // A connection to it, or -1.
  int connect_to() const { return korvane_test::connect_to(port_); }
  // A call's request, `close` saying whether the connection ends after it.
  std::string request(const std::string& name, const std::string& args, bool close = true) const {
    return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token_ +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(args.size()) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n" + args;
  }
  // A page file asked for on a connection of its own: the whole response,
  // or what came within `limit`.
  std::string get(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const int fd = connect_to();
    const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string in = read_one(fd, limit);
    ::close(fd);
    return in;
  }
  // Sends a call; finish() reads its answer's body.
  int start(const std::string& name, const std::string& args) const {
    const int fd = connect_to();
    must(fd >= 0, "connect");
    const std::string raw = request(name, args);
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    return fd;
  }
  static std::string finish(int fd) {
    std::string in;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto end = in.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : in.substr(end + 4);
  }
  std::string call(const std::string& name, const std::string& args = "{}") const { return finish(start(name, args)); }

  // Its resident memory in MB once it has settled: the answers just written
  // are let go a moment after the last byte left.
  double settled_mb() const {
    double now = status("VmRSS:") / 1024;
    for (;;) {
      ::usleep(100'000);
      const double next = status("VmRSS:") / 1024;
      if (std::abs(next - now) < 0.25) return next;
      now = next;
    }
  }
  // A field of its /proc status: kB for memory, a count for threads.
  double status(const char* field) const { return status_field(field, "/proc/" + std::to_string(pid_) + "/status"); }
  // The processor time it has used, user and system, in seconds.
  double cpu_seconds() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char buf[4096] = {};
    const std::string text(buf, std::fread(buf, 1, sizeof buf - 1, f));
    std::fclose(f);
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the line.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// The answer's text, waited for when a task answers it (the imports, the big
// lists); a
// refused call stops the benchmark.
inline std::string call(const desktop::Dispatcher& dispatcher, const std::string& name, nlohmann::json args) {
  auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answer = done->get_future();
  desktop::answer_call(dispatcher, name, std::move(args), false,
                       [done](bool good, std::string text) { done->set_value({good, std::move(text)}); });
  auto [ok, out] = answer.get();
  if (!ok) throw std::runtime_error(name + ": " + out);
  return out;
}

// The program's commands over a data folder set up as at a start, on the
// system's clocks, the running sums warmed.
struct Program {
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                  ids};

  explicit Program(const std::filesystem::path& data) {
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, context);
    must(desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [this] { return ids.next(); }})
             .has_value(),
         "setup");
    if (auto& warming = slot.get()->books->warming; warming.joinable()) warming.join();
  }

  // Starts a call; its answer's text ("refused: " and the text for a
  // refusal) comes through the future, as a cloud command answers from a
  // thread of its own.
  std::future<std::string> start(const std::string& name, const std::string& args) {
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    desktop::answer_call(dispatcher, name, nlohmann::json::parse(args), false, [done](bool ok, std::string text) {
      if (!ok) text = "refused: " + text;
      done->set_value(std::move(text));
    });
    return answer;
  }
};

// The program over a data folder, started as the program starts it; the
// start's warming is left to run.
struct StartedHub {
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                  ids};

  explicit StartedHub(const std::filesystem::path& data) {
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, context);
    must(desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [this] { return ids.next(); }})
             .has_value(),
         "setup");
  }
  ~StartedHub() { slot.take(); }
  void wait_warm() {
    if (auto& warming = slot.get()->books->warming; warming.joinable()) warming.join();
  }
  std::string call(const std::string& name, const std::string& args) {
    return bench_support::call(dispatcher, name, nlohmann::json::parse(args));
  }
  std::mutex& books_lock() { return slot.get()->books->lock; }
};

// f(books, settings) with the books' lock held.
template <class F>
void with_books(desktop::StateSlot& slot, F&& f) {
  auto state = slot.get();
  std::lock_guard<std::mutex> lock(state->books->lock);
  f(state->books->store, state->config);
}

// The id text of the n-th thing of a `kind` (products are kind 1).
inline std::string bench_uuid(long n, int kind) {
  char text[40];
  std::snprintf(text, sizeof text, "019b%04x-0000-7000-8000-%012lx", kind, n);
  return text;
}

// `count` products, each with a unit and a pack of six, a barcode per level
// and one price per level, and 1,000 units received in the counter warehouse.
inline void seed_catalogue(hub::Store& books, const desktop::HubConfig& config, int count) {
  using kernel::Qty;
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  std::vector<hub::catalogue::CatalogueImportRow> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    hub::catalogue::ProductRecord product{*kernel::ids::ProductId::parse(bench_uuid(i, 1)),
                                          "Produit numéro " + std::to_string(i),
                                          "منتج " + std::to_string(i),
                                          "std",
                                          false,
                                          {{"U", Qty{1000}}, {"P6", Qty{6000}}},
                                          {{std::to_string(2000000000000 + 2 * i), "U"},
                                           {std::to_string(2000000000001 + 2 * i), "P6"}}};
    rows.push_back({std::move(product),
                    {{"U", {{Qty{1000}, kernel::money::Money{5000, dzd}}}},
                     {"P6", {{Qty{1000}, kernel::money::Money{27000, dzd}}}}}});
  }
  must(hub::catalogue::import_product(books, rows, dzd).has_value(), "import");
  const auto counter = *hub::warehouses::WarehouseId::parse(config.warehouse);
  auto tx = hub::begin_immediate(books);
  must(tx.has_value(), "begin");
  const auto source = *kernel::ids::ProductId::parse(bench_uuid(0, 0xf));
  for (int i = 0; i < count; ++i) {
    const hub::MovementRecord receipt{kernel::ids::ProductId::parse(bench_uuid(i, 0xe))->bytes(),
                                      rows[i].product.id.bytes(),
                                      counter.bytes(),
                                      hub::MovementKind::receipt,
                                      1'000'000,
                                      source.bytes(),
                                      static_cast<std::uint32_t>(i),
                                      {}};
    must(hub::insert_movement(books, receipt).has_value(), "receipt");
  }
  must(hub::commit(std::move(*tx)).has_value(), "commit");
}

// The customer id text of the n-th customer the seeds make (kind 2).
inline std::string customer_id(int n) { return bench_uuid(n, 2); }

// `count` customers with a credit limit far above what the seeds owe.
inline void seed_customers(hub::Store& books, int count) {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  for (int i = 0; i < count; ++i) {
    const hub::partners::PartnerRecord customer{hub::partners::Limit{kernel::money::Money{1'000'000'000'00, dzd}},
                                                customer_id(i), "Client " + std::to_string(i), "", "0550000000",
                                                "", "", "", "", hub::partners::PartnerKind::customer, true};
    must(hub::partners::set_terms(books, customer, 0).has_value(), "customer");
  }
}

// The shape of a seeded history: `sales` counter sales of `lines` lines
// each over `products` products, every tenth on account of one of
// `customers` (who pay each month's but the last, nine days after it),
// every fiftieth by cheque.
struct History {
  int sales = 0;
  int products = 0;
  int lines = 3;
  int customers = 20;
  bool stocked = false;  // each product first receives what the sales take
  std::string session;   // the cash session the payments are taken in; none when empty
};

// The history's sales, 300 a day up to today, as their postings leave the
// rows the reads go through (documents, payments, priced lines, taxes,
// movements, outbox entries of about a kilobyte, customer receipts), written
// in one transaction by hand.
inline void seed_history(hub::Store& books, const desktop::HubConfig& config, const History& shape) {
  auto& conn = books.connection();
  must(conn.execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto document = conn.prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES (?1, 'sale', ?2, ?3,"
      " 'DZD', ?4, ?5)");
  auto payment = conn.prepare(
      "INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day, session)"
      " VALUES (?1, 0, ?2, ?3, 'DZD', ?4, ?5, ?6, NULLIF(?7, ''))");
  auto priced = conn.prepare(
      "INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat)"
      " VALUES (?1, ?2, ?3, 'U', 1000, 5000, 5000, 'std')");
  auto tax = conn.prepare(
      "INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor) VALUES (?1, 'std', 2000, ?2, ?3)");
  auto moved = conn.prepare(
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES (?1, ?2, ?3, ?4,"
      " ?5, ?6, ?7)");
  auto queued = conn.prepare(
      "INSERT INTO outbox (id, lane, digest, state, payload) VALUES (?1, 'sales:H', ?2, 'pending', ?3)");
  auto paid = conn.prepare(
      "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES (?1, ?2, ?3, ?4, 'DZD',"
      " 'cash')");
  must(document && payment && priced && tax && moved && queued && paid, "prepare");
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int32_t today = desktop::local_day(now).number;
  const std::int64_t net = 5000LL * shape.lines, total = net + net / 5;
  const std::string source = bench_uuid(1, 0xf);
  // What the sales take of each product, received first.
  const std::int64_t takes = (static_cast<std::int64_t>(shape.sales) * shape.lines / shape.products + 1) * 1000;
  for (int p = 0; shape.stocked && p < shape.products; ++p) {
    must(moved->bind(1, std::string_view(bench_uuid(p, 0x4a))) &&
             moved->bind(2, std::string_view(bench_uuid(p, 1))) &&
             moved->bind(3, std::string_view(config.warehouse)) && moved->bind(4, std::string_view("receipt")) &&
             moved->bind(5, takes) && moved->bind(6, std::string_view(source)) &&
             moved->bind(7, std::int64_t{p}) && moved->run(),
         "receipt");
    moved->reset();
  }
  // A sale's entry as the relay would get it: about a kilobyte of JSON.
  const std::string payload = "{\"sale\":\"" + std::string(1000, 'x') + "\"}";
  std::vector<std::vector<std::int64_t>> owed(shape.customers);
  for (int n = 0; n < shape.sales; ++n) {
    const std::string id = bench_uuid(n, 0x4d);
    const std::int64_t day = today - (shape.sales - 1 - n) / 300;
    const bool on_account = n % 10 == 0;
    const bool cheque = n % 50 == 1;
    must(document->bind(1, std::string_view(id)) && document->bind(2, std::string_view("H-" + std::to_string(n))) &&
             document->bind(3, total) &&
             (on_account ? document->bind(4, std::string_view(customer_id(n / 10 % shape.customers)))
                         : document->bind_null(4)) &&
             document->bind(5, day) && document->run(),
         "document");
    document->reset();
    const std::string reference = "CH-" + std::to_string(n);
    must(payment->bind(1, std::string_view(id)) &&
             payment->bind(2, std::string_view(on_account ? "on_account" : cheque ? "cheque" : "cash")) &&
             payment->bind(3, total) &&
             (cheque ? payment->bind(4, std::string_view(reference)) && payment->bind(5, std::string_view("BNA")) &&
                           payment->bind(6, day + 30)
                     : payment->bind_null(4) && payment->bind_null(5) && payment->bind_null(6)) &&
             payment->bind(7, std::string_view(shape.session)) && payment->run(),
         "payment");
    payment->reset();
    for (int k = 0; k < shape.lines; ++k) {
      const std::string product = bench_uuid((static_cast<long>(n) * shape.lines + k) % shape.products, 1);
      must(priced->bind(1, std::string_view(id)) && priced->bind(2, std::int64_t{k}) &&
               priced->bind(3, std::string_view(product)) && priced->run(),
           "priced");
      priced->reset();
      must(moved->bind(1, std::string_view(bench_uuid(static_cast<long>(n) * 16 + k, 0x4e))) &&
               moved->bind(2, std::string_view(product)) && moved->bind(3, std::string_view(config.warehouse)) &&
               moved->bind(4, std::string_view("sale")) && moved->bind(5, std::int64_t{-1000}) &&
               moved->bind(6, std::string_view(id)) && moved->bind(7, std::int64_t{k}) && moved->run(),
           "movement");
      moved->reset();
    }
    must(tax->bind(1, std::string_view(id)) && tax->bind(2, net) && tax->bind(3, net / 5) && tax->run(), "tax");
    tax->reset();
    must(queued->bind(1, std::string_view("command:" + bench_uuid(n, 0x4f))) && queued->bind(2, std::int64_t{n}) &&
             queued->bind(3, std::string_view(payload)) && queued->run(),
         "outbox");
    queued->reset();
    if (on_account) {
      auto& blocks = owed[n / 10 % shape.customers];
      const auto block = static_cast<std::size_t>((today - day) / 30);
      if (blocks.size() <= block) blocks.resize(block + 1, 0);
      blocks[block] += total;
    }
  }
  int receipts = 0;
  for (int c = 0; c < shape.customers; ++c) {
    for (std::size_t block = 1; block < owed[c].size(); ++block) {
      if (owed[c][block] == 0) continue;
      must(paid->bind(1, std::string_view(bench_uuid(++receipts, 0x4c))) &&
               paid->bind(2, std::string_view(customer_id(c))) &&
               paid->bind(3, std::int64_t{today - 30 * static_cast<std::int64_t>(block) + 9}) &&
               paid->bind(4, owed[c][block]) && paid->run(),
           "receipt");
      paid->reset();
    }
  }
  must(conn.execute_batch("COMMIT").has_value(), "commit");
}

// hub_validate_sale's arguments: a sale under `command` of `lines` products
// from product `first_product` on, one unit each at 50.00, 20 % VAT, paid
// with `payment_kind` (and the JSON members `payment_extra` after its
// amount) by `customer` (or nobody), at `at_secs`.
inline std::string sale_args(const std::string& command, int first_product, int lines, const std::string& payment_kind,
                             const std::string& payment_extra, const std::string& customer, std::int64_t at_secs) {
  std::string items, priced;
  for (int i = 0; i < lines; ++i) {
    const std::string id = bench_uuid(first_product + i, 1);
    items += (i ? "," : "") + std::string(R"([")") + id + R"(","1"])";
    priced += (i ? "," : "") + std::string(R"({"product":")") + id +
              R"(","level":"U","count":"1","unit":"50.00","net":"50.00","vat":"std"})";
  }
  const std::int64_t net = 5000LL * lines;
  const std::int64_t tax = net / 5;
  const auto money = [](std::int64_t minor) {
    return std::to_string(minor / 100) + "." + (minor % 100 < 10 ? "0" : "") + std::to_string(minor % 100);
  };
  const std::string total = money(net + tax);
  return R"({"command":")" + command + R"(","checkout":{"lines":[)" + items + R"(],"total":")" + total +
         R"(","currency":"DZD","customer":)" + (customer.empty() ? "null" : "\"" + customer + "\"") +
         R"(,"payments":[{")" + payment_kind + R"(":{"amount":")" + total + "\"" + payment_extra +
         R"(}}],"priced":[)" + priced + R"(],"taxes":[{"code":"std","bps":2000,"base":")" + money(net) +
         R"(","tax":")" + money(tax) + R"("}]},"atUnixSecs":)" + std::to_string(at_secs) + "}";
}

// The rows of a 10-line cash sale written by hand on statements prepared
// once: the number, the document, the costed movements with their
// valuations, the payment, the priced lines and tax, two journal lines, the
// outbox entry and the command's receipt, in one immediate transaction.
class RawSale {
 public:
  explicit RawSale(sqlite3* db) : db_(db) {
    for (const char* sql : kSql) {
      sqlite3_stmt* stmt = nullptr;
      ok(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
      stmts_.push_back(stmt);
    }
  }
  RawSale(const RawSale&) = delete;
  RawSale& operator=(const RawSale&) = delete;
  ~RawSale() {
    for (auto* stmt : stmts_) sqlite3_finalize(stmt);
  }

  void post(int n, int first_product, const std::string& warehouse) {
    must(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    const std::string document = bench_uuid(n, 0x5a);
    const std::string number = "RAW-" + std::to_string(n);
    run(kSeries, {std::string("sale"), std::string("RAW"), std::int64_t{2026}, std::int64_t{n}});
    run(kDocument, {document, number, std::int64_t{60000}, std::string("DZD"), std::int64_t{20454}});
    for (int i = 0; i < 10; ++i) {
      const std::string product = bench_uuid(first_product + i, 1);
      run(kMovement, {bench_uuid(n * 16 + i, 0x5b), product, warehouse, std::string("sale"), std::int64_t{-1000}, document,
                      std::int64_t{i}, std::int64_t{2500000}, std::int64_t{0}});
      run(kValuation, {product, std::int64_t{999000}, std::int64_t{2500000}, std::string("DZD"), std::int64_t{2},
                       std::int64_t{1}});
      run(kPrice, {document, std::int64_t{i}, product, std::string("U"), std::int64_t{1000}, std::int64_t{5000},
                   std::int64_t{5000}, std::string("std")});
    }
    run(kPayment, {document, std::int64_t{0}, std::string("cash"), std::int64_t{60000}, std::string("DZD")});
    run(kTax, {document, std::string("std"), std::int64_t{2000}, std::int64_t{50000}, std::int64_t{10000}});
    const std::string payload(1500, 'x');
    const std::string hash(64, 'a');
    run(kJournal, {std::int64_t{-2 * n - 1}, "document:" + document, std::string("document"), payload, hash,
                   hash});
    run(kJournal, {std::int64_t{-2 * n - 2}, "sent:" + document, std::monostate{}, payload, hash, hash});
    run(kOutbox, {"command:" + document, std::string("sales:RAW"), std::int64_t{n}, payload});
    run(kReceipt, {"raw-" + document, std::int64_t{n}, number});
    must(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  }

 private:
  using Value = std::variant<std::int64_t, std::string, std::monostate>;
  enum Which { kSeries, kDocument, kMovement, kValuation, kPrice, kPayment, kTax, kJournal, kOutbox, kReceipt };
  static constexpr const char* kSql[] = {
      "INSERT INTO series (kind, site, year, last) VALUES (?1, ?2, ?3, ?4)"
      " ON CONFLICT (kind, site, year) DO UPDATE SET last = excluded.last",
      "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES (?1, 'sale', ?2, ?3, ?4, ?5)",
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, cost_e4, provisional)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      "INSERT INTO valuation (product, qty_milli, cost_e4, currency, exponent, costed) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
      " ON CONFLICT (product) DO UPDATE SET qty_milli = excluded.qty_milli, cost_e4 = excluded.cost_e4,"
      " costed = excluded.costed",
      "INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES (?1, ?2, ?3, ?4, ?5)",
      "INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor) VALUES (?1, ?2, ?3, ?4, ?5)",
      "INSERT INTO journal (seq, key, fact, payload, prev, hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      "INSERT INTO outbox (id, lane, digest, state, payload) VALUES (?1, ?2, ?3, 'pending', ?4)",
      "INSERT INTO command_receipts (command, digest, number) VALUES (?1, ?2, ?3)",
  };

  void run(Which which, std::initializer_list<Value> values) {
    sqlite3_stmt* stmt = stmts_[which];
    int i = 0;
    for (const auto& v : values) {
      ++i;
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        sqlite3_bind_int64(stmt, i, *n);
      } else if (std::holds_alternative<std::monostate>(v)) {
        sqlite3_bind_null(stmt, i);
      } else {
        const auto& text = std::get<std::string>(v);
        sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    ok(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }

  void ok(int rc, int want) const {
    if (rc != want) must(false, sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  std::vector<sqlite3_stmt*> stmts_;
};

}  // namespace bench_support
