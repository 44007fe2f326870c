#pragma once
// Fresh books for the catalogue and container tests, with a few helpers to
// seed rows by SQL and read them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "domain/kernel/ids.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {

// A version-7 id text ending in `n` (n below 2^32).
inline std::string id7(std::uint32_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "01900000-0000-7000-8000-0000%08x", n);
  return text;
}

// The product whose id is id7(n).
inline kernel::ids::ProductId pid(std::uint32_t n) { return *kernel::ids::ProductId::parse(id7(n)); }

class BooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(dir_.file("hub.sqlite"));
    ASSERT_TRUE(opened) << debug_text(opened.error());
    store_.emplace(std::move(*opened));
  }
  void TearDown() override { store_.reset(); }

  Store& store() { return *store_; }
  Connection& conn() { return store_->connection(); }
  void run(const std::string& sql) { exec(conn(), sql); }
  std::int64_t count(const std::string& sql) { return int_of(conn(), sql); }
  std::string dump() { return content_dump(conn()); }

  // A partner of kind 'customer' or 'supplier'.
  void add_partner(const std::string& id, const std::string& kind) {
    run("INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" + id + "', '" + kind +
        "', 'P', 'cash_only', 0)");
  }

 private:
  TempDir dir_;
  std::optional<Store> store_;
};

}  // namespace hub::testing
