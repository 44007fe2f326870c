/*
 * Reads JSON text into plain records: one cart event, a whole catalogue snapshot, or a list of
 * stock pairs, with nullopt for a text that doesn't fit. An event is parsed into a tree first and
 * then walked by event(), while the other two go through a cursor that fills the records as it
 * advances. Both ways stop at the first mismatch, and the half-filled record is dropped by the
 * public function. Only form is checked here: quantities, prices and amounts stay text, and an
 * index isn't compared with any cart.
 */
#include "domain/counter_sale/records.hpp"

#include <limits>

#include "domain/json/reader.hpp"

namespace wasm {

namespace {

using json::Kind;
using json::Value;

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kIndex = std::numeric_limits<std::size_t>::max();

// `out` is written only on success; the limit given to read_uint is what makes the narrowing cast
// lossless.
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

// The order matters: word() casts a position in this list straight to the enumerator, so the list
// and the rounding enum must change together.
constexpr std::string_view kRoundings[] = {"exact", "toward_zero", "half_away_from_zero"};

// Accepts "none", {"none": null}, {"percent": n} and {"amount": text}. The kind is set before the
// payload is read, so `out` means nothing when the answer is false.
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
  // Lets "hold" and {"hold": null} mean the same. {"hold": 1} isn't bare, matches no later branch
  // and is refused.
  const bool bare = !p.present() || p.is(Kind::null);
  if (w == "hold" && bare) return dto::Hold{};
  if (w == "clear" && bare) return dto::Clear{};
  if (!p.present()) return std::nullopt;
  if (w == "scan") {
    dto::Scan e;
    if (json::read_text(p, e.code)) return e;
  } else if (w == "add") {
    dto::Add e;
    // The size is tested first, so the steps from first() through next() are taken only when there
    // are three elements.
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
    // An explicit null gives an event with no customer id. The bare word was already refused
    // above, so a forgotten payload can't pass for it.
    if (p.is(Kind::null)) return dto::SetCustomer{};
    std::string id;
    if (json::read_text(p, id)) return dto::SetCustomer{std::move(id)};
  } else if (w == "resume") {
    dto::Resume e;
    if (index(p, e.held)) return e;
  }
  return std::nullopt;
}

// The snapshot, read in text order straight into its records: a catalogue
// of 100,000 products is too big to go through a tree first. The same texts
// are accepted as through the tree readers above.
namespace snap {

using json::Cursor;

bool u32(Cursor& c, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (!c.uint(kU32, n)) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// The bare word or {word: null}.
template <class E, std::size_t N>
bool word(Cursor& c, const std::string_view (&words)[N], E& out) {
  std::string w;
  if (c.peek() == Kind::object) {
    int members = 0;
    // The key is copied because it is matched only after the object has been read. A second member
    // makes the count 2 and stops the reading.
    if (!c.object([&](std::string_view key) {
          w.assign(key);
          return ++members == 1 && c.null();
        }))
      return false;
    // An empty object never runs the callback, so it arrives here with a count of 0.
    if (members != 1) return c.refuse();
  } else if (!c.text(w)) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == w) {
      // The position becomes the enumerator: "approve", at 1 in the policies list, gives the
      // policy whose value is 1. Each list passed in must keep its enum's order.
      out = static_cast<E>(i);
      return true;
    }
  }
  return c.refuse();
}

// Replaces what `out` held, but only once the value is known to be an array. Elements are read in
// place at the back of the vector, so after a failure the last one may be half read.
template <class T, class Fn>
bool list(Cursor& c, std::vector<T>& out, Fn&& read_one) {
  if (c.peek() != Kind::array) return c.refuse();
  out.clear();
  return c.array([&] {
    out.emplace_back();
    return read_one(c, out.back());
  });
}

bool pair(Cursor& c, TextPair& out) {
  if (c.peek() != Kind::array) return c.refuse();
  int n = 0;
  // The count rises before each read, so a third element is refused before it is stored; ["a"]
  // ends with a count of 1 and is refused after the array.
  return c.array([&] { return ++n <= 2 && c.lasting_text(n == 1 ? out.first : out.second); }) && (n == 2 || c.refuse());
}

bool currency(Cursor& c, CurrencyDto& out) {
  static constexpr std::string_view names[] = {"code", "exponent"};
  return json::record(c, names, [&](std::size_t i) {
    std::uint64_t e = 0;
    if (i == 0) return c.lasting_text(out.code);
    // The bound of 255 keeps the cast to eight bits from wrapping.
    if (!c.uint(255, e)) return false;
    out.exponent = static_cast<std::uint8_t>(e);
    return true;
  });
}

bool vat(Cursor& c, VatDto& out) {
  static constexpr std::string_view names[] = {"code", "bps"};
  return json::record(c, names, [&](std::size_t i) { return i == 0 ? c.lasting_text(out.code) : u32(c, out.bps); });
}

bool pack(Cursor& c, PackDto& out) {
  static constexpr std::string_view names[] = {"country",  "version",      "currency",     "vat",
                                               "tax_basis", "tax_rounding", "line_rounding"};
  static constexpr std::string_view bases[] = {"per_rate_total", "per_line"};
  // The callback receives the position of a member's name in `names`, so the cases must follow
  // that order; the default stands for the last name.
  return json::record(c, names, [&](std::size_t i) {
    switch (i) {
      case 0: return c.lasting_text(out.country);
      case 1: return u32(c, out.version);
      case 2: return currency(c, out.currency);
      case 3: return list(c, out.vat, vat);
      case 4: return word(c, bases, out.tax_basis);
      case 5: return word(c, kRoundings, out.tax_rounding);
      default: return word(c, kRoundings, out.line_rounding);
    }
  });
}

bool price_break(Cursor& c, BreakDto& out) {
  static constexpr std::string_view names[] = {"min", "unit"};
  return json::record(c, names, [&](std::size_t i) { return c.lasting_text(i == 0 ? out.min : out.unit); });
}

bool entry(Cursor& c, EntryDto& out) {
  static constexpr std::string_view names[] = {"product", "level", "breaks"};
  return json::record(c, names, [&](std::size_t i) {
    return i == 2 ? list(c, out.breaks, price_break) : c.lasting_text(i == 0 ? out.product : out.level);
  });
}

bool prices(Cursor& c, PricesDto& out) {
  static constexpr std::string_view names[] = {"id", "version", "entries"};
  return json::record(c, names, [&](std::size_t i) {
    if (i == 0) return c.lasting_text(out.id);
    return i == 1 ? u32(c, out.version) : list(c, out.entries, entry);
  });
}

bool level(Cursor& c, LevelDto& out) {
  static constexpr std::string_view names[] = {"code", "per"};
  return json::record(c, names, [&](std::size_t i) { return c.lasting_text(i == 0 ? out.code : out.per); });
}

bool packaging(Cursor& c, PackagingDto& out) {
  static constexpr std::string_view names[] = {"levels", "decimal"};
  return json::record(c, names, [&](std::size_t i) { return i == 0 ? list(c, out.levels, level) : c.flag(out.decimal); });
}

bool product(Cursor& c, ProductDto& out) {
  static constexpr std::string_view names[] = {"id", "packaging", "vat", "barcodes"};
  return json::record(c, names, [&](std::size_t i) {
    switch (i) {
      case 0: return c.lasting_text(out.id);
      case 1: return packaging(c, out.packaging);
      case 2: return c.lasting_text(out.vat);
      default: return list(c, out.barcodes, pair);
    }
  });
}

bool free_rule(Cursor& c, FreeRuleDto& out) {
  static constexpr std::string_view names[] = {"product", "level", "buy", "free"};
  return json::record(c, names, [&](std::size_t i) {
    // Parallel to `names`: reordering one without the other would swap fields silently, as all
    // four are texts.
    Text* fields[] = {&out.product, &out.level, &out.buy, &out.free};
    return c.lasting_text(*fields[i]);
  });
}

bool snapshot(Cursor& c, SnapshotDto& out) {
  static constexpr std::string_view names[] = {"pack", "prices", "products", "on_hand", "policy", "free"};
  // In the order of the policy enum, as word() requires.
  static constexpr std::string_view policies[] = {"block", "approve", "allow"};
  return json::record(
      c, names,
      [&](std::size_t i) {
        switch (i) {
          case 0: return pack(c, out.pack);
          case 1: return prices(c, out.prices);
          case 2: return list(c, out.products, product);
          case 3: return list(c, out.on_hand, pair);
          case 4: return word(c, policies, out.policy);
          default: return list(c, out.free, free_rule);
        }
      },
      1u << 5);
}

}  // namespace snap

}  // namespace

std::optional<SnapshotDto> read_snapshot(std::string_view text) {
  json::Cursor c(text);
  auto s = read_snapshot(c);
  // Anything left after the snapshot refuses the whole text.
  if (!s || !c.end()) return std::nullopt;
  return s;
}

// Doesn't ask for the end of the text, so a caller can go on reading from the same cursor.
std::optional<SnapshotDto> read_snapshot(json::Cursor& c) {
  SnapshotDto s;
  if (!snap::snapshot(c, s)) return std::nullopt;
  // What the cursor kept while reading goes along with the record, so it is taken only after the
  // last field.
  s.kept = c.take_kept();
  return s;
}

// Takes the same array of pairs as the snapshot's "on_hand" member. Pairs stay in text order, and
// a repeated id is not merged or refused here.
std::optional<OnHandDto> read_on_hand(std::string_view text) {
  json::Cursor c(text);
  OnHandDto out;
  if (!snap::list(c, out.pairs, snap::pair) || !c.end()) return std::nullopt;
  out.kept = c.take_kept();
  return out;
}

std::optional<EventDto> read_event(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return std::nullopt;
  // The tree lives only until this call returns, so the event is built from it here.
  return event(doc->root());
}

}  // namespace wasm
