#include "domain/counter_sale/records.hpp"

#include <limits>

#include "domain/json/reader.hpp"

namespace wasm {

namespace {

using json::Kind;
using json::Value;

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kIndex = std::numeric_limits<std::size_t>::max();

bool u32(Value v, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (!json::read_uint(v, kU32, n)) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool index(Value v, std::size_t& out) {
  std::uint64_t n = 0;
  if (!json::read_uint(v, kIndex, n)) return false;
  out = static_cast<std::size_t>(n);
  return true;
}

template <class E, std::size_t N>
bool word(Value v, const std::string_view (&words)[N], E& out) {
  auto i = json::read_word(v, words);
  if (!i) return false;
  out = static_cast<E>(*i);
  return true;
}

template <class T, class Fn>
bool list(Value v, std::vector<T>& out, Fn&& read_one) {
  if (!v.is(Kind::array)) return false;
  out.clear();
  out.reserve(v.size());
  return json::read_list(v, [&](Value e) {
    out.emplace_back();
    return read_one(e, out.back());
  });
}

bool pair(Value v, TextPair& out) { return json::read_pair(v, out.first, out.second); }

constexpr std::string_view kRoundings[] = {"exact", "toward_zero", "half_away_from_zero"};

bool currency(Value v, CurrencyDto& out) {
  static constexpr std::string_view names[] = {"code", "exponent"};
  Value f[2];
  std::uint64_t e = 0;
  if (!json::record(v, names, f) || !json::read_text(f[0], out.code) || !json::read_uint(f[1], 255, e)) return false;
  out.exponent = static_cast<std::uint8_t>(e);
  return true;
}

bool vat(Value v, VatDto& out) {
  static constexpr std::string_view names[] = {"code", "bps"};
  Value f[2];
  return json::record(v, names, f) && json::read_text(f[0], out.code) && u32(f[1], out.bps);
}

bool pack(Value v, PackDto& out) {
  static constexpr std::string_view names[] = {"country",  "version",      "currency",     "vat",
                                               "tax_basis", "tax_rounding", "line_rounding"};
  static constexpr std::string_view bases[] = {"per_rate_total", "per_line"};
  Value f[7];
  return json::record(v, names, f) && json::read_text(f[0], out.country) && u32(f[1], out.version) &&
         currency(f[2], out.currency) && list(f[3], out.vat, vat) && word(f[4], bases, out.tax_basis) &&
         word(f[5], kRoundings, out.tax_rounding) && word(f[6], kRoundings, out.line_rounding);
}

bool price_break(Value v, BreakDto& out) {
  static constexpr std::string_view names[] = {"min", "unit"};
  Value f[2];
  return json::record(v, names, f) && json::read_text(f[0], out.min) && json::read_text(f[1], out.unit);
}

bool entry(Value v, EntryDto& out) {
  static constexpr std::string_view names[] = {"product", "level", "breaks"};
  Value f[3];
  return json::record(v, names, f) && json::read_text(f[0], out.product) && json::read_text(f[1], out.level) &&
         list(f[2], out.breaks, price_break);
}

bool prices(Value v, PricesDto& out) {
  static constexpr std::string_view names[] = {"id", "version", "entries"};
  Value f[3];
  return json::record(v, names, f) && json::read_text(f[0], out.id) && u32(f[1], out.version) &&
         list(f[2], out.entries, entry);
}

bool level(Value v, LevelDto& out) {
  static constexpr std::string_view names[] = {"code", "per"};
  Value f[2];
  return json::record(v, names, f) && json::read_text(f[0], out.code) && json::read_text(f[1], out.per);
}

bool packaging(Value v, PackagingDto& out) {
  static constexpr std::string_view names[] = {"levels", "decimal"};
  Value f[2];
  return json::record(v, names, f) && list(f[0], out.levels, level) && json::read_flag(f[1], out.decimal);
}

bool product(Value v, ProductDto& out) {
  static constexpr std::string_view names[] = {"id", "packaging", "vat", "barcodes"};
  Value f[4];
  return json::record(v, names, f) && json::read_text(f[0], out.id) && packaging(f[1], out.packaging) &&
         json::read_text(f[2], out.vat) && list(f[3], out.barcodes, pair);
}

bool free_rule(Value v, FreeRuleDto& out) {
  static constexpr std::string_view names[] = {"product", "level", "buy", "free"};
  Value f[4];
  return json::record(v, names, f) && json::read_text(f[0], out.product) && json::read_text(f[1], out.level) &&
         json::read_text(f[2], out.buy) && json::read_text(f[3], out.free);
}

bool discount(Value v, DiscountDto& out) {
  std::string_view w;
  Value payload;
  if (!json::read_alternative(v, w, payload)) return false;
  if (w == "none") {
    if (payload.present() && !payload.is(Kind::null)) return false;
    out.kind = DiscountDto::Kind::none;
    return true;
  }
  if (!payload.present()) return false;  // data alternatives only in the object form
  if (w == "percent") {
    out.kind = DiscountDto::Kind::percent;
    return u32(payload, out.bps);
  }
  if (w == "amount") {
    out.kind = DiscountDto::Kind::amount;
    return json::read_text(payload, out.amount);
  }
  return false;
}

// A tuple payload: an array of exactly `n` elements.
bool tuple(Value v, std::uint32_t n) { return v.is(Kind::array) && v.size() == n; }

std::optional<EventDto> event(Value v) {
  std::string_view w;
  Value p;
  if (!json::read_alternative(v, w, p)) return std::nullopt;
  const bool bare = !p.present() || p.is(Kind::null);
  if (w == "hold" && bare) return dto::Hold{};
  if (w == "clear" && bare) return dto::Clear{};
  if (!p.present()) return std::nullopt;
  if (w == "scan") {
    dto::Scan e;
    if (json::read_text(p, e.code)) return e;
  } else if (w == "add") {
    dto::Add e;
    if (tuple(p, 3) && json::read_text(p.first(), e.product) && json::read_text(p.first().next(), e.level) &&
        json::read_text(p.first().next().next(), e.count))
      return e;
  } else if (w == "set_count") {
    dto::SetCount e;
    if (tuple(p, 2) && index(p.first(), e.line) && json::read_text(p.first().next(), e.count)) return e;
  } else if (w == "next_level") {
    dto::NextLevel e;
    if (index(p, e.line)) return e;
  } else if (w == "set_discount") {
    dto::SetDiscount e;
    if (tuple(p, 2) && index(p.first(), e.line) && discount(p.first().next(), e.discount)) return e;
  } else if (w == "remove") {
    dto::Remove e;
    if (index(p, e.line)) return e;
  } else if (w == "set_customer") {
    if (p.is(Kind::null)) return dto::SetCustomer{};
    std::string id;
    if (json::read_text(p, id)) return dto::SetCustomer{std::move(id)};
  } else if (w == "resume") {
    dto::Resume e;
    if (index(p, e.held)) return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SnapshotDto> read_snapshot(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return std::nullopt;
  static constexpr std::string_view names[] = {"pack", "prices", "products", "on_hand", "policy", "free"};
  static constexpr std::string_view policies[] = {"block", "approve", "allow"};
  Value f[6];
  SnapshotDto s;
  if (!json::record(doc->root(), names, f, 1u << 5)) return std::nullopt;
  if (!pack(f[0], s.pack) || !prices(f[1], s.prices) || !list(f[2], s.products, product) ||
      !list(f[3], s.on_hand, pair) || !word(f[4], policies, s.policy))
    return std::nullopt;
  if (f[5].present() && !list(f[5], s.free, free_rule)) return std::nullopt;
  return s;
}

std::optional<EventDto> read_event(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return std::nullopt;
  return event(doc->root());
}

}  // namespace wasm
