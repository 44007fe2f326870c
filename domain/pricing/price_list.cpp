#include "domain/pricing/price_list.hpp"

#include <string>
#include <unordered_set>

#include "domain/inventory/packaging.hpp"

namespace pricing {

tl::expected<void, PriceListError> PriceList::validate() const {
  using E = PriceListError;
  if (version == 0) return tl::unexpected(E::version);
  // An entry's (product bytes, lower-cased level): no two entries alike.
  const auto key_of = [](const PriceEntry& e, std::string& key) {
    const auto& product_bytes = e.product.bytes();
    key.assign(product_bytes.begin(), product_bytes.end());
    for (char c : e.level) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  };
  // A snapshot lists its entries by product, then level: while each key
  // comes after the one before, none can be one met already. From the first
  // that does not, the keys met go into a set (a snapshot carries thousands
  // of entries, so no pairwise scan).
  std::unordered_set<std::string> seen;
  std::string key, last_key;
  bool ascending = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PriceEntry& e = entries[i];
    if (!inventory::is_valid_code(e.level)) return tl::unexpected(E::level_code);
    key_of(e, key);
    if (ascending && (i == 0 || last_key < key)) {
      last_key = key;
    } else {
      if (ascending) {
        ascending = false;
        seen.reserve(entries.size());
        for (std::size_t j = 0; j < i; ++j) {
          key_of(entries[j], last_key);
          seen.insert(last_key);
        }
      }
      if (!seen.insert(key).second) return tl::unexpected(E::repeated_entry);
    }
    if (e.breaks.empty()) return tl::unexpected(E::no_break);
    kernel::Qty previous{0};
    for (const PriceBreak& b : e.breaks) {
      if (b.min <= previous) return tl::unexpected(E::breaks_order);
      if (!(b.unit.currency == currency)) return tl::unexpected(E::unit_currency);
      if (b.unit.minor < 0) return tl::unexpected(E::negative_unit);
      previous = b.min;
    }
  }
  return {};
}

tl::expected<Resolved, ResolveError> PriceList::resolve(const kernel::ids::ProductId& product, std::string_view level,
                                                        kernel::Qty count) const {
  if (count.milli <= 0) return tl::unexpected(ResolveError::count);
  for (const PriceEntry& e : entries) {
    if (!(e.product == product) || e.level != level) continue;
    for (std::size_t i = 1; i < e.breaks.size(); ++i)
      if (e.breaks[i].min <= e.breaks[i - 1].min) return tl::unexpected(ResolveError::breaks_order);
    for (std::size_t i = e.breaks.size(); i-- > 0;)
      if (e.breaks[i].min <= count) return Resolved{e.breaks[i].unit, e.breaks[i].min, i};
    return tl::unexpected(ResolveError::below_first_break);
  }
  return tl::unexpected(ResolveError::no_entry);
}

}  // namespace pricing
