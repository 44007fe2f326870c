#include "domain/counter_sale/answer.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/json/writer.hpp"

namespace wasm {

namespace {

using TextKey = std::pair<std::string_view, std::string_view>;

struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const {
    const std::hash<std::string_view> h;
    return h(k.first) * 31 + h(k.second);
  }
};

// A stock text the tiles show as out: "-..." or "0", "0.0", "0.00", ...
bool out_of_stock(std::string_view held) {
  if (!held.empty() && held[0] == '-') return true;
  if (held.empty() || held[0] != '0') return false;
  if (held.size() == 1) return true;
  if (held[1] != '.' || held.size() == 2) return false;
  return held.find_first_not_of('0', 2) == std::string_view::npos;
}

}  // namespace

std::string tiles_json(const SnapshotDto& s) {
  std::unordered_map<std::string_view, std::string_view> on_hand;
  on_hand.reserve(s.on_hand.size());
  for (const auto& [product, held] : s.on_hand) on_hand.insert_or_assign(product, held);
  std::unordered_map<TextKey, const std::string*, TextKeyHash> units;
  units.reserve(s.prices.entries.size());
  for (const EntryDto& e : s.prices.entries) {
    units.try_emplace(TextKey(e.product, e.level), e.breaks.empty() ? nullptr : &e.breaks.front().unit);
  }

  std::string out;
  out.reserve(s.products.size() * 160);
  out.push_back('[');
  std::vector<std::string_view> seen;  // this product's levels so far
  for (const ProductDto& p : s.products) {
    const auto held = on_hand.find(p.id);
    const bool out_now = out_of_stock(held == on_hand.end() ? std::string_view("0") : held->second);
    seen.clear();
    for (const auto& [barcode, level] : p.barcodes) {
      if (std::find(seen.begin(), seen.end(), std::string_view(level)) != seen.end()) continue;
      seen.push_back(level);
      if (out.size() > 1) out.push_back(',');
      json::append_string(out, p.id);
      out.push_back(',');
      json::append_string(out, level);
      out.push_back(',');
      json::append_string(out, barcode);
      out.push_back(',');
      const auto unit = units.find(TextKey(p.id, level));
      if (unit == units.end() || unit->second == nullptr) {
        out += "null";
      } else {
        json::append_string(out, *unit->second);
      }
      out += out_now ? ",1" : ",0";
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
