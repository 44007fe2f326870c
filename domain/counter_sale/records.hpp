#pragma once
// The two JSON record families the counter session reads: the snapshot and
// the cashier's events. The records carry texts, numbers and flags only;
// amounts, quantities and ids stay texts until the session converts them.
//
// Every record reads from an object (fields by name, unknown keys skipped) or
// from an array (fields in the declared order below).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/json/cursor.hpp"

namespace wasm {

// The snapshot's texts are views of the text read (or of `kept` for those
// written with escapes): a snapshot record lives no longer than its text and
// is moved, never copied.
using Text = std::string_view;
using TextPair = std::pair<Text, Text>;

struct CurrencyDto {
  Text code;
  std::uint8_t exponent;  // 0..255 read; the session accepts 0..3
};

struct VatDto {
  Text code;
  std::uint32_t bps;
};

enum class BasisDto : std::uint8_t { per_rate_total, per_line };
enum class RoundingDto : std::uint8_t { exact, toward_zero, half_away_from_zero };
enum class PolicyDto : std::uint8_t { block, approve, allow };

struct PackDto {
  Text country;
  std::uint32_t version;
  CurrencyDto currency;
  std::vector<VatDto> vat;
  BasisDto tax_basis;
  RoundingDto tax_rounding;
  RoundingDto line_rounding;
};

struct BreakDto {
  Text min;   // Qty text, in units of the entry's level
  Text unit;  // money text in the pack currency
};

struct EntryDto {
  Text product;
  Text level;
  std::vector<BreakDto> breaks;
};

struct PricesDto {
  Text id;
  std::uint32_t version;
  std::vector<EntryDto> entries;
};

struct LevelDto {
  Text code;
  Text per;  // Qty text: base units in one unit of this level
};

struct PackagingDto {
  std::vector<LevelDto> levels;  // base unit first
  bool decimal;
};

struct ProductDto {
  Text id;
  PackagingDto packaging;
  Text vat;
  std::vector<TextPair> barcodes;  // (barcode, level code)
};

struct FreeRuleDto {
  Text product;
  Text level;
  Text buy;   // Qty text
  Text free;  // Qty text
};

struct SnapshotDto {
  PackDto pack;
  PricesDto prices;
  std::vector<ProductDto> products;
  std::vector<TextPair> on_hand;  // (product id, Qty text in base units)
  PolicyDto policy;
  std::vector<FreeRuleDto> free;  // empty when the key is absent
  json::Cursor::Kept kept;        // texts that had escapes
};

struct DiscountDto {
  enum class Kind : std::uint8_t { none, percent, amount };
  Kind kind = Kind::none;
  std::uint32_t bps = 0;  // percent
  std::string amount;     // amount: money text
};

namespace dto {
struct Scan { std::string code; };
struct Add { std::string product, level, count; };
struct SetCount { std::size_t line; std::string count; };
struct NextLevel { std::size_t line; };
struct SetDiscount { std::size_t line; DiscountDto discount; };
struct Remove { std::size_t line; };
struct SetCustomer { std::optional<std::string> customer; };
struct Hold {};
struct Resume { std::size_t held; };
struct Clear {};
}  // namespace dto

using EventDto = std::variant<dto::Scan, dto::Add, dto::SetCount, dto::NextLevel, dto::SetDiscount, dto::Remove,
                              dto::SetCustomer, dto::Hold, dto::Resume, dto::Clear>;

// None when the text does not read; no diagnostic is kept.
std::optional<SnapshotDto> read_snapshot(std::string_view text);
// One snapshot value at the cursor, the text around it left to the caller.
std::optional<SnapshotDto> read_snapshot(json::Cursor& c);
std::optional<EventDto> read_event(std::string_view text);

// A list of (product id, quantity text) pairs, read as the snapshot's `on_hand`.
struct OnHandDto {
  std::vector<TextPair> pairs;  // views of the text read, or of `kept`
  json::Cursor::Kept kept;
};
std::optional<OnHandDto> read_on_hand(std::string_view text);

}  // namespace wasm
