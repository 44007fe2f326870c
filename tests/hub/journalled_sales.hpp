#pragma once
// Journalled books of a given size, for the journal check's benchmarks and
// the tests of the program's memory over many checks: the rows of
// three-line cash sales written as a posting leaves them, in one
// transaction, and movements no journal line covers. A failed step throws:
// books half made mean nothing.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"

namespace hub::testing {

inline void must_write(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("journalled sales: ") + what);
}

inline std::string journal_uuid(int n, int kind) {
  char tail[13];
  std::snprintf(tail, sizeof tail, "%04x%08x", kind, n);
  return std::string("01935f10-2030-7abc-8def-") + tail;
}

// `sales` cash sales of three products, each journalled as a posting does:
// its rows, the document's fact, then its outbox entry.
inline void fill_journalled_sales(Store& store, int sales) {
  Connection& conn = store.connection();
  must_write(conn.execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto doc = store.prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) "
      "VALUES (?1, 'sale', ?2, 160650, 'DZD', ?3, 19800)");
  auto pay = store.prepare(
      "INSERT INTO payments (document, line, method, amount_minor, currency, session) "
      "VALUES (?1, 0, 'cash', 160650, 'DZD', ?2)");
  auto price = store.prepare(
      "INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat) "
      "VALUES (?1, ?2, ?3, 'U', 3000, 15000, 45000, 'TVA19')");
  auto tax = store.prepare("INSERT INTO sale_taxes VALUES (?1, 'TVA19', 1900, 135000, 25650)");
  auto move = store.prepare(
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) "
      "VALUES (?1, ?2, ?3, 'sale', -3000, ?4, ?5)");
  must_write(doc && pay && price && tax && move, "prepare");
  const std::string customer = journal_uuid(1, 9);
  const std::string session = journal_uuid(2, 9);
  const std::string warehouse = journal_uuid(3, 9);
  for (int n = 0; n < sales; ++n) {
    const std::string id = journal_uuid(n, 5);
    const std::string number = "DFA-DEMO1-2024-" + std::to_string(1'000'000 + n);
    must_write(doc->bind(1, id) && doc->bind(2, number) && doc->bind(3, customer) && doc->run(), "document");
    doc->reset();
    must_write(pay->bind(1, id) && pay->bind(2, session) && pay->run(), "payment");
    pay->reset();
    must_write(tax->bind(1, id) && tax->run(), "tax");
    tax->reset();
    std::string lines;
    for (int line = 0; line < 3; ++line) {
      const std::string product = journal_uuid(10 + line, 9);
      const std::string movement = journal_uuid(n * 3 + line, 6);
      must_write(price->bind(1, id) && price->bind(2, std::int64_t{line}) && price->bind(3, product) && price->run(),
           "price");
      price->reset();
      must_write(move->bind(1, movement) && move->bind(2, product) && move->bind(3, warehouse) && move->bind(4, id) &&
               move->bind(5, std::int64_t{line}) && move->run(),
           "movement");
      move->reset();
      lines += std::string(line > 0 ? "," : "") + R"({"movement":")" + movement + R"(","product":")" + product +
               R"(","qty":"3"})";
    }
    must_write(journal::record_fact(store, "document", id).has_value(), "record document");
    const std::string payload = R"({"customer":")" + customer + R"(","date":"2024-03-18","document":")" + id +
                                R"(","kind":"sale","lines":[)" + lines + R"(],"number":")" + number +
                                R"(","payments":[{"amount":{"amount":"1606.50","currency":"DZD"},"method":"cash"}],)"
                                R"("site":"DEMO1","total":{"amount":"1606.50","currency":"DZD"},"warehouse":")" +
                                warehouse + R"("})";
    must_write(enqueue_outbox(store, "command:" + journal_uuid(n, 7), "sales:DEMO1", n, payload).has_value(), "outbox");
  }
  must_write(conn.execute_batch("COMMIT").has_value(), "commit");
}

// `count` stock movements written without their journal lines, as no
// posting leaves them: a check finds each of them missing, and its answer
// names them all.
inline void fill_unjournalled_movements(Store& store, int count) {
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
      ") INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
      " SELECT printf('01935f10-2030-7abc-8def-0008%08x', i), 'p', 'w', 'receipt', 1000, 'loose', i FROM n";
  must_write(store.connection().execute_batch(sql.c_str()).has_value(), "movements");
}

}  // namespace hub::testing
