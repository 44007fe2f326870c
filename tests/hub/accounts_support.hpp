#pragma once
// Fixture of the account tests: fresh books, partners, and readers of what a
// posting left in the journal and the outbox.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "hub/partners.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {

// A version-7 id text ending in `n` (1 to 999999).
inline std::string id7(int n) {
  std::string tail = std::to_string(n);
  return "0190f5c2-7b1e-7a3c-8d4e-" + std::string(12 - tail.size(), '0') + tail;
}

inline kernel::day::Day ymd(std::uint32_t y, std::uint8_t m, std::uint8_t d) {
  return *kernel::day::Day::from_ymd(y, m, d);
}

inline kernel::money::Money money(std::int64_t minor, std::string_view code = "DZD", std::uint8_t exponent = 2) {
  return kernel::money::Money{minor, *kernel::money::Currency::make(code, exponent)};
}

// One outbox row, its payload split into the posting's own members and the
// journal reference the outbox adds.
struct OutboxRow {
  std::string id;
  std::string lane;
  std::int64_t digest = 0;
  nlohmann::json payload;  // without "journal"
};

class AccountsTest : public FreshBooks {
 protected:
  partners::PartnerRecord customer(int n, std::string name = "Client") {
    return partners::PartnerRecord{partners::Unlimited{}, id7(n), std::move(name), "", "", "", "", "", "", partners::PartnerKind::customer, true};
  }
  partners::PartnerRecord supplier(int n, std::string name = "Fournisseur") {
    return partners::PartnerRecord{partners::CashOnly{}, id7(n), std::move(name), "", "", "", "", "", "", partners::PartnerKind::supplier, true};
  }
  void save(const partners::PartnerRecord& record) {
    auto saved = partners::set_terms(*store, record, 1000);
    ASSERT_TRUE(saved) << saved.error();
  }

  std::int64_t count(const std::string& table) { return int_of(conn(), "SELECT count(*) FROM " + table); }

  // The outbox row with the highest seq.
  OutboxRow last_outbox() {
    OutboxRow row;
    row.id = text_of(conn(), "SELECT id FROM outbox ORDER BY seq DESC LIMIT 1");
    row.lane = text_of(conn(), "SELECT lane FROM outbox ORDER BY seq DESC LIMIT 1");
    row.digest = int_of(conn(), "SELECT digest FROM outbox ORDER BY seq DESC LIMIT 1");
    row.payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox ORDER BY seq DESC LIMIT 1"));
    row.payload.erase("journal");
    return row;
  }

};

}  // namespace hub::testing
