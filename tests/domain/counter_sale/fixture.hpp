/*
 * Supplies ready snapshots and sessions to the counter tests. The basic path runs from
 * snapshot_text, which fills the stock policy into one fixed JSON text, through
 * wasm::Session::make to a session returned by value. Tests that need a broken or altered snapshot
 * edit the text before it reaches make, so its exact spelling, spaces and line breaks matter to
 * them.
 */
#pragma once
// Snapshots shared by the counter tests.

#include <stdexcept>
#include <string>
#include <string_view>

#include "domain/counter_sale/session.hpp"

namespace counter_fixture {

// Product ids: water (piece 1, pack6 6, carton 12), flour (kg, decimal),
// sugar (piece 1, box 10; buy 10 pieces get 1 free), mint (shares barcode
// "333" with sugar's twin), twin, unpriced (no price entry).
inline constexpr const char* kWater = "0190a000-0000-7000-8000-000000000001";
// The lowest price break starts at 0.5 kg, so adding 0.25 is refused as below_minimum.
inline constexpr const char* kFlour = "0190a000-0000-7000-8000-000000000002";
// The free rule counts pieces: buy 10, get 1. The stock of 1000 leaves ample room to reach it.
inline constexpr const char* kSugar = "0190a000-0000-7000-8000-000000000003";
// Barcode 333 is listed here and under kTwin, so scanning it answers ambiguous_barcode.
inline constexpr const char* kMint = "0190a000-0000-7000-8000-000000000004";
// Same price as kMint, but it has no on_hand pair.
inline constexpr const char* kTwin = "0190a000-0000-7000-8000-000000000005";
// Without a price entry, adding it answers not_listed, although its barcode and packaging are
// valid.
inline constexpr const char* kUnpriced = "0190a000-0000-7000-8000-000000000006";
// Not part of the snapshot; events pass it in. Keep the hex lower-case, since an upper-case
// spelling makes set_customer answer bad_event.
inline constexpr const char* kCustomer = "0190a000-0000-7000-8000-00000000c001";

// The basic snapshot with the given stock policy word.
inline std::string snapshot_text(std::string_view policy = "block") {
  // Breaks and packaging appear both as objects and as bare arrays (pack6 and flour), so the one
  // text exercises both forms.
  std::string s = R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},
  "vat":[{"code":"N","bps":1900},{"code":"R","bps":900}],"tax_basis":"per_rate_total",
  "tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},
 "prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":3,"entries":[
  {"product":"0190a000-0000-7000-8000-000000000001","level":"piece","breaks":[{"min":"1","unit":"50.00"},{"min":"10","unit":"45.00"}]},
  {"product":"0190a000-0000-7000-8000-000000000001","level":"pack6","breaks":[["1","280.00"]]},
  {"product":"0190a000-0000-7000-8000-000000000001","level":"carton","breaks":[{"min":"1","unit":"500.00"}]},
  {"product":"0190a000-0000-7000-8000-000000000002","level":"kg","breaks":[{"min":"0.5","unit":"80.00"}]},
  {"product":"0190a000-0000-7000-8000-000000000003","level":"piece","breaks":[{"min":"1","unit":"10.00"}]},
  {"product":"0190a000-0000-7000-8000-000000000003","level":"box","breaks":[{"min":"1","unit":"95.00"}]},
  {"product":"0190a000-0000-7000-8000-000000000004","level":"piece","breaks":[{"min":"1","unit":"7.50"}]},
  {"product":"0190a000-0000-7000-8000-000000000005","level":"piece","breaks":[{"min":"1","unit":"7.50"}]}]},
 "products":[
  {"id":"0190a000-0000-7000-8000-000000000001","packaging":{"levels":[{"code":"piece","per":"1"},{"code":"pack6","per":"6"},{"code":"carton","per":"12"}],"decimal":false},"vat":"N","barcodes":[["111","piece"],["112","carton"]]},
  {"id":"0190a000-0000-7000-8000-000000000002","packaging":[[["kg","1"]],true],"vat":"R","barcodes":[["222","kg"]]},
  {"id":"0190a000-0000-7000-8000-000000000003","packaging":{"levels":[{"code":"piece","per":"1"},{"code":"box","per":"10"}],"decimal":false},"vat":"N","barcodes":[["330","piece"]]},
  {"id":"0190a000-0000-7000-8000-000000000004","packaging":{"levels":[{"code":"piece","per":"1"}],"decimal":false},"vat":"N","barcodes":[["333","piece"]]},
  {"id":"0190a000-0000-7000-8000-000000000005","packaging":{"levels":[{"code":"piece","per":"1"}],"decimal":false},"vat":"N","barcodes":[["333","piece"]]},
  {"id":"0190a000-0000-7000-8000-000000000006","packaging":{"levels":[{"code":"piece","per":"1"}],"decimal":false},"vat":"N","barcodes":[["666","piece"]]}],
 "on_hand":[["0190a000-0000-7000-8000-000000000001","10"],["0190a000-0000-7000-8000-000000000002","100"],
  ["0190a000-0000-7000-8000-000000000003","1000"],["0190a000-0000-7000-8000-000000000004","50"]],
 "policy":"POLICY",
 "free":[{"product":"0190a000-0000-7000-8000-000000000003","level":"piece","buy":"10","free":"1"}]})";
  // The search is case-sensitive, so it passes over the key "policy" and finds the placeholder.
  // The 6 is the placeholder's length, and the policy goes in without JSON escaping.
  s.replace(s.find("POLICY"), 6, policy);
  return s;
}

// `n` products, each with one level "u", barcode "b<i>", price 1.00, 1000 on hand.
std::string many_products(int n);

// An id text for product number i (0-based), version 7.
std::string product_id(int i);

inline wasm::Session session(std::string_view policy = "block") {
  auto s = wasm::Session::make(snapshot_text(policy));
  // A refused snapshot throws with its error word, so a caller that gets a return value has a
  // usable session.
  if (!s) throw std::runtime_error("fixture snapshot refused: " + s.error());
  return std::move(*s);
}

}  // namespace counter_fixture
