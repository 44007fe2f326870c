/*
 * Turns snapshot and event texts into the cart's own types, runs the cart on them and writes its
 * answers as JSON. Session::make converts a read snapshot piece by piece and stops at the first
 * failure with a one-word refusal, so a Session exists only once the whole snapshot has converted.
 * apply reads an event, converts it with the pack's currency, hands it to the cart and writes the
 * new view or an error object. view and checkout use the same writers on a cart they do not
 * change. The writers append to one string and place braces and commas themselves, so the order of
 * the calls is the order of the bytes.
 */
#include "domain/counter_sale/session.hpp"

#include <optional>
#include <type_traits>
#include <utility>

#include "domain/counter_sale/records.hpp"
#include "domain/json/writer.hpp"

namespace wasm {

namespace {

using namespace counter_sale;
using kernel::money::Currency;
using kernel::money::Rounding;

tl::unexpected<std::string> refuse(const char* word) { return tl::unexpected(std::string(word)); }

// The switch has no default, so a compiler that checks enum switches can point at a kind added
// without a word. The empty text is only for a value outside the enum.
std::string_view error_word(CartErrorKind k) {
  switch (k) {
    case CartErrorKind::unknown_barcode: return "unknown_barcode";
    case CartErrorKind::ambiguous_barcode: return "ambiguous_barcode";
    case CartErrorKind::discount_conflict: return "discount_conflict";
    case CartErrorKind::overflow: return "overflow";
    case CartErrorKind::unknown_product: return "unknown_product";
    case CartErrorKind::no_line: return "no_line";
    case CartErrorKind::count: return "count";
    case CartErrorKind::price: return "price";
    case CartErrorKind::quote: return "quote";
    case CartErrorKind::full: return "full";
    case CartErrorKind::too_many_held: return "too_many_held";
    case CartErrorKind::no_held: return "no_held";
    case CartErrorKind::ceiling: return "ceiling";
    case CartErrorKind::empty: return "empty";
    case CartErrorKind::needs_approval: return "needs_approval";
    case CartErrorKind::blocked: return "blocked";
  }
  return "";
}

std::string_view price_detail(pricing::ResolveError e) {
  switch (e) {
    case pricing::ResolveError::no_entry: return "not_listed";
    case pricing::ResolveError::below_first_break: return "below_minimum";
    case pricing::ResolveError::count: return "count";
    case pricing::ResolveError::breaks_order: return "invalid_list";
  }
  return "";
}

// Every fault other than discount and totals is answered as "line", so a new fault code takes that
// word without any compile error.
std::string_view quote_detail(const pricing::QuoteError& e) {
  if (e.code == pricing::QuoteFault::discount) return "discount";
  if (e.code == pricing::QuoteFault::totals) return "overflow";
  return "line";
}

// Writers. Keys are written in ascending byte order by hand.

void key(std::string& out, std::string_view k) {
  // The key is written without escaping, so it must be a plain literal free of quotes, backslashes
  // and control characters.
  out.push_back('"');
  out += k;
  out += "\":";
}

// Amounts and quantities pass through here too, so they leave as JSON strings, not numbers, and a
// reader that parses numbers as floating point cannot alter their decimals.
void text(std::string& out, std::string_view t) { json::append_string(out, t); }
void money(std::string& out, const Money& m) { text(out, m.to_decimal_string()); }
void qty(std::string& out, Qty q) { text(out, q.to_string()); }
// An id's text is hex digits and hyphens, which JSON writes as they are.
void id(std::string& out, const ProductId& p) {
  // The whole array is appended by its size; no terminating zero is written or looked for.
  char digits[kernel::kUuidTextSize];
  kernel::write_uuid_text(p.bytes(), digits);
  out.push_back('"');
  out.append(digits, sizeof digits);
  out.push_back('"');
}

// The key is written even without a customer, with null as its value. The caller has to place the
// brace or comma before it.
void customer(std::string& out, const std::optional<CustomerId>& c) {
  key(out, "customer");
  if (c) {
    text(out, c->to_string());
  } else {
    out += "null";
  }
}

template <class T, class Fn>
void array(std::string& out, const std::vector<T>& items, Fn&& one) {
  // The comma goes before each item but the first, so an empty list gives []. The callback writes
  // one whole item to the same string.
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    one(items[i]);
  }
  out.push_back(']');
}

void free_list(std::string& out, const std::vector<FreeLine>& free) {
  array(out, free, [&](const FreeLine& f) {
    // The append returns the string itself, so the brace or comma lands before the key that the
    // call then writes. Members must stay in byte order when one is added: count, level, product.
    key(out += '{', "count");
    qty(out, f.count);
    key(out += ',', "level");
    text(out, f.level);
    key(out += ',', "product");
    id(out, f.product);
    out.push_back('}');
  });
}

void rates(std::string& out, const std::vector<pricing::RateTotal>& rates) {
  array(out, rates, [&](const pricing::RateTotal& r) {
    key(out += '{', "base");
    money(out, r.base);
    key(out += ',', "bps");
    json::append_uint(out, r.bps);
    key(out += ',', "code");
    text(out, r.code);
    key(out += ',', "tax");
    money(out, r.tax);
    out.push_back('}');
  });
}

void line(std::string& out, const LineView& l) {
  key(out += '{', "count");
  qty(out, l.count);
  key(out += ',', "discount_over_limit");
  json::append_bool(out, l.discount_over_limit);
  key(out += ',', "level");
  text(out, l.level);
  key(out += ',', "net");
  money(out, l.net);
  key(out += ',', "product");
  id(out, l.product);
  key(out += ',', "stock");
  // A stock value is present only for a short line, and its absence is written as status "ok". The
  // member is therefore always an object with a status, and "short" and "verdict" appear only when
  // there is a shortage.
  if (l.stock) {
    key(out += '{', "short");
    qty(out, l.stock->short_qty);
    out += ",\"status\":\"short\"";
    key(out += ',', "verdict");
    text(out, inventory::to_word(l.stock->verdict));
    out.push_back('}');
  } else {
    out += "{\"status\":\"ok\"}";
  }
  key(out += ',', "tier");
  json::append_uint(out, l.tier);
  key(out += ',', "tier_min");
  qty(out, l.tier_min);
  key(out += ',', "unit");
  money(out, l.unit);
  out.push_back('}');
}

pricing::TaxBasis basis(BasisDto b) {
  return b == BasisDto::per_line ? pricing::TaxBasis::per_line : pricing::TaxBasis::per_rate_total;
}

Rounding rounding(RoundingDto r) {
  switch (r) {
    case RoundingDto::exact: return Rounding::exact;
    case RoundingDto::toward_zero: return Rounding::toward_zero;
    case RoundingDto::half_away_from_zero: return Rounding::half_away_from_zero;
  }
  // Reached only by a value outside the enum, which is then treated as exact.
  return Rounding::exact;
}

// A catalogue repeats a few quantity texts ("1", "24") and lists a product's
// entries one after the other: the last text read and its value are kept.
template <class Parse>
class LastRead {
 public:
  explicit LastRead(Parse parse) : parse_(parse) {}
  auto operator()(std::string_view text) {
    // The check for a value is needed on the first call: text_ starts empty, so an empty first
    // text would compare equal and an unset optional would be read. Only the latest text is
    // remembered: "1", "1", "24" parses twice, "1", "24", "1" three times.
    if (!value_ || text != text_) {
      value_.emplace(parse_(text));
      text_ = text;
    }
    return *value_;
  }

 private:
  Parse parse_;
  // A view, not a copy: the texts passed in must outlive this object, as the record's texts do in
  // make.
  std::string_view text_;
  // Holds the parse result as it came, failures included. Being set means that some text was
  // tried, not that it was valid, so callers still test what they get.
  std::optional<std::invoke_result_t<Parse, std::string_view>> value_;
};

// Inserts or replaces; catalogues come in id order, where the end is the place.
template <class Map, class Value>
void put_last(Map& map, const ProductId& id, Value&& value) {
  // The comparison is strict, so a repeated id takes the other branch. emplace_hint would keep the
  // old value for a key already in the map, while insert_or_assign replaces it.
  if (map.empty() || map.rbegin()->first < id) {
    map.emplace_hint(map.end(), id, std::forward<Value>(value));
  } else {
    map.insert_or_assign(id, std::forward<Value>(value));
  }
}

inventory::Policy policy(PolicyDto p) {
  switch (p) {
    case PolicyDto::block: return inventory::Policy::block;
    case PolicyDto::approve: return inventory::Policy::approve;
    case PolicyDto::allow: return inventory::Policy::allow;
  }
  return inventory::Policy::block;
}

// The cart event of a read event; none when an id, quantity or amount does not read.
std::optional<Event> to_event(EventDto&& dto, const Currency& currency) {
  // One overload for each alternative of EventDto; std::visit does not compile if one is missing.
  // They take non-const references so that texts can be moved out of the record.
  struct Visit {
    const Currency& currency;
    std::optional<Event> operator()(dto::Scan& e) const { return event::Scan{std::move(e.code)}; }
    std::optional<Event> operator()(dto::Add& e) const {
      auto p = ProductId::parse(e.product);
      auto c = Qty::parse(e.count);
      if (!p || !c) return std::nullopt;
      return event::Add{*p, std::move(e.level), *c};
    }
    std::optional<Event> operator()(dto::SetCount& e) const {
      auto c = Qty::parse(e.count);
      if (!c) return std::nullopt;
      // Line numbers are passed on as read; whether such a line exists is left to the cart.
      return event::SetCount{e.line, *c};
    }
    std::optional<Event> operator()(dto::NextLevel& e) const { return event::NextLevel{e.line}; }
    std::optional<Event> operator()(dto::SetDiscount& e) const {
      switch (e.discount.kind) {
        case DiscountDto::Kind::none: return event::SetDiscount{e.line, pricing::Discount::none()};
        case DiscountDto::Kind::percent: return event::SetDiscount{e.line, pricing::Discount::percent(e.discount.bps)};
        case DiscountDto::Kind::amount: {
          // The one event that needs the currency: a discount amount is read as money of the pack,
          // and a text that does not fit it refuses the whole event.
          auto m = Money::parse(e.discount.amount, currency);
          if (!m) return std::nullopt;
          return event::SetDiscount{e.line, pricing::Discount::amount_off(*m)};
        }
      }
      return std::nullopt;
    }
    std::optional<Event> operator()(dto::Remove& e) const { return event::Remove{e.line}; }
    std::optional<Event> operator()(dto::SetCustomer& e) const {
      // No customer is a valid event in itself, while an id that does not parse refuses the event.
      // The two must stay apart, or a mistyped id would remove the customer from the sale.
      if (!e.customer) return event::SetCustomer{std::nullopt};
      auto c = CustomerId::parse(*e.customer);
      if (!c) return std::nullopt;
      return event::SetCustomer{*c};
    }
    std::optional<Event> operator()(dto::Hold&) const { return event::Hold{}; }
    std::optional<Event> operator()(dto::Resume& e) const { return event::Resume{e.held}; }
    std::optional<Event> operator()(dto::Clear&) const { return event::Clear{}; }
  };
  return std::visit(Visit{currency}, dto);
}

}  // namespace

std::string error_json(const CartError& error) {
  std::string out = "{";
  // Only these two kinds carry a detail, each read from its own field of the error. It is written
  // first because "detail" sorts before "error".
  if (error.kind == CartErrorKind::price || error.kind == CartErrorKind::quote) {
    key(out, "detail");
    text(out, error.kind == CartErrorKind::price ? price_detail(error.price) : quote_detail(error.quote));
    out.push_back(',');
  }
  key(out, "error");
  text(out, error_word(error.kind));
  out.push_back('}');
  return out;
}

std::string view_json(const View& v, const Cart& cart) {
  std::string out;
  // Only a size estimate to avoid regrowing, 1,216 bytes for three lines; a longer answer still
  // fits because the string grows.
  out.reserve(256 + v.lines.size() * 320);
  out.push_back('{');
  customer(out, cart.customer());
  key(out += ',', "held");
  json::append_uint(out, cart.held().size());
  key(out += ',', "view");
  key(out += '{', "blocked");
  json::append_bool(out, v.blocked);
  key(out += ',', "free");
  free_list(out, v.free);
  key(out += ',', "lines");
  array(out, v.lines, [&](const LineView& l) { line(out, l); });
  key(out += ',', "needs_approval");
  json::append_bool(out, v.needs_approval);
  key(out += ',', "totals");
  key(out += '{', "by_rate");
  rates(out, v.rates);
  key(out += ',', "gross");
  money(out, v.total);
  key(out += ',', "net");
  money(out, v.net);
  key(out += ',', "tax");
  money(out, v.tax);
  // Closes totals, view and the outer object.
  out += "}}}";
  return out;
}

tl::expected<Session, std::string> Session::make(std::string_view snapshot_text) {
  auto dto = read_snapshot(snapshot_text);
  if (!dto) return refuse("snapshot");
  return make(std::move(*dto));
}

tl::expected<Session, std::string> Session::make(SnapshotDto dto) {
  // The currency comes first because no money text can be read without it, and both the pack and
  // the price list carry it.
  auto currency = Currency::make(dto.pack.currency.code, dto.pack.currency.exponent);
  if (!currency) return refuse("currency");

  std::vector<pricing::VatRate> rates;
  rates.reserve(dto.pack.vat.size());
  // The record holds views of the snapshot text, so the texts the session keeps are copied into
  // strings of their own here and below.
  for (auto& r : dto.pack.vat) rates.push_back({std::string(r.code), r.bps});
  // The values are matched by position. The last two have the same type, tax rounding before line
  // rounding, so swapping them would still compile. The currency is copied, not moved, because the
  // prices below are read with it.
  pricing::CountryPack pack{dto.pack.version,          std::string(dto.pack.country),
                            *currency,                  std::move(rates),
                            basis(dto.pack.tax_basis), rounding(dto.pack.tax_rounding),
                            rounding(dto.pack.line_rounding)};
  if (!pack.validate()) return refuse("pack");

  const auto parse_qty = [](std::string_view t) { return Qty::parse(t); };
  const auto parse_id = [](std::string_view t) { return ProductId::parse(t); };
  // Minimums and product ids each have their own memory, so reading one kind does not push out the
  // last value of the other.
  LastRead min_of(parse_qty);
  LastRead product_of(parse_id);
  std::vector<pricing::PriceEntry> entries;
  entries.reserve(dto.prices.entries.size());
  for (auto& e : dto.prices.entries) {
    std::vector<pricing::PriceBreak> breaks;
    breaks.reserve(e.breaks.size());
    for (const auto& b : e.breaks) {
      // Breaks are converted before the entry's product, so an entry with both a bad minimum and a
      // bad id is refused as "qty", not "id".
      auto min = min_of(b.min);
      if (!min) return refuse("qty");
      auto unit = Money::parse(b.unit, *currency);
      if (!unit) return refuse("money");
      breaks.push_back({*min, *unit});
    }
    auto product = product_of(e.product);
    if (!product) return refuse("id");
    entries.push_back({*product, std::string(e.level), std::move(breaks)});
  }
  auto list_id = kernel::ids::PriceListId::parse(dto.prices.id);
  if (!list_id) return refuse("id");
  pricing::PriceList prices{std::move(entries), *list_id, dto.prices.version, *currency};
  if (!prices.validate()) return refuse("prices");

  LastRead per_of(parse_qty);
  std::map<ProductId, Product> products;
  for (auto& p : dto.products) {
    std::vector<inventory::Level> levels;
    levels.reserve(p.packaging.levels.size());
    for (auto& l : p.packaging.levels) {
      auto per = per_of(l.per);
      if (!per) return refuse("qty");
      levels.push_back({std::string(l.code), *per});
    }
    // The levels are checked as a set, before the product's id is read: a product wrong in both is
    // refused as "packaging".
    auto packaging = inventory::Packaging::make(std::move(levels), p.packaging.decimal);
    if (!packaging) return refuse("packaging");
    auto pid = ProductId::parse(p.id);
    if (!pid) return refuse("id");
    std::vector<std::pair<std::string, std::string>> barcodes;
    barcodes.reserve(p.barcodes.size());
    for (const auto& [code, level] : p.barcodes) barcodes.emplace_back(code, level);
    Product product{std::move(*packaging), std::string(p.vat), std::move(barcodes)};
    // A product id listed twice is not refused; the later product replaces the earlier one.
    put_last(products, *pid, std::move(product));
  }

  LastRead held_of(parse_qty);
  std::map<ProductId, Qty> on_hand;
  for (const auto& [ptext, qtext] : dto.on_hand) {
    auto pid = ProductId::parse(ptext);
    if (!pid) return refuse("id");
    auto q = held_of(qtext);
    if (!q) return refuse("qty");
    // The id is not compared with the products read above, and a repeated id keeps its last
    // quantity.
    put_last(on_hand, *pid, *q);
  }

  std::vector<FreeRule> free;
  free.reserve(dto.free.size());
  for (auto& r : dto.free) {
    auto pid = ProductId::parse(r.product);
    if (!pid) return refuse("id");
    auto buy = Qty::parse(r.buy);
    auto got = Qty::parse(r.free);
    if (!buy || !got) return refuse("qty");
    free.push_back({*pid, std::string(r.level), *buy, *got});
  }

  // Everything that can be refused has been by now. The cart starts out default-constructed.
  return Session(Snapshot(std::move(pack), std::move(prices), std::move(products), std::move(on_hand),
                          policy(dto.policy), std::move(free)));
}

std::string Session::apply(std::string_view event_text) {
  auto dto = read_event(event_text);
  // A text that does not read and a record that does not convert get the same word, and both
  // return before the cart is touched.
  if (!dto) return R"({"error":"bad_event"})";
  auto ev = to_event(std::move(*dto), snapshot_.pack().currency);
  if (!ev) return R"({"error":"bad_event"})";
  auto v = cart_.apply_and_view(snapshot_, *ev);
  if (!v) return error_json(v.error());
  return view_json(*v, cart_);
}

std::string Session::view() const {
  auto v = cart_.view(snapshot_);
  if (!v) return error_json(v.error());
  return view_json(*v, cart_);
}

std::string Session::checkout(bool approved) const {
  auto c = cart_.checkout(snapshot_, approved);
  if (!c) return error_json(c.error());
  std::string out;
  out.reserve(256 + c->priced.size() * 256);
  out += "{\"checkout\":{";
  key(out, "currency");
  text(out, c->total.currency.code());
  customer(out += ',', c->customer);
  key(out += ',', "free");
  free_list(out, c->free);
  key(out += ',', "lines");
  // "lines" holds the checkout's stock as [product id, quantity] pairs; the lines with their
  // prices are under "priced".
  array(out, c->stock, [&](const std::pair<ProductId, Qty>& s) {
    out.push_back('[');
    id(out, s.first);
    out.push_back(',');
    qty(out, s.second);
    out.push_back(']');
  });
  key(out += ',', "priced");
  array(out, c->priced, [&](const PricedLine& p) {
    key(out += '{', "count");
    qty(out, p.count);
    key(out += ',', "level");
    text(out, p.level);
    key(out += ',', "net");
    money(out, p.net);
    key(out += ',', "product");
    id(out, p.product);
    key(out += ',', "unit");
    money(out, p.unit);
    key(out += ',', "vat");
    text(out, p.vat);
    out.push_back('}');
  });
  key(out += ',', "taxes");
  rates(out, c->rates);
  key(out += ',', "total");
  money(out, c->total);
  out += "}}";
  return out;
}

// Clears through the same event that a cashier's clear becomes, and drops the result on purpose.
void Session::reset() { (void)cart_.apply(snapshot_, Event{event::Clear{}}); }

tl::expected<void, std::string> Session::set_on_hand(std::string_view pairs_text) {
  auto dto = read_on_hand(pairs_text);
  if (!dto) return refuse("stock");
  // Two passes: all pairs are converted before the first one is stored, so a bad tenth pair leaves
  // the stock of the first nine as it was.
  std::vector<std::pair<ProductId, Qty>> read;
  read.reserve(dto->pairs.size());
  for (const auto& [ptext, qtext] : dto->pairs) {
    auto pid = ProductId::parse(ptext);
    if (!pid) return refuse("id");
    auto q = Qty::parse(qtext);
    if (!q) return refuse("qty");
    read.emplace_back(*pid, *q);
  }
  // Stored in the order read, which is what lets the last pair of a repeated product count.
  for (const auto& [pid, q] : read) snapshot_.set_on_hand(pid, q);
  return {};
}

}  // namespace wasm
