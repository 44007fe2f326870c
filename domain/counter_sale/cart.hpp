#pragma once
// The sales counter's cart: lines, customer and parked carts, changed one
// event at a time and priced against a catalogue snapshot on every change.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "domain/counter_sale/index_table.hpp"
#include "domain/inventory/packaging.hpp"
#include "domain/inventory/stock.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/pricing/country_pack.hpp"
#include "domain/pricing/price_list.hpp"
#include "domain/pricing/quote.hpp"

namespace counter_sale {

using kernel::Qty;
using kernel::ids::ProductId;
using kernel::money::Money;

struct CustomerTag {};
using CustomerId = kernel::Id<CustomerTag>;

inline constexpr std::size_t kMaxLines = 200;
inline constexpr std::size_t kMaxHeld = 20;

struct Product {
  inventory::Packaging packaging;
  std::string vat;                                            // VAT rate code of the pack
  std::vector<std::pair<std::string, std::string>> barcodes;  // (barcode text, level code)
};

// For every whole `buy` of the product in exactly `level`, `free` is given.
struct FreeRule {
  ProductId product;
  std::string level;
  Qty buy;   // in units of `level`
  Qty free;  // in units of `level`
};

// The catalogue a cart is priced against. Read only once made, but for the
// stock on hand, which the books give again after each sale; it keeps lookup
// indexes of prices and barcodes built at construction.
class Snapshot {
 public:
  Snapshot(pricing::CountryPack pack, pricing::PriceList prices, std::map<ProductId, Product> products,
           std::map<ProductId, Qty> on_hand, inventory::Policy policy, std::vector<FreeRule> free);
  // Moved, never copied: the barcode index holds views of the products' texts.
  Snapshot(Snapshot&&) noexcept = default;
  Snapshot& operator=(Snapshot&&) noexcept = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  const pricing::CountryPack& pack() const { return pack_; }
  const pricing::PriceList& prices() const { return prices_; }
  const std::map<ProductId, Product>& products() const { return products_; }
  const std::map<ProductId, Qty>& on_hand() const { return on_hand_; }  // base units
  inventory::Policy policy() const { return policy_; }
  const std::vector<FreeRule>& free() const { return free_; }

  const Product* product(const ProductId& id) const;

  // The product's stock becomes `qty` (base units), in the list or not.
  void set_on_hand(const ProductId& id, Qty qty) { on_hand_.insert_or_assign(id, qty); }

  // The (product, level) pairs whose barcode is exactly `code`, products in
  // id order (a product's own pairs in its list order).
  std::vector<std::pair<ProductId, std::string>> barcode(std::string_view code) const;
  // What a scanned code names: the pairs of barcode(code); when there are
  // none and the code is digits, those of the codes of digits that are the
  // same number, read with or without the 0s in front (an EAN-13 starting
  // with 0 is the 12-digit UPC-A a scanner may send, and a code typed into a
  // spreadsheet's number column lost its 0s), up to the 14 digits of a GTIN.
  std::vector<std::pair<ProductId, std::string>> scanned(std::string_view code) const;

  // Same answer as `prices().resolve(...)`, through an index instead of a
  // scan of every entry.
  tl::expected<pricing::Resolved, pricing::ResolveError> resolve(const ProductId& product, std::string_view level,
                                                                 Qty count) const;

 private:
  struct PriceKey {
    ProductId product;
    std::uint32_t entry;  // index into prices_.entries
  };
  struct BarcodeKey {
    std::string_view code;  // the product's own barcode text
    ProductId product;
    std::uint32_t position;  // index into that product's barcodes
    std::uint32_t next;      // the next key of the same code, kNoKey after the last
  };
  static constexpr std::uint32_t kNoKey = IndexTable::kNone;

  pricing::CountryPack pack_;
  pricing::PriceList prices_;
  std::map<ProductId, Product> products_;
  std::map<ProductId, Qty> on_hand_;
  inventory::Policy policy_;
  std::vector<FreeRule> free_;
  std::vector<PriceKey> price_index_;      // by (product, level); first entry of a key only
  // Products in id order, each one's barcodes in list order, those of one
  // code chained in that order; each code's first key found by the code.
  std::vector<BarcodeKey> barcode_keys_;
  IndexTable barcode_first_;
};

struct CartLine {
  ProductId product;
  std::string level;  // packaging level code
  Qty count;          // in units of `level`
  pricing::Discount discount;
  friend bool operator==(const CartLine&, const CartLine&) = default;
};

struct Held {
  std::vector<CartLine> lines;
  std::optional<CustomerId> customer;
  friend bool operator==(const Held&, const Held&) = default;
};

namespace event {
struct Scan { std::string code; };
struct Add { ProductId product; std::string level; Qty count; };
struct SetCount { std::size_t line; Qty count; };
struct NextLevel { std::size_t line; };
struct SetDiscount { std::size_t line; pricing::Discount discount; };
struct Remove { std::size_t line; };
struct SetCustomer { std::optional<CustomerId> customer; };
struct Hold {};
struct Resume { std::size_t held; };
struct Clear {};
}  // namespace event

// Indices count from 0.
using Event = std::variant<event::Scan, event::Add, event::SetCount, event::NextLevel, event::SetDiscount,
                           event::Remove, event::SetCustomer, event::Hold, event::Resume, event::Clear>;

enum class CartErrorKind : std::uint8_t {
  unknown_barcode,
  ambiguous_barcode,
  discount_conflict,
  overflow,
  unknown_product,
  no_line,
  count,
  price,  // with `price`
  quote,  // with `quote`
  full,
  too_many_held,
  no_held,
  ceiling,  // past what the books post: a line's or a product's quantity, a line's or the ticket's amount
  // checkout only
  empty,
  needs_approval,
  blocked,
};

struct CartError {
  CartErrorKind kind;
  pricing::ResolveError price{};  // kind price only
  pricing::QuoteError quote{};    // kind quote only
  friend bool operator==(const CartError&, const CartError&) = default;
};

struct StockShort {
  Qty short_qty;  // base units not on hand for this line
  inventory::Verdict verdict;
};

struct LineView {
  ProductId product;
  std::string level;
  Qty count;
  Money unit;  // unit price applied
  std::size_t tier;  // index of the applied price break
  Qty tier_min;      // that break's minimum count
  Money net;         // after discount
  std::optional<StockShort> stock;  // none when nothing is short
  bool discount_over_limit;
};

struct FreeLine {
  ProductId product;
  std::string level;
  Qty count;  // in units of `level`
  friend bool operator==(const FreeLine&, const FreeLine&) = default;
};

struct View {
  std::vector<LineView> lines;  // cart order
  std::vector<pricing::RateTotal> rates;
  Money net;
  Money tax;
  Money total;  // net + tax
  std::vector<FreeLine> free;
  bool needs_approval;
  bool blocked;
};

struct PricedLine {
  ProductId product;
  std::string level;
  Qty count;
  Money unit;
  Money net;
  std::string vat;  // VAT rate code
};

struct Checkout {
  std::vector<std::pair<ProductId, Qty>> stock;  // base units leaving the shelves, sold and free, by first use
  std::vector<PricedLine> priced;                // one per cart line
  std::vector<FreeLine> free;
  std::vector<pricing::RateTotal> rates;
  Money total;  // to pay, pack currency
  std::optional<CustomerId> customer;
};

class Cart {
 public:
  // Applies one event. On failure the cart is exactly as it was; on success
  // the cart's view is known to succeed.
  tl::expected<void, CartError> apply(const Snapshot& snapshot, const Event& event);
  // Same, answering the view of the changed cart.
  tl::expected<View, CartError> apply_and_view(const Snapshot& snapshot, const Event& event);

  tl::expected<View, CartError> view_with_limit(const Snapshot& snapshot, std::uint32_t limit_bps) const;
  tl::expected<View, CartError> view(const Snapshot& snapshot) const;
  // Leaves the cart as it is.
  tl::expected<Checkout, CartError> checkout(const Snapshot& snapshot, bool approved) const;

  const std::vector<CartLine>& lines() const { return lines_; }  // at most 200
  const std::vector<Held>& held() const { return held_; }        // at most 20, oldest first
  const std::optional<CustomerId>& customer() const { return customer_; }

  friend bool operator==(const Cart&, const Cart&) = default;

 private:
  tl::expected<void, CartError> change(const Snapshot& snapshot, const Event& event);
  tl::expected<void, CartError> add(const Snapshot& snapshot, const ProductId& product, const std::string& level,
                                    Qty count);

  std::vector<CartLine> lines_;
  std::vector<Held> held_;
  std::optional<CustomerId> customer_;
};

tl::expected<void, CartError> check_line(const Snapshot& snapshot, const CartLine& line);
tl::expected<std::vector<FreeLine>, CartError> free_lines(const Snapshot& snapshot,
                                                          const std::vector<CartLine>& lines);

}  // namespace counter_sale
