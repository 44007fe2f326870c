// A price list's check, which sets the entries' keys aside only once they
// stop coming in ascending order, against the check that sets every key
// aside: lists in the snapshot's order, shuffled, with repeats that differ
// only in case, and with an entry that fails another check before or after
// the first repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_set>

#include "domain/inventory/packaging.hpp"
#include "domain/pricing/price_list.hpp"

namespace {

using pricing::PriceEntry;
using pricing::PriceList;
using pricing::PriceListError;

// Every key set aside, in list order.
tl::expected<void, PriceListError> plain_check(const PriceList& list) {
  using E = PriceListError;
  if (list.version == 0) return tl::unexpected(E::version);
  std::unordered_set<std::string> seen;
  for (const PriceEntry& e : list.entries) {
    if (!inventory::is_valid_code(e.level)) return tl::unexpected(E::level_code);
    std::string key(e.product.bytes().begin(), e.product.bytes().end());
    for (char c : e.level) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (!seen.insert(key).second) return tl::unexpected(E::repeated_entry);
    if (e.breaks.empty()) return tl::unexpected(E::no_break);
    kernel::Qty previous{0};
    for (const auto& b : e.breaks) {
      if (b.min <= previous) return tl::unexpected(E::breaks_order);
      if (!(b.unit.currency == list.currency)) return tl::unexpected(E::unit_currency);
      if (b.unit.minor < 0) return tl::unexpected(E::negative_unit);
      previous = b.min;
    }
  }
  return {};
}

kernel::ids::ProductId product(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "0190b000-0000-7000-8000-%012x", i);
  return *kernel::ids::ProductId::parse(text);
}

std::string word(const tl::expected<void, PriceListError>& r) {
  return r ? "ok" : std::to_string(static_cast<int>(r.error()));
}

}  // namespace

TEST(PriceListCheck, SetAsideLateAsEarly) {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  const char* const levels[] = {"carton", "Carton", "piece", "pack6", "PIECE", "bad code"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    PriceList list{{}, *kernel::ids::PriceListId::parse("0190a000-0000-7000-8000-0000000000f1"), 1, dzd};
    const int products = 1 + static_cast<int>(random() % 40);
    for (int p = 0; p < products; ++p) {
      // In the snapshot's order: by product, then level code.
      for (const char* level : {"carton", "pack6", "piece"}) {
        if (random() % 3 == 0) continue;
        list.entries.push_back({product(p), level, {{kernel::Qty{1000}, kernel::money::Money{100, dzd}}}});
      }
    }
    switch (seed % 5) {
      case 0: break;  // as listed
      case 1: std::shuffle(list.entries.begin(), list.entries.end(), random); break;
      case 2:  // a repeat in another case, anywhere
        if (!list.entries.empty()) {
          PriceEntry again = list.entries[random() % list.entries.size()];
          for (auto& c : again.level) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
          list.entries.insert(list.entries.begin() + static_cast<long>(random() % (list.entries.size() + 1)), again);
        }
        break;
      case 3:  // an entry failing another check, somewhere
        if (!list.entries.empty()) {
          auto& odd = list.entries[random() % list.entries.size()];
          if (random() % 2) {
            odd.breaks.clear();
          } else {
            odd.level = levels[random() % std::size(levels)];
          }
        }
        break;
      default:  // a repeat right after its first
        if (!list.entries.empty()) {
          const std::size_t at = random() % list.entries.size();
          list.entries.insert(list.entries.begin() + static_cast<long>(at), list.entries[at]);
        }
    }
    EXPECT_EQ(word(list.validate()), word(plain_check(list))) << "seed " << seed;
  }
}
