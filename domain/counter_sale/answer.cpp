#include "domain/counter_sale/answer.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "domain/counter_sale/index_table.hpp"
#include "domain/json/writer.hpp"

namespace wasm {

namespace {

using counter_sale::IndexTable;

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
std::size_t hash_of(std::string_view product, std::string_view level) {
  return hash_of(product) * 31 + hash_of(level);
}

// A stock text the tiles show as out: "-..." or "0", "0.0", "0.00", ...
bool out_of_stock(std::string_view held) {
  if (!held.empty() && held[0] == '-') return true;
  if (held.empty() || held[0] != '0') return false;
  if (held.size() == 1) return true;
  if (held[1] != '.' || held.size() == 2) return false;
  return held.find_first_not_of('0', 2) == std::string_view::npos;
}

// Each item of `list` comes after the one before by `key`: then no key
// repeats, and the list can be walked beside another in the same order.
template <class T, class Key>
bool strictly_ascending(const std::vector<T>& list, Key&& key) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (!(key(list[i - 1]) < key(list[i]))) return false;
  }
  return true;
}

// One tile of tiles_json.
void add_tile(std::string& out, const ProductDto& p, std::string_view level, std::string_view barcode,
              const EntryDto* entry, bool out_now) {
  if (out.size() > 1) out.push_back(',');
  json::append_string(out, p.id);
  out.push_back(',');
  json::append_string(out, level);
  out.push_back(',');
  json::append_string(out, barcode);
  out.push_back(',');
  if (entry == nullptr || entry->breaks.empty()) {
    out += "null";
  } else {
    json::append_string(out, entry->breaks.front().unit);
  }
  out += out_now ? ",1" : ",0";
}

}  // namespace

namespace detail {

std::string tiles_json_indexed(const SnapshotDto& s) {
  IndexTable on_hand(s.on_hand.size());
  for (std::uint32_t i = 0; i < s.on_hand.size(); ++i) {
    const std::string_view product = s.on_hand[i].first;
    // The last pair of a product counts.
    on_hand.put(hash_of(product), i, [&](std::uint32_t j) { return s.on_hand[j].first == product; });
  }
  const auto& entries = s.prices.entries;
  IndexTable units(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const EntryDto& e = entries[i];
    const std::size_t hash = hash_of(e.product, e.level);
    const auto same = [&](std::uint32_t j) { return entries[j].product == e.product && entries[j].level == e.level; };
    units.find_or_put(hash, i, same);  // the first entry counts
  }

  std::string out;
  out.reserve(s.products.size() * 160);
  out.push_back('[');
  std::vector<std::string_view> seen;  // this product's levels so far
  for (const ProductDto& p : s.products) {
    const std::uint32_t held = on_hand.find(hash_of(p.id), [&](std::uint32_t j) { return s.on_hand[j].first == p.id; });
    const bool out_now = out_of_stock(held == IndexTable::kNone ? std::string_view("0") : s.on_hand[held].second);
    seen.clear();
    for (const auto& pair : p.barcodes) {
      const std::string_view barcode = pair.first;
      const std::string_view level = pair.second;
      if (std::find(seen.begin(), seen.end(), std::string_view(level)) != seen.end()) continue;
      seen.push_back(level);
      const std::uint32_t entry = units.find(hash_of(p.id, level), [&](std::uint32_t j) {
        return entries[j].product == p.id && entries[j].level == level;
      });
      add_tile(out, p, level, barcode, entry == IndexTable::kNone ? nullptr : &entries[entry], out_now);
    }
  }
  out.push_back(']');
  return out;
}

}  // namespace detail

// The hub lists products, their stock and their price entries in one order
// (by product, then level), which is ascending id order for ids made in
// time: then the three lists are walked side by side, each key met once, as
// the tables would find them. Any other snapshot goes through the tables.
std::string tiles_json(const SnapshotDto& s) {
  const auto& entries = s.prices.entries;
  const bool ordered =
      strictly_ascending(s.products, [](const ProductDto& p) { return p.id; }) &&
      strictly_ascending(s.on_hand, [](const TextPair& h) { return h.first; }) &&
      strictly_ascending(entries, [](const EntryDto& e) { return std::pair(e.product, e.level); });
  if (!ordered) return detail::tiles_json_indexed(s);

  std::string out;
  out.reserve(s.products.size() * 160);
  out.push_back('[');
  std::size_t held = 0;   // the first stock pair not before the product
  std::size_t priced = 0;  // the first entry not before the product
  std::vector<std::string_view> seen;  // this product's levels so far
  for (const ProductDto& p : s.products) {
    while (held < s.on_hand.size() && s.on_hand[held].first < p.id) ++held;
    const bool has_stock = held < s.on_hand.size() && s.on_hand[held].first == p.id;
    const bool out_now = out_of_stock(has_stock ? s.on_hand[held].second : std::string_view("0"));
    while (priced < entries.size() && entries[priced].product < p.id) ++priced;
    std::size_t run_end = priced;  // the product's own entries, by level
    while (run_end < entries.size() && entries[run_end].product == p.id) ++run_end;
    seen.clear();
    for (const auto& [barcode, level] : p.barcodes) {
      if (std::find(seen.begin(), seen.end(), std::string_view(level)) != seen.end()) continue;
      seen.push_back(level);
      const EntryDto* entry = nullptr;
      for (std::size_t e = priced; e < run_end; ++e) {
        if (entries[e].level == level) entry = &entries[e];
      }
      add_tile(out, p, level, barcode, entry, out_now);
    }
  }
  out.push_back(']');
  return out;
}

tl::expected<OpenedAnswer, std::string> open_answer(std::string_view text) {
  json::Cursor c(text);
  std::optional<SnapshotDto> snapshot;
  std::string others = "{";
  const bool read = c.peek() == json::Kind::object && c.object([&](std::string_view key) {
    if (key == "snapshot") {
      snapshot = read_snapshot(c);
      return snapshot.has_value();
    }
    if (others.size() > 1) others.push_back(',');
    json::append_string(others, key);
    others.push_back(':');
    const std::size_t start = c.offset();
    if (!c.skip()) return false;
    others.append(text.substr(start, c.offset() - start));
    return true;
  });
  if (!read || !c.end() || !snapshot) return tl::unexpected(std::string("snapshot"));
  others.push_back('}');
  std::string tiles = tiles_json(*snapshot);
  auto session = Session::make(std::move(*snapshot));
  if (!session) return tl::unexpected(session.error());
  return OpenedAnswer{std::move(*session), std::move(others), std::move(tiles)};
}

}  // namespace wasm
