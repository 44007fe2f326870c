#pragma once
// Books with the counter's shelf (counter_shelf), the owner logged in and
// the drawer open: what the growth tests sell on and read back.

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {

inline constexpr const char* kWater = "019b0000-0000-7000-8000-0000000000a1";

class CounterBooks : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string fresh_id();
  // The call's answer text; a refusal fails the test.
  std::string call(const std::string& name, const std::string& args);
  // A sale of `count` bottles of water at 50.00 (20 % VAT) by `customer`
  // (or a walk-in customer), paid with `payment` ("$" standing for the
  // total); its command id.
  std::string sale(int count, const std::string& customer, std::string payment);
  // The id of the document a sale's command made: its derived id 0.
  static std::string document_of(const std::string& command);
  sqlite3* books();
  // The books' reader, on which the big lists read (none: null).
  sqlite3* reader();

  Hub hub;
  int version = 0;
};

}  // namespace korvane_test
