/*
 * Indexes a price and product snapshot for look-up by price key and by barcode, and applies events
 * to a cart priced against that snapshot. An event is tried on a copy of the cart: change() alters
 * the lines, check_line() tests the line it touched, and the view then prices the whole cart and
 * measures it against stock. The copy replaces the cart only when both succeed, so change() and
 * add() may leave their object half altered on failure. Checkout builds the same view again,
 * refuses on its flags, and sums what leaves stock per product in base quantities.
 */
#include "domain/counter_sale/cart.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "domain/kernel/ceiling.hpp"

namespace counter_sale {

namespace {

tl::unexpected<CartError> fail(CartErrorKind kind) { return tl::unexpected(CartError{kind}); }

// Returns false on overflow, but the wrapped sum is still written to `out`. Callers pass one of
// the operands as `out`, so after a false return that quantity must be thrown away.
bool add_qty(Qty a, Qty b, Qty& out) { return !__builtin_add_overflow(a.milli, b.milli, &out.milli); }

}  // namespace

// ---- Snapshot ----

Snapshot::Snapshot(pricing::CountryPack pack, pricing::PriceList prices, std::map<ProductId, Product> products,
                   std::map<ProductId, Qty> on_hand, inventory::Policy policy, std::vector<FreeRule> free)
    : pack_(std::move(pack)),
      prices_(std::move(prices)),
      products_(std::move(products)),
      on_hand_(std::move(on_hand)),
      policy_(policy),
      free_(std::move(free)) {
  const auto& entries = prices_.entries;
  price_index_.reserve(entries.size());
  // A key holds the entry's position rather than its level, so each comparison below reads the
  // level back through `entries`. The positions hold only while prices_.entries keeps its order.
  for (std::uint32_t i = 0; i < entries.size(); ++i) price_index_.push_back({entries[i].product, i});
  // Stable: among equal keys the first entry stays first, as a scan finds it.
  const auto by_key = [&](const PriceKey& a, const PriceKey& b) {
    if (a.product != b.product) return a.product < b.product;
    return entries[a.entry].level < entries[b.entry].level;
  };
  // Snapshots mostly list their entries in this order already.
  if (!std::is_sorted(price_index_.begin(), price_index_.end(), by_key)) {
    std::stable_sort(price_index_.begin(), price_index_.end(), by_key);
  }
  // Keeps the first key of each equal run, which after the stable sort is the earliest entry in
  // the list. Later entries for the same product and level can no longer be found by resolve().
  price_index_.erase(std::unique(price_index_.begin(), price_index_.end(),
                                 [&](const PriceKey& a, const PriceKey& b) {
                                   return a.product == b.product && entries[a.entry].level == entries[b.entry].level;
                                 }),
                     price_index_.end());

  // Chained by code rather than sorted: a catalogue of 100,000 products has
  // twice as many barcodes, and sorting them was most of a session's start.
  std::size_t count = 0;
  // Counted first because `last` is indexed by key number and the table is sized once: there is
  // one key per barcode, so keys run from 0 to count - 1.
  for (const auto& [id, p] : products_) count += p.barcodes.size();
  barcode_keys_.reserve(count);
  barcode_first_ = IndexTable(count);
  std::vector<std::uint32_t> last(count);  // by a code's first key, its chain's last while building
  for (const auto& [id, p] : products_) {
    for (std::uint32_t i = 0; i < p.barcodes.size(); ++i) {
      const std::string_view code = p.barcodes[i].first;
      const auto key = static_cast<std::uint32_t>(barcode_keys_.size());
      barcode_keys_.push_back({code, id, i, kNoKey});
      // Gives the first key already stored for this code, or kNone when this key has just become
      // the first. If keys 0, 5 and 9 share a code, the table holds 0, the links run 0 to 5 to 9,
      // and last[0] ends as 9.
      const std::uint32_t first = barcode_first_.find_or_put(
          std::hash<std::string_view>{}(code), key, [&](std::uint32_t k) { return barcode_keys_[k].code == code; });
      if (first == IndexTable::kNone) {
        last[key] = key;
      } else {
        // Appending at the tail keeps a chain in the order the keys were made: by product id, then
        // by position in the product's barcodes. `last` spares walking the chain for each repeat.
        barcode_keys_[last[first]].next = key;
        last[first] = key;
      }
    }
  }
}

const Product* Snapshot::product(const ProductId& id) const {
  auto it = products_.find(id);
  return it == products_.end() ? nullptr : &it->second;
}

// Returns a pair for each stored use of exactly this code, so a product that lists it twice
// appears twice. On a miss the table's kNone must equal kNoKey, or the loop would not end before
// its first step.
std::vector<std::pair<ProductId, std::string>> Snapshot::barcode(std::string_view code) const {
  std::vector<std::pair<ProductId, std::string>> out;
  const std::uint32_t first = barcode_first_.find(std::hash<std::string_view>{}(code),
                                                  [&](std::uint32_t k) { return barcode_keys_[k].code == code; });
  for (std::uint32_t k = first; k != kNoKey; k = barcode_keys_[k].next) {
    const BarcodeKey& key = barcode_keys_[k];
    out.emplace_back(key.product, products_.at(key.product).barcodes[key.position].second);
  }
  return out;
}

// An exact match wins and ends the search. Only a code with no match, made of 1 to 14 digits, is
// tried again with other numbers of leading zeros, and the result may then hold several pairs,
// which the Scan event refuses as ambiguous.
std::vector<std::pair<ProductId, std::string>> Snapshot::scanned(std::string_view code) const {
  auto found = barcode(code);
  constexpr std::size_t kGtinDigits = 14;
  if (!found.empty() || code.empty() || code.size() > kGtinDigits ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return found;
  }
  // For a code of zeros alone find_first_not_of gives npos, which min turns into the code's
  // length. `digits` is then empty and nothing more is tried.
  const std::string_view digits = code.substr(std::min(code.find_first_not_of('0'), code.size()));
  if (digits.empty()) return found;
  std::string candidate(kGtinDigits - digits.size(), '0');
  candidate += digits;
  // Each step takes one more zero from the front of the 14-character candidate. For "012345" the
  // digits are "12345", so the forms run from "12345" through "012345" up to nine zeros and the
  // digits.
  for (std::size_t zeros = 0; zeros + digits.size() <= kGtinDigits; ++zeros) {
    const std::string_view other = std::string_view(candidate).substr(kGtinDigits - digits.size() - zeros);
    // The form as scanned was looked up at the top and found nothing.
    if (other == code) continue;
    for (auto& pair : barcode(other)) {
      // One level stored under two of these forms is still one level.
      if (std::find(found.begin(), found.end(), pair) == found.end()) found.push_back(std::move(pair));
    }
  }
  return found;
}

// Finds the entry by binary search and then the price break that the count reaches. A missing
// entry, misordered breaks and a count under the first break are told apart by their error.
tl::expected<pricing::Resolved, pricing::ResolveError> Snapshot::resolve(const ProductId& product,
                                                                         std::string_view level, Qty count) const {
  using pricing::ResolveError;
  if (count.milli <= 0) return tl::unexpected(ResolveError::count);
  const auto& entries = prices_.entries;
  // The comparison must order keys as by_key does in the constructor, product first and then
  // level, or the search would miss entries that exist.
  auto it = std::lower_bound(price_index_.begin(), price_index_.end(), std::pair(product, level),
                             [&](const PriceKey& k, const std::pair<ProductId, std::string_view>& key) {
                               if (k.product != key.first) return k.product < key.first;
                               return std::string_view(entries[k.entry].level) < key.second;
                             });
  if (it == price_index_.end() || it->product != product || entries[it->entry].level != level) {
    return tl::unexpected(ResolveError::no_entry);
  }
  // The whole list is checked before a break is chosen: minimums must rise strictly, so one bad
  // pair fails the look-up even for a count that never reaches it.
  const auto& breaks = entries[it->entry].breaks;
  for (std::size_t i = 1; i < breaks.size(); ++i)
    if (breaks[i].min <= breaks[i - 1].min) return tl::unexpected(ResolveError::breaks_order);
  // Walks from the highest break down, so the first that fits is the largest minimum not above the
  // count. With minimums 1000 and 10000, a count of 12000 gives index 1, 5000 gives index 0, and
  // 500 falls through to below_first_break, as does an empty list.
  for (std::size_t i = breaks.size(); i-- > 0;)
    if (breaks[i].min <= count) return pricing::Resolved{breaks[i].unit, breaks[i].min, i};
  return tl::unexpected(ResolveError::below_first_break);
}

// ---- Lines ----

tl::expected<void, CartError> check_line(const Snapshot& snapshot, const CartLine& line) {
  // Also what refuses a SetCount of zero or less: such a count does not remove the line.
  if (line.count.milli <= 0) return fail(CartErrorKind::count);
  const Product* p = snapshot.product(line.product);
  if (!p) return fail(CartErrorKind::unknown_product);
  auto base = p->packaging.to_base(line.level, line.count);
  if (!base) return fail(CartErrorKind::count);
  auto price = snapshot.resolve(line.product, line.level, line.count);
  if (!price) return tl::unexpected(CartError{CartErrorKind::price, price.error()});
  // Refused as it is typed, not at the posting: the books take no more.
  if (!kernel::within_ceiling(*base) || !kernel::line_within_ceiling(line.count, price->unit))
    return fail(CartErrorKind::ceiling);
  // Quoting the line alone brings out a pricing failure, such as one from its discount, at the
  // line that caused it. Limits on the whole cart's total are left to the view.
  std::vector<pricing::LineInput> one{{line.product, line.level, p->vat, line.discount, line.count, price->unit}};
  auto q = pricing::quote(snapshot.pack(), one);
  if (!q) return tl::unexpected(CartError{CartErrorKind::quote, {}, q.error()});
  return {};
}

// Adds up the lines of a rule's product and level and grants the free quantity once per whole
// `buy` reached. With buy 10000 and free 1000, lines totalling 25000 give n = 2 and 2000 free; the
// remaining 5000 earns nothing.
tl::expected<std::vector<FreeLine>, CartError> free_lines(const Snapshot& snapshot,
                                                          const std::vector<CartLine>& lines) {
  std::vector<FreeLine> out;
  for (const FreeRule& rule : snapshot.free()) {
    // A rule without a positive buy quantity is skipped, which also keeps the division below from
    // dividing by zero.
    if (rule.buy.milli <= 0 || rule.free.milli <= 0) continue;
    Qty sum{0};
    for (const CartLine& l : lines) {
      if (l.product == rule.product && l.level == rule.level && !add_qty(sum, l.count, sum))
        return fail(CartErrorKind::overflow);
    }
    const std::int64_t n = sum.milli / rule.buy.milli;
    if (n <= 0) continue;
    Qty count;
    if (__builtin_mul_overflow(rule.free.milli, n, &count.milli)) return fail(CartErrorKind::overflow);
    out.push_back({rule.product, rule.level, count});
  }
  return out;
}

// ---- Events ----

tl::expected<void, CartError> Cart::add(const Snapshot& snapshot, const ProductId& product, const std::string& level,
                                        Qty count) {
  // A product and level already in the cart grows its line and keeps that line's discount. The
  // merged line is checked as a whole, since the larger count can reach another price break or
  // pass the ceiling.
  for (CartLine& l : lines_) {
    if (l.product == product && l.level == level) {
      if (!add_qty(l.count, count, l.count)) return fail(CartErrorKind::count);
      return check_line(snapshot, l);
    }
  }
  // Reached only for a new line, so a cart with kMaxLines lines still accepts more of what it
  // already holds.
  if (lines_.size() >= kMaxLines) return fail(CartErrorKind::full);
  CartLine line{product, level, count, pricing::Discount::none()};
  if (auto ok = check_line(snapshot, line); !ok) return ok;
  lines_.push_back(std::move(line));
  return {};
}

// Works directly on this cart and does not undo a step that fails later, so it must run on a copy,
// as apply_and_view() does.
tl::expected<void, CartError> Cart::change(const Snapshot& snapshot, const Event& ev) {
  if (auto* e = std::get_if<event::Scan>(&ev)) {
    const auto found = snapshot.scanned(e->code);
    if (found.empty()) return fail(CartErrorKind::unknown_barcode);
    if (found.size() > 1) return fail(CartErrorKind::ambiguous_barcode);
    // Quantities count in thousandths, so a scan adds one whole unit of the barcode's level.
    return add(snapshot, found[0].first, found[0].second, Qty{1000});
  }
  if (auto* e = std::get_if<event::Add>(&ev)) {
    // Must be tested before merging: adding -1000 to a line of 3000 would leave 2000, which
    // check_line() would accept.
    if (e->count.milli <= 0) return fail(CartErrorKind::count);
    const Product* p = snapshot.product(e->product);
    if (!p) return fail(CartErrorKind::unknown_product);
    const auto& levels = p->packaging.levels();
    // Without this test a level missing from the packaging would surface from check_line() as a
    // bad count instead of an unknown product.
    if (std::none_of(levels.begin(), levels.end(), [&](const inventory::Level& l) { return l.code == e->level; }))
      return fail(CartErrorKind::unknown_product);
    return add(snapshot, e->product, e->level, e->count);
  }
  if (auto* e = std::get_if<event::SetCount>(&ev)) {
    if (e->line >= lines_.size()) return fail(CartErrorKind::no_line);
    lines_[e->line].count = e->count;
    return check_line(snapshot, lines_[e->line]);
  }
  // Moves the line to the next packaging level, wrapping from the last to the first. The count
  // keeps its number and is not converted, so 2000 of one level becomes 2000 of the next.
  if (auto* e = std::get_if<event::NextLevel>(&ev)) {
    if (e->line >= lines_.size()) return fail(CartErrorKind::no_line);
    std::size_t at = e->line;
    const Product* p = snapshot.product(lines_[at].product);
    if (!p) return fail(CartErrorKind::unknown_product);
    const auto& levels = p->packaging.levels();
    std::size_t next = levels.size() > 1 ? 1 : 0;  // current level not in the packaging
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i].code == lines_[at].level) {
        next = (i + 1) % levels.size();
        break;
      }
    }
    lines_[at].level = levels[next].code;
    // The new level may match another line, and a product and level must stay on one line because
    // add() stops at the first match. The two are joined only when their discounts are equal;
    // otherwise the event fails.
    for (std::size_t j = 0; j < lines_.size(); ++j) {
      if (j == at || lines_[j].product != lines_[at].product || lines_[j].level != lines_[at].level) continue;
      if (!(lines_[j].discount == lines_[at].discount)) return fail(CartErrorKind::discount_conflict);
      if (!add_qty(lines_[at].count, lines_[j].count, lines_[at].count)) return fail(CartErrorKind::count);
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(j));
      // Erasing an earlier line shifts this one down: with at = 3 and j = 1 the line is now at 2,
      // and check_line() below must look there.
      if (j < at) --at;
      break;
    }
    return check_line(snapshot, lines_[at]);
  }
  if (auto* e = std::get_if<event::SetDiscount>(&ev)) {
    if (e->line >= lines_.size()) return fail(CartErrorKind::no_line);
    lines_[e->line].discount = e->discount;
    return check_line(snapshot, lines_[e->line]);
  }
  if (auto* e = std::get_if<event::Remove>(&ev)) {
    if (e->line >= lines_.size()) return fail(CartErrorKind::no_line);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(e->line));
    return {};
  }
  if (auto* e = std::get_if<event::SetCustomer>(&ev)) {
    customer_ = e->customer;
    return {};
  }
  if (std::holds_alternative<event::Hold>(ev)) {
    // Holding an empty cart only drops the customer and takes up no held place.
    if (lines_.empty()) {
      customer_.reset();
      return {};
    }
    if (held_.size() >= kMaxHeld) return fail(CartErrorKind::too_many_held);
    held_.push_back({std::move(lines_), customer_});
    lines_.clear();
    customer_.reset();
    return {};
  }
  if (auto* e = std::get_if<event::Resume>(&ev)) {
    if (e->held >= held_.size()) return fail(CartErrorKind::no_held);
    // Taken out before the current cart is put away, so the held list never grows past its former
    // length and needs no kMaxHeld test. The current cart goes to the end of the list, which
    // shifts the positions of those after the resumed one.
    Held taken = std::move(held_[e->held]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(e->held));
    if (!lines_.empty()) held_.push_back({std::move(lines_), customer_});
    lines_ = std::move(taken.lines);
    customer_ = taken.customer;
    return {};
  }
  // Clear.
  lines_.clear();
  // The held carts are left as they are.
  customer_.reset();
  return {};
}

// The view is part of the test: an event whose own line is fine is still refused when the
// resulting cart cannot be viewed, for example because its total passes the ceiling. On failure
// this cart is unchanged.
tl::expected<View, CartError> Cart::apply_and_view(const Snapshot& snapshot, const Event& event) {
  Cart next = *this;
  if (auto ok = next.change(snapshot, event); !ok) return tl::unexpected(ok.error());
  auto v = next.view(snapshot);
  if (!v) return v;
  *this = std::move(next);
  return v;
}

tl::expected<void, CartError> Cart::apply(const Snapshot& snapshot, const Event& event) {
  auto v = apply_and_view(snapshot, event);
  if (!v) return tl::unexpected(v.error());
  return {};
}

// ---- View and checkout ----

namespace {

// Base quantities already taken per product, in the order products are met.
// Found by id through an open-addressing table of positions in that list, so
// a view of n lines makes n look-ups rather than n * n id comparisons.
class Committed {
 public:
  // Returns the running quantity for `id`, starting a zero entry at first sight. The reference
  // lasts only until the next call, because a new entry may move the list's storage.
  Qty& of(const ProductId& id) {
    // At most half the slots are ever filled, so the probe below always meets an empty one and
    // ends. With 64 slots, 32 products fit; at 32 entries the next call sees 66 > 64 and doubles
    // the table.
    if (2 * (taken_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_of(id) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kEmpty) {
        slots_[i] = static_cast<std::uint32_t>(taken_.size());
        taken_.emplace_back(id, Qty{0});
        return taken_.back().second;
      }
      auto& [p, q] = taken_[slots_[i]];
      if (p == id) return q;
    }
  }
  std::vector<std::pair<ProductId, Qty>>& list() { return taken_; }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  // Mixes both words of the id and takes the upper half of the product, since multiplication
  // carries differences upward while the caller's mask keeps only low bits.
  static std::size_t slot_of(const ProductId& id) {
    const std::uint64_t h = (kernel::detail::ordered_word(id.bytes().data()) * 0x9e3779b97f4a7c15ULL) ^
                            kernel::detail::ordered_word(id.bytes().data() + 8);
    return static_cast<std::size_t>((h * 0xff51afd7ed558ccdULL) >> 32);
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, kEmpty);
    const std::size_t mask = slots_.size() - 1;
    // The ids in taken_ are distinct, so placing them needs only an empty slot and no comparison.
    // Positions in the list do not change, only the slots that point to them.
    for (std::uint32_t n = 0; n < taken_.size(); ++n) {
      std::size_t i = slot_of(taken_[n].first) & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = n;
    }
  }

  std::vector<std::pair<ProductId, Qty>> taken_;
  std::vector<std::uint32_t> slots_;  // positions in taken_, kEmpty where none; a power of two long
};

// Carries the stock already claimed from one take() to the next. The two flags are only ever
// raised, so they speak for the whole cart, and needs_approval may start out raised.
struct StockStep {
  const Snapshot& snapshot;
  Committed committed;
  bool needs_approval = false;
  bool blocked = false;

  // One outgoing quantity checked against what is left after earlier ones.
  tl::expected<std::optional<StockShort>, CartError> take(const ProductId& product, const std::string& level,
                                                          Qty count) {
    return take(product, snapshot.product(product), level, count);
  }
  // The same with the product already looked up (null: not in the snapshot).
  tl::expected<std::optional<StockShort>, CartError> take(const ProductId& product, const Product* p,
                                                          const std::string& level, Qty count) {
    if (!p) return fail(CartErrorKind::unknown_product);
    auto base = p->packaging.to_base(level, count);
    if (!base) return fail(CartErrorKind::count);
    Qty& taken = committed.of(product);
    auto it = snapshot.on_hand().find(product);
    // A product without a stock record counts as having none.
    const Qty on_hand = it == snapshot.on_hand().end() ? Qty{0} : it->second;
    Qty left;
    // With 10000 on hand and two lines of 6000 base each, the first is checked against 10000 and
    // the second against 4000. The result may be negative; only overflow is an error.
    if (__builtin_sub_overflow(on_hand.milli, taken.milli, &left.milli)) return fail(CartErrorKind::overflow);
    auto out = inventory::check_outgoing(snapshot.policy(), left, Qty{0}, *base, false);
    if (!out) return fail(CartErrorKind::count);
    // Added after the check, or this quantity would be counted against itself. The ceiling is then
    // tested on the product's sum, which several lines can exceed though each one fits.
    if (!add_qty(taken, *base, taken)) return fail(CartErrorKind::overflow);
    if (!kernel::within_ceiling(taken)) return fail(CartErrorKind::ceiling);
    if (out->verdict == inventory::Verdict::needs_approval) needs_approval = true;
    if (out->verdict == inventory::Verdict::refused) blocked = true;
    if (out->short_qty.milli == 0) return std::optional<StockShort>();
    return std::optional<StockShort>(StockShort{out->short_qty, out->verdict});
  }
};

}  // namespace

// Prices all lines first, then goes through them again for stock. The vectors `inputs`, `tiers`,
// `products` and the quote's lines share the cart's line order, so one index serves them all.
tl::expected<View, CartError> Cart::view_with_limit(const Snapshot& snapshot, std::uint32_t limit_bps) const {
  std::vector<pricing::LineInput> inputs;
  std::vector<pricing::Resolved> tiers;
  std::vector<const Product*> products;
  inputs.reserve(lines_.size());
  tiers.reserve(lines_.size());
  products.reserve(lines_.size());
  for (const CartLine& l : lines_) {
    const Product* p = snapshot.product(l.product);
    if (!p) return fail(CartErrorKind::unknown_product);
    auto r = snapshot.resolve(l.product, l.level, l.count);
    if (!r) return tl::unexpected(CartError{CartErrorKind::price, r.error()});
    inputs.push_back({l.product, l.level, p->vat, l.discount, l.count, r->unit});
    tiers.push_back(*r);
    products.push_back(p);
  }
  auto q = pricing::quote(snapshot.pack(), inputs);
  if (!q) return tl::unexpected(CartError{CartErrorKind::quote, {}, q.error()});
  if (!kernel::within_ceiling(q->total)) return fail(CartErrorKind::ceiling);
  const std::vector<std::size_t> over = pricing::above_limit(q->lines, limit_bps);

  // One line over the discount limit is enough to raise needs_approval for the cart, whatever the
  // stock says.
  StockStep stock{snapshot, {}, !over.empty(), false};
  std::vector<LineView> views;
  views.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const CartLine& l = lines_[i];
    auto s = stock.take(l.product, products[i], l.level, l.count);
    if (!s) return tl::unexpected(s.error());
    // Binary search relies on `over` listing line positions in ascending order.
    const bool over_limit = std::binary_search(over.begin(), over.end(), i);
    views.push_back({l.product, l.level, l.count, tiers[i].unit, tiers[i].tier, tiers[i].tier_min, q->lines[i].net,
                     *s, over_limit});
  }
  auto free = free_lines(snapshot, lines_);
  if (!free) return tl::unexpected(free.error());
  // Free goods draw on stock after all the sold lines, so a shortage they cause does not show on a
  // sold line. Their own shortage is not listed, but it still raises the cart's flags.
  for (const FreeLine& f : *free) {
    auto s = stock.take(f.product, f.level, f.count);
    if (!s) return tl::unexpected(s.error());
  }
  return View{std::move(views), std::move(q->rates), q->net, q->tax, q->total, std::move(*free),
              stock.needs_approval, stock.blocked};
}

// Uses the largest limit the type holds. Checkout and events come through here, so a discount
// limit given to view_with_limit() plays no part in them.
tl::expected<View, CartError> Cart::view(const Snapshot& snapshot) const {
  return view_with_limit(snapshot, std::numeric_limits<std::uint32_t>::max());
}

tl::expected<Checkout, CartError> Cart::checkout(const Snapshot& snapshot, bool approved) const {
  auto v = view(snapshot);
  if (!v) return tl::unexpected(v.error());
  if (lines_.empty()) return fail(CartErrorKind::empty);
  // Tested before approval, so `approved` cannot lift a blocked cart; it only answers
  // needs_approval.
  if (v->blocked) return fail(CartErrorKind::blocked);
  if (v->needs_approval && !approved) return fail(CartErrorKind::needs_approval);

  // Gathers sold and free quantities into one entry per product, across levels. If a box holds 12
  // pieces, one box sold and three pieces free leave as a single entry of 15 pieces.
  Committed stock;
  const auto count_out = [&](const ProductId& product, const std::string& level, Qty count) -> tl::expected<void, CartError> {
    const Product* p = snapshot.product(product);
    if (!p) return fail(CartErrorKind::unknown_product);
    auto base = p->packaging.to_base(level, count);
    if (!base) return fail(CartErrorKind::count);
    Qty& q = stock.of(product);
    if (!add_qty(q, *base, q)) return fail(CartErrorKind::overflow);
    return {};
  };
  for (const CartLine& l : lines_)
    if (auto ok = count_out(l.product, l.level, l.count); !ok) return tl::unexpected(ok.error());
  for (const FreeLine& f : v->free)
    if (auto ok = count_out(f.product, f.level, f.count); !ok) return tl::unexpected(ok.error());

  std::vector<PricedLine> priced;
  priced.reserve(lines_.size());
  // Only sold lines are priced, with unit and net taken from the view just made; free goods travel
  // separately in the checkout.
  for (const LineView& lv : v->lines) {
    const Product* p = snapshot.product(lv.product);
    if (!p) return fail(CartErrorKind::unknown_product);
    priced.push_back({lv.product, lv.level, lv.count, lv.unit, lv.net, p->vat});
  }
  return Checkout{std::move(stock.list()), std::move(priced), std::move(v->free), std::move(v->rates), v->total,
                  customer_};
}

}  // namespace counter_sale
