#pragma once
// 16-byte identifiers, UUID version 7, written 8-4-4-4-12 in lower-case hex.
// The tag keeps ids of different things apart at compile time; it adds no data.
// The free functions are the one reading and writing of id texts that every
// layer uses.

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

using UuidBytes = std::array<std::uint8_t, 16>;
inline constexpr std::size_t kUuidTextSize = 36;

// Version nibble (high half of byte 6) 7 and variant bits (top two of byte 8) 10.
bool is_uuid7(const UuidBytes& bytes);

// The strict reading of an id text: exactly 36 bytes, hyphens at 8, 13, 18
// and 23, lower-case hex digits elsewhere, and `is_uuid7`.
std::optional<UuidBytes> parse_uuid7(std::string_view text);

// The 32 hex digits of a UUID of any version: in the 8-4-4-4-12 layout
// (`hyphens`) or alone, lower case only unless `any_case`. Nothing else
// around them.
std::optional<UuidBytes> read_uuid_digits(std::string_view text, bool hyphens, bool any_case);

// The version-7 id with the first six bytes (the time) of `time` and the rest
// from the bytes h0..h7 of `hash`, most significant first: 0x70 | (h0 & 0x0F),
// h1, 0x80 | (h2 & 0x3F), then h1 to h7 (h1 stands twice). Derived row ids
// and the outbox's queue ids are laid out so; replays depend on it.
UuidBytes uuid7_with_hash(const UuidBytes& time, std::uint64_t hash);

// 8-4-4-4-12 lower-case hex of the bytes in order.
std::string uuid_text(const UuidBytes& bytes);
// The same text written into `out`, for callers that write many ids; the view is of `out`.
std::string_view write_uuid_text(const UuidBytes& bytes, char (&out)[kUuidTextSize]);

namespace detail {
// Eight bytes of an id read as one number whose order is the bytes' order.
inline std::uint64_t ordered_word(const std::uint8_t* bytes) {
  std::uint64_t w;
  std::memcpy(&w, bytes, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}
}  // namespace detail

template <class Tag>
class Id {
 public:
  using Bytes = UuidBytes;

  // `parse_uuid7`: the strict text form.
  static std::optional<Id> parse(std::string_view text) {
    const auto b = parse_uuid7(text);
    if (!b) return std::nullopt;
    return Id(*b);
  }

  // Same version and variant checks as `parse`.
  static std::optional<Id> from_bytes(const Bytes& bytes) {
    if (!is_uuid7(bytes)) return std::nullopt;
    return Id(bytes);
  }

  const Bytes& bytes() const { return bytes_; }
  std::string to_string() const { return uuid_text(bytes_); }

  // Byte order, so ids of version 7 sort by creation time. Compared as two
  // words: catalogues look ids up in maps on every counter event, and a
  // call to memcmp per comparison cost more than the rest of the look-up.
  friend bool operator==(const Id& a, const Id& b) {
    std::uint64_t x[2], y[2];
    std::memcpy(x, a.bytes_.data(), sizeof x);
    std::memcpy(y, b.bytes_.data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  }
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) {
    const std::uint64_t a0 = detail::ordered_word(a.bytes_.data()), b0 = detail::ordered_word(b.bytes_.data());
    if (a0 != b0) return a0 <=> b0;
    return detail::ordered_word(a.bytes_.data() + 8) <=> detail::ordered_word(b.bytes_.data() + 8);
  }

 private:
  explicit Id(const Bytes& b) : bytes_(b) {}
  Bytes bytes_;
};

namespace ids {
struct ProductTag {};
using ProductId = Id<ProductTag>;
struct PriceListTag {};
using PriceListId = Id<PriceListTag>;
}  // namespace ids

}  // namespace kernel
