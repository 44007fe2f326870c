#pragma once
// Books with a few journalled facts, for the anchor and verification tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hub/journal.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {

inline const std::string kDoc1 = "0190f5c2-7b1e-7a3c-8d4e-00000000d001";
inline const std::string kDoc2 = "0190f5c2-7b1e-7a3c-8d4e-00000000d002";
inline const std::string kReceipt = "0190f5c2-7b1e-7a3c-8d4e-00000000e001";
inline const std::string kCustomer = "0190f5c2-7b1e-7a3c-8d4e-00000000c001";

class JournalBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(path());
    ASSERT_TRUE(opened) << debug_text(opened.error());
    store.emplace(std::move(*opened));
  }

  // New empty books in place of the current ones.
  void reopen_fresh() {
    store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path().string() + suffix);
    SetUp();
  }

  std::filesystem::path path() const { return dir.file("hub.sqlite"); }
  Connection& conn() { return store->connection(); }

  void add_document(const std::string& id, const std::string& number, std::int64_t total_minor) {
    exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" + id +
                     "', 'sale', '" + number + "', " + std::to_string(total_minor) + ", 'DZD', 20000)");
  }
  void add_receipt(const std::string& id) {
    exec(conn(), "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES ('" + id +
                     "', '" + kCustomer + "', 20000, 500, 'DZD', 'cash')");
  }
  void record(const std::string& kind, const std::string& id) {
    auto done = journal::record_fact(*store, kind, id);
    ASSERT_TRUE(done) << debug_text(done.error());
  }

  // Verification on a store of its own, as the integrity command runs it.
  HubResult<journal::Verification> verify_own() {
    auto own = open_store(path());
    if (!own) return tl::unexpected(own.error());
    return journal::verify(*own);
  }
  // The same, where it must give an answer.
  journal::Verification verify_apart() {
    auto v = verify_own();
    EXPECT_TRUE(v) << debug_text(v.error());
    return v ? *v : journal::Verification{};
  }

  TempDir dir;
  std::optional<Store> store;
};

}  // namespace hub::testing
