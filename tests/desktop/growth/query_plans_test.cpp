// The query plans of the hot paths, on books with a history: every statement
// that the sale (with its credit check and its ticket), the counter's
// snapshot, the sales list, a customer's statement and the running sums run
// is planned again by SQLite, and none may read a table of the books'
// history from end to end or sort rows in a temporary B-tree: either costs
// more with every sale the books hold, as an index added for one query can
// quietly make another do.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <regex>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/commands/common.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/state.hpp"
#include "hub/stock.hpp"
#include "hub/tallies.hpp"
#include "tests/desktop/growth/counter_books.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

constexpr const char* kBaraka = "019b0000-0000-7000-8000-0000000000c3";  // unlimited credit

// The tables that do not grow with the books' use: the catalogue, the
// places, the people and the settings. Any other may be large, and so may a
// name the plan gives that is not a table's.
const std::set<std::string, std::less<>> kSettledTables = {
    "products", "product_levels", "barcodes", "prices", "stock_minimums", "promotions", "returnables",
    "returnable_links", "product_variants", "warehouses", "settings", "staff", "series", "periods", "valuation",
    "supplier_codes", "partners", "catalogue_meta",
    // The schema, and the four counts the running sums compare after another program's commit.
    "sqlite_master", "tally_marks",
};

// Temporary B-trees that hold what the statement answers anyway, never more:
// (a piece of the statement's SQL, the plan's line, why).
struct Allowed {
  std::string_view sql;
  std::string_view line;
  std::string_view why;
};
constexpr Allowed kAllowed[] = {
    {"ORDER BY day, kind, seq", "USE TEMP B-TREE FOR ORDER BY",
     "a customer's statement orders every entry of the account, which it answers whole"},
    {"UNION SELECT currency FROM", "UNION USING TEMP B-TREE", "one row per currency of the customer's account"},
};

// The SQL of every statement run on a connection while it is watched, as
// prepared (parameters unexpanded), with the step it first ran in;
// statements of triggers are left out. The books' own connection and their
// reader, on which the big lists read from a thread of the cloud pool.
class Watched {
 public:
  explicit Watched(std::vector<sqlite3*> dbs) : dbs_(std::move(dbs)) {
    for (sqlite3* db : dbs_) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Watched::seen, this);
  }
  ~Watched() {
    for (sqlite3* db : dbs_) sqlite3_trace_v2(db, 0, nullptr, nullptr);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  std::map<std::string, std::string> statements() const {
    std::lock_guard<std::mutex> held(lock_);
    return statements_;
  }
  // Names the step the next statements run in.
  void step(std::string name) {
    std::lock_guard<std::mutex> held(lock_);
    step_ = std::move(name);
  }

 private:
  static int seen(unsigned, void* self, void* stmt, void* text) {
    const char* unexpanded = static_cast<const char*>(text);
    if (unexpanded != nullptr && std::string_view(unexpanded).substr(0, 2) == "--") return 0;  // a trigger's
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) {
      auto* watched = static_cast<Watched*>(self);
      std::lock_guard<std::mutex> held(watched->lock_);
      watched->statements_.emplace(sql, watched->step_);
    }
    return 0;
  }
  std::vector<sqlite3*> dbs_;
  mutable std::mutex lock_;
  std::string step_;
  std::map<std::string, std::string> statements_;
};

// The plan's lines of one statement, as EXPLAIN QUERY PLAN words them.
std::vector<std::string> plan_of(sqlite3* db, const std::string& sql) {
  std::vector<std::string> lines;
  sqlite3_stmt* stmt = nullptr;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, explain.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    lines.push_back(std::string("cannot plan: ") + sqlite3_errmsg(db));
    return lines;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    lines.emplace_back(detail != nullptr ? detail : "");
  }
  sqlite3_finalize(stmt);
  return lines;
}

// The statement's names for its tables (its aliases, and the tables' own).
std::map<std::string, std::string> tables_named(const std::string& sql) {
  static const std::regex from(R"((?:FROM|JOIN)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)", std::regex::icase);
  static const std::set<std::string> words = {"WHERE", "ON", "JOIN", "CROSS", "LEFT", "INNER", "NOT", "ORDER",
                                              "GROUP", "UNION", "LIMIT", "USING", "INDEXED", "AND"};
  std::map<std::string, std::string> names;
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), from); it != std::sregex_iterator(); ++it) {
    const std::string table = (*it)[1];
    names[table] = table;
    std::string alias = (*it)[2];
    std::string upper = alias;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!alias.empty() && words.count(upper) == 0) names[alias] = table;
  }
  return names;
}

// The table a SCAN or SEARCH line reads, by the statement's names; empty for
// other lines and for what is no table (a constant row, a subquery's rows, a
// table-valued function over a bound list).
std::string table_of(std::string_view line, const std::map<std::string, std::string>& names) {
  for (std::string_view head : {"SCAN ", "SEARCH "}) {
    if (line.substr(0, head.size()) != head) continue;
    const std::string_view rest = line.substr(head.size());
    const std::string name(rest.substr(0, rest.find(' ')));
    if (name.empty() || name[0] == '(' || name == "CONSTANT" || rest.find("VIRTUAL TABLE") != std::string_view::npos) {
      return "";
    }
    const auto found = names.find(name);
    return found == names.end() ? name : found->second;
  }
  return "";
}

// What is wrong with a statement's plan: a whole pass over a table that
// grows ("SCAN documents", through an index or not), or a temporary B-tree
// in a statement that reads one; one text per fault.
std::vector<std::string> faults_of(const std::string& sql, const std::vector<std::string>& plan) {
  const auto names = tables_named(sql);
  bool reads_growing = false;
  for (const std::string& line : plan) {
    const std::string table = table_of(line, names);
    if (!table.empty() && kSettledTables.count(table) == 0) reads_growing = true;
  }
  std::vector<std::string> faults;
  for (const std::string& line : plan) {
    const std::string table = table_of(line, names);
    if (line.substr(0, 5) == "SCAN " && !table.empty() && kSettledTables.count(table) == 0) {
      faults.push_back("reads the whole of " + table + " (" + line + ")");
    }
    if (line.find("TEMP B-TREE") == std::string::npos || !reads_growing) continue;
    const bool allowed = std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](const Allowed& a) {
      return sql.find(a.sql) != std::string::npos && line == a.line;
    });
    if (!allowed) faults.push_back("holds rows of a growing table in a temporary B-tree (" + line + ")");
  }
  return faults;
}

class QueryPlans : public CounterBooks {
 protected:
  void SetUp() override {
    CounterBooks::SetUp();
    if (HasFatalFailure()) return;
    // A history: cash sales, sales on account, a cheque that came back, a
    // receipt and a credit note put back on the account.
    for (int n = 0; n < 40; ++n) sale(1 + n % 5, "", R"({"cash":{"amount":"$"}})");
    std::vector<std::string> on_account;
    for (int n = 0; n < 40; ++n) on_account.push_back(sale(1 + n % 3, kBaraka, R"({"on_account":{"amount":"$"}})"));
    const std::string cheque_sale =
        sale(2, kBaraka, R"({"cheque":{"amount":"$","number":"CH-7","bank":"BNA","due":[2026,1,1]}})");
    const std::string key = "sale:" + document_of(cheque_sale) + ":0";
    call("hub_move_cheque", R"({"form":{"key":")" + key + R"(","to":"deposited","day":"2026-01-01","note":""}})");
    call("hub_move_cheque", R"({"form":{"key":")" + key + R"(","to":"bounced","day":"2026-01-01","note":"Sans provision"}})");
    call("hub_receive_payment", R"({"form":{"command":")" + fresh_id() + R"(","partner":")" + kBaraka +
                                    R"(","amount":"100","method":"cash","reference":"","bank":"","due":""}})");
    call("hub_return_sale", R"({"form":{"command":")" + fresh_id() + R"(","sale":")" + document_of(on_account[0]) +
                                R"(","reason":"Abîmé","amount":"60","refund":"account","lines":[{"line":0,"qty":"1","returned":true}],"at_unix_secs":1767225600}})");
  }
};

TEST_F(QueryPlans, HotPathsReadNoHistoryWhole) {
  std::map<std::string, std::string> statements;
  {
    Watched watched({books(), reader()});
    const auto run = [&](const std::string& name, const std::string& args) {
      watched.step(name);
      call(name, args);
    };
    const auto sell = [&](const char* step, int count, const std::string& customer, const std::string& payment) {
      watched.step(step);
      sale(count, customer, payment);
    };
    run("hub_snapshot", R"({"van":null})");
    run("hub_snapshot", R"({"van":"019b0000-0000-7000-8000-0000000000b1"})");
    run("hub_customer_credit", R"({"customer":")" + std::string(kBaraka) + R"("})");
    sell("a cash sale", 2, "", R"({"cash":{"amount":"$"}})");
    sell("a sale on account", 3, kBaraka, R"({"on_account":{"amount":"$"}})");
    sell("a sale by cheque", 1, kBaraka, R"({"cheque":{"amount":"$","number":"CH-9","bank":"CPA","due":[2026,1,1]}})");
    run("hub_ticket", R"({"ticket":{"number":"N1","date":"D","lines":[],"totals":[],"payments":[],"duplicate":false}})");
    run("hub_sales", R"({"days":1})");
    run("hub_sales", R"({"days":31})");
    run("hub_statement", R"({"partner":")" + std::string(kBaraka) + R"("})");
    // Another program's history, thousands of rows, one of them then
    // rewritten: the running sums start over, and until they are up again a
    // sale reads its own products' and customer's rows past them.
    {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(hub.slot.get()->db_path.c_str(), &other), SQLITE_OK);
      const char* history =
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
          " INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
          " SELECT 'elsewhere-' || i, 'elsewhere', 'elsewhere', 'count', 1, 'elsewhere', 0 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
          " INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
          " SELECT 'elsewhere-' || i, 'sale', 'E-' || i, 100, 'DZD', 'elsewhere', 20000 FROM n;"
          "INSERT INTO payments (document, line, method, amount_minor, currency)"
          " SELECT id, 0, 'on_account', 100, 'DZD' FROM documents WHERE customer = 'elsewhere';"
          "UPDATE stock_movements SET qty_milli = 2 WHERE id = 'elsewhere-1';"
          "UPDATE documents SET day = 20001 WHERE id = 'elsewhere-1';";
      EXPECT_EQ(sqlite3_exec(other, history, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
      sqlite3_close(other);
    }
    sell("a cash sale after another program's history", 2, "", R"({"cash":{"amount":"$"}})");
    sell("a sale on account after another program's history", 1, kBaraka, R"({"on_account":{"amount":"$"}})");
    // The running sums themselves: their reads after a start, and a
    // customer's rows past them inside a posting's transaction.
    watched.step("the running sums");
    {
      auto state = hub.slot.get();
      std::lock_guard<std::mutex> held(state->books->lock);
      hub::Store& store = state->books->store;
      // Still far behind: one product over every warehouse, one customer's
      // sales, their rows past the sums.
      {
        hub::OnHandReader stock(store);
        EXPECT_TRUE(stock.everywhere(kWater));
        EXPECT_TRUE(stock.tallied_totals(kWater));
      }
      EXPECT_TRUE(store.account_tally().of(store.connection(), kBaraka));
      hub::warm_tallies(store);
      ASSERT_TRUE(store.connection().execute_batch("BEGIN"));
      EXPECT_TRUE(store.account_tally().of(store.connection(), kBaraka));
      EXPECT_TRUE(store.account_tally().sums_of(store.connection(), kBaraka));
      ASSERT_TRUE(store.connection().execute_batch("ROLLBACK"));
    }
    statements = watched.statements();
  }
  ASSERT_GT(statements.size(), 40u) << "the steps ran too little to tell";
  // The sums so far and the rows past them, through the product's and the
  // customer's indexes, were what the sales after another program's history read.
  for (const char* piece : {"WHERE product = ?1 AND warehouse = ?2 AND rowid > ?3",
                            "WHERE product = ?1 AND rowid > ?2 ORDER BY warehouse, rowid",
                            "WHERE d.customer = ?2 AND d.kind = 'sale' AND p.method = 'on_account' AND p.rowid > ?1",
                            "FROM documents WHERE customer = ?2 AND kind = 'sale' AND rowid > ?1"}) {
    const auto ran = std::find_if(statements.begin(), statements.end(),
                                  [&](const auto& entry) { return entry.first.find(piece) != std::string::npos; });
    EXPECT_TRUE(ran != statements.end()) << "no statement read " << piece;
  }
  for (const auto& [sql, step] : statements) {
    const std::vector<std::string> plan = plan_of(books(), sql);
    std::string whole;
    for (const std::string& line : plan) whole += "\n    " + line;
    for (const std::string& fault : faults_of(sql, plan)) {
      ADD_FAILURE() << step << ": " << fault << "\n  " << sql << "\n  planned as:" << whole;
    }
  }
}

// The tables an owner's screen, a poll or a reprint must never read from end
// to end under the books' lock, whatever it shows: the history (a year of
// counter sales is 100,000 documents, their payments and movements, and as
// many outbox entries on a station without a relay) and the catalogue
// (100,000 products).
const std::set<std::string, std::less<>> kNeverWhole = {
    "stock_movements", "outbox", "payments", "customer_receipts", "documents", "sale_prices", "products",
    "product_levels", "barcodes", "prices",
};

// Whole reads of them that the screen answers anyway: (a piece of the
// statement's SQL, the table, why).
struct Whole {
  std::string_view sql;
  std::string_view table;
  std::string_view why;
};
constexpr Whole kWholeAllowed[] = {
    {"SELECT customer, currency, SUM(amount), SUM(ABS(amount)) FROM (", "customer_receipts",
     "every customer's balance (the owed total, the reminders) sums every receipt: a customer's account, not the "
     "counter's sales, of which the running sums keep the sales on account"},
};

// A SCAN line of one of those tables.
std::vector<std::string> whole_reads_of(const std::string& sql, const std::vector<std::string>& plan) {
  const auto names = tables_named(sql);
  std::vector<std::string> faults;
  for (const std::string& line : plan) {
    const std::string table = table_of(line, names);
    const bool allowed = std::any_of(std::begin(kWholeAllowed), std::end(kWholeAllowed), [&](const Whole& w) {
      return sql.find(w.sql) != std::string::npos && table == w.table;
    });
    if (line.substr(0, 5) == "SCAN " && kNeverWhole.count(table) != 0 && !allowed) {
      faults.push_back("reads the whole of " + table + " (" + line + ")");
    }
  }
  return faults;
}

TEST_F(QueryPlans, OwnerScreensReadNoHistoryNorCatalogueWhole) {
  const std::string receipt = "019b0000-0000-7000-8000-0000000000f1";  // the water's stock
  call("hub_record_lots", R"({"movement":")" + receipt +
                              R"(","lots":[{"code":"L1","expiry":"2026-01-20","qty":"40"},{"code":"L2","qty":"10"}]})");
  const json listed = json::parse(call("hub_catalogue", "{}"));
  json coffee;
  for (const auto& item : listed["items"]) {
    if (item["id"] == "019b0000-0000-7000-8000-0000000000a2") coffee = item;
  }
  ASSERT_FALSE(coffee.is_null());
  const std::string sold = document_of(sale(1, kBaraka, R"({"on_account":{"amount":"$"}})"));
  std::map<std::string, std::string> statements;
  {
    Watched watched({books(), reader()});
    const auto run = [&](const std::string& name, const std::string& args) {
      watched.step(name);
      call(name, args);
    };
    // Another station's write: the outbox is counted again from its rows.
    {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(hub.slot.get()->db_path.c_str(), &other), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(other, "INSERT INTO settings (key, value) VALUES ('elsewhere', '1')", nullptr, nullptr,
                             nullptr),
                SQLITE_OK);
      sqlite3_close(other);
    }
    run("hub_sync_status", "{}");
    run("hub_sync_status", "{}");
    run("hub_expiring_lots", R"({"days":30})");
    run("hub_save_product",
        R"({"form":{"id":"019b0000-0000-7000-8000-0000000000a2","name_fr":"Café moulu 250 g","name_ar":"قهوة مطحونة","vat":"std","decimal":false,"levels":[{"code":"U","per":"1","barcode":""}],"prices":[{"level":"U","min":"1","unit":"360.00"}],"opened":)" +
            coffee.dump() + "}}");
    run("hub_sale_reprint", R"({"document":")" + sold + R"("})");
    run("hub_sale_detail", R"({"document":")" + sold + R"("})");
    run("hub_invoice", R"({"document":")" + sold + R"("})");
    run("hub_label", R"({"product":")" + std::string(kWater) + R"(","level":"U"})");
    run("hub_cheques", "{}");
    run("hub_reminders", "{}");
    run("hub_dashboard", "{}");
    run("hub_top_sellers", R"({"days":30})");
    watched.step("the start's warming");
    desktop::warm_books(*hub.slot.get()->books);
    statements = watched.statements();
  }
  ASSERT_GT(statements.size(), 30u) << "the steps ran too little to tell";
  for (const auto& [sql, step] : statements) {
    const std::vector<std::string> plan = plan_of(books(), sql);
    std::string whole;
    for (const std::string& line : plan) whole += "\n    " + line;
    for (const std::string& fault : whole_reads_of(sql, plan)) {
      ADD_FAILURE() << step << ": " << fault << "\n  " << sql << "\n  planned as:" << whole;
    }
  }
}

}  // namespace
}  // namespace korvane_test
