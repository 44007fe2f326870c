/*
 * Fills a fresh store with rows by direct INSERT, so a test can set up books without running the
 * posting code. Each writer builds one statement from its arguments and sends it through exec to
 * the store's connection, with none turned into SQL NULL. Nothing is computed or checked here:
 * signs, totals and references between rows are the caller's to keep consistent. The ids of linked
 * rows must be passed as the same text, for example a sale's id again as the document of its
 * payments. fresh_books starts over within one test, and rows written before it are gone.
 */
#pragma once
// Fresh books and plain-row writers for the tests of the sales reads: the
// rows are written as the postings leave them, so each test shows exactly the
// books it reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {

// Version-7 id text number n.
inline std::string v7(unsigned n) {
  // The text is 24 fixed characters plus 12 hex digits, 36 in all, and fits the buffer with its
  // end mark. Zero padding makes the ids sort as text in the order of n.
  char text[40];
  std::snprintf(text, sizeof text, "0190f1a2-0000-7000-8000-%012x", n);
  return text;
}

// None becomes the bare keyword NULL, without quotes, so the column is really null and does not
// hold the word.
inline std::string quoted(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "NULL"; }
inline std::string number_or_null(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "NULL"; }

class ReportBooks : public FreshBooks {
 public:
  // Empty books again, for a table of cases that each need their own.
  void fresh_books() {
    // The store has to go before its files do, so that no open connection still uses them.
    store.reset();
    // The -wal and -shm files belong to the old database and must not be left beside a new one. A
    // file that is not there is simply passed over.
    for (const char* name : {"hub.sqlite", "hub.sqlite-wal", "hub.sqlite-shm"}) std::filesystem::remove(dir.file(name));
    // Builds the store anew, so a reference taken from books() earlier no longer holds.
    SetUp();
  }

  Store& books() { return *store; }
  // The member hides the free function of the same name, hence the qualified call.
  void exec(const std::string& sql) { testing::exec(conn(), sql); }

  // A document row; `day` none leaves it NULL as old books may.
  void document(const std::string& id, const std::string& kind, const std::string& number, std::optional<std::int64_t> day,
                std::int64_t total_minor, const std::optional<std::string>& customer = std::nullopt,
                const std::optional<std::string>& original = std::nullopt, const std::string& currency = "DZD") {
    exec("INSERT INTO documents (id, kind, number, total_minor, currency, customer, original, day) VALUES ('" + id +
         "', '" + kind + "', '" + number + "', " + std::to_string(total_minor) + ", '" + currency + "', " +
         quoted(customer) + ", " + quoted(original) + ", " + number_or_null(day) + ")");
  }
  void sale(const std::string& id, const std::string& number, std::optional<std::int64_t> day, std::int64_t total_minor,
            const std::optional<std::string>& customer = std::nullopt, const std::string& currency = "DZD") {
    // Passes no original, so that the currency lands in its own place after it.
    document(id, "sale", number, day, total_minor, customer, std::nullopt, currency);
  }
  // `total_minor` is negative, as credit notes store it.
  void credit_note(const std::string& id, const std::string& number, std::optional<std::int64_t> day,
                   std::int64_t total_minor, const std::string& original,
                   const std::optional<std::string>& customer = std::nullopt) {
    // The sign is not turned here: a credit of 50.00 has to be passed as -5000.
    document(id, "credit_note", number, day, total_minor, customer, original);
  }

  void payment(const std::string& document, int line, const std::string& method, std::int64_t amount_minor,
               const std::optional<std::string>& reference = std::nullopt,
               const std::optional<std::string>& bank = std::nullopt, std::optional<std::int64_t> due_day = std::nullopt,
               bool traite = false, const std::string& currency = "DZD") {
    // The method is written as given and the traite flag apart from it, so a traite needs both the
    // method and the flag from the caller.
    exec("INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day, traite) VALUES ('" +
         document + "', " + std::to_string(line) + ", '" + method + "', " + std::to_string(amount_minor) + ", '" +
         currency + "', " + quoted(reference) + ", " + quoted(bank) + ", " + number_or_null(due_day) + ", " +
         (traite ? "1" : "0") + ")");
  }

  // A stock movement of `kind` whose source is `source`.
  void movement(const std::string& id, const std::string& source, int line, const std::string& product,
                const std::string& kind, std::int64_t qty_milli) {
    // The warehouse is the same for each movement, v7(0xfff). The quantity is in thousandths and
    // keeps the caller's sign: 2500 is two and a half units.
    exec("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('" + id + "', '" +
         product + "', '" + v7(0xfff) + "', '" + kind + "', " + std::to_string(qty_milli) + ", '" + source + "', " +
         std::to_string(line) + ")");
  }

  void tax(const std::string& document, const std::string& code, int bps, std::int64_t base_minor, std::int64_t tax_minor) {
    // tax_minor is not worked out from bps and base_minor, so the three figures have to agree
    // already.
    exec("INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor) VALUES ('" + document + "', '" + code +
         "', " + std::to_string(bps) + ", " + std::to_string(base_minor) + ", " + std::to_string(tax_minor) + ")");
  }

  void receipt(const std::string& id, const std::string& customer, std::int64_t amount_minor, std::int64_t day = 20000) {
    exec("INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES ('" + id + "', '" +
         customer + "', " + std::to_string(day) + ", " + std::to_string(amount_minor) + ", 'DZD', 'cash')");
  }

  // A cheque (or traite) a customer gave on account, outside a sale.
  void cheque_receipt(const std::string& id, const std::string& customer, std::int64_t amount_minor,
                      const std::string& reference, std::int64_t due_day, bool traite = false) {
    // Both kinds are stored with method 'cheque' and only the flag sets a traite apart, the same
    // form a posted receipt takes. The day is fixed at 19990, ten before the default day of the
    // cash receipts.
    exec("INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, reference, bank, due_day,"
         " traite) VALUES ('" + id + "', '" + customer + "', 19990, " + std::to_string(amount_minor) + ", 'DZD', 'cheque', '" +
         reference + "', 'BNA', " + std::to_string(due_day) + ", " + (traite ? "1" : "0") + ")");
  }

  // A refund of a credit note: 'cash' or 'account'.
  void refund(const std::string& credit_note, const std::string& method, std::int64_t amount_minor,
              const std::optional<std::string>& customer) {
    // With no customer the column is NULL, whichever method is given.
    exec("INSERT INTO refunds (credit_note, method, amount_minor, currency, customer, day) VALUES ('" + credit_note +
         "', '" + method + "', " + std::to_string(amount_minor) + ", 'DZD', " + quoted(customer) + ", 20000)");
  }

  // A cheque going back on (amount > 0) or off (amount < 0) a customer's account.
  void cheque_debit(const std::string& cheque, int seq, const std::string& customer, std::int64_t amount_minor) {
    // seq keeps apart several entries of the same cheque, for example one that puts it on the
    // account and a later one that takes it off.
    exec("INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day) VALUES ('" + cheque +
         "', " + std::to_string(seq) + ", 'CH', '" + customer + "', " + std::to_string(amount_minor) + ", 'DZD', 20000)");
  }

  void cheque_state(const std::string& cheque, const std::string& status) {
    // A plain insert: it does not update a state written earlier for the same cheque.
    exec("INSERT INTO cheque_states (cheque, status, day, updated_ms) VALUES ('" + cheque + "', '" + status +
         "', 20000, 0)");
  }

  void opening(const std::string& customer, std::int64_t amount_minor, std::int64_t day) {
    exec("INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES ('" + customer + "', " +
         std::to_string(day) + ", " + std::to_string(amount_minor) + ", 'DZD', 0)");
  }

};

}  // namespace hub::testing
