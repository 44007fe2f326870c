/*
 * Checks that a card network id is matched exactly, with no trimming or change of letter case, and
 * that a known id survives the trip to the enum and back.
 */
#include "domain/kernel/card.hpp"

#include <gtest/gtest.h>

using kernel::card::CardNetwork;

TEST(CardNetwork, IdsMatchExactly) {
  struct Case { const char* text; std::optional<CardNetwork> want; };
  const Case cases[] = {
      {"cib", CardNetwork::cib},        {"edahabia", CardNetwork::edahabia},
      {"baridimob", CardNetwork::baridimob}, {"CIB", std::nullopt},
      {" cib", std::nullopt},           {"cib ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kernel::card::from_id(c.text), c.want) << c.text;
    if (c.want) {
      EXPECT_EQ(kernel::card::to_id(*c.want), c.text);
    }
  }
}
