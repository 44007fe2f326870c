#pragma once
// The counter's sale in progress seen through JSON: one snapshot, one cart,
// one event text in, one answer text out. The same code runs in the desktop
// program and in the front end's WebAssembly module, so both write the same
// bytes.
//
// Every answer is compact JSON with object members in ascending byte order
// of their keys; amounts are written with the pack currency's exponent. An
// answer is an error object exactly when it has an "error" member.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "domain/counter_sale/cart.hpp"
#include "domain/counter_sale/records.hpp"

namespace wasm {

class Session {
 public:
  // Reads and checks the snapshot text. The failure is one word: "snapshot",
  // "currency", "pack", "qty", "money", "id", "prices" or "packaging".
  static tl::expected<Session, std::string> make(std::string_view snapshot_text);
  // The same checks on a snapshot already read; "snapshot" is never answered.
  static tl::expected<Session, std::string> make(SnapshotDto dto);

  // The view text of the changed cart, or an error object; a refused event
  // ("bad_event" or a cart error) leaves the session as it was.
  std::string apply(std::string_view event_text);
  std::string view() const;
  // {"checkout":{...}} or an error object; the session is not changed.
  std::string checkout(bool approved) const;
  // Clears the current cart (held carts stay), whatever the outcome.
  void reset();
  // The books' stock after a sale: a JSON list of [product id, quantity in
  // base units] pairs, as the snapshot's `on_hand`; each product named takes
  // its quantity (the last pair of a product counts), the others keep
  // theirs, and every cart, held ones too, is checked against it from then
  // on. A refused text changes nothing: "stock" (no list of pairs), "id" or
  // "qty".
  tl::expected<void, std::string> set_on_hand(std::string_view pairs_text);

  const counter_sale::Snapshot& snapshot() const { return snapshot_; }
  const counter_sale::Cart& cart() const { return cart_; }

 private:
  explicit Session(counter_sale::Snapshot snapshot) : snapshot_(std::move(snapshot)) {}
  counter_sale::Snapshot snapshot_;
  counter_sale::Cart cart_;
};

// {"error":word} or {"detail":detail,"error":word}.
std::string error_json(const counter_sale::CartError& error);

// The view text of a computed view and the cart it belongs to.
std::string view_json(const counter_sale::View& view, const counter_sale::Cart& cart);

}  // namespace wasm
