#pragma once
// 16-byte identifiers, UUID version 7, written 8-4-4-4-12 in lower-case hex.
// The tag keeps ids of different things apart at compile time; it adds no data.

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

namespace detail {
// Reads the 36-byte lower-case text form of a version-7 id; false when refused.
bool parse_uuid7(std::string_view text, std::array<std::uint8_t, 16>& out);
bool is_uuid7(const std::array<std::uint8_t, 16>& bytes);
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);
// The same 36 bytes written into `out`, nothing allocated.
inline constexpr std::size_t kUuidTextSize = 36;
void write_uuid_text(const std::array<std::uint8_t, 16>& bytes, char (&out)[kUuidTextSize]);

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
  using Bytes = std::array<std::uint8_t, 16>;

  // The text must be exactly 36 bytes, hyphens at 8, 13, 18 and 23, lower-case
  // hex digits elsewhere, version nibble 7 and variant byte 0x80..0xBF.
  static std::optional<Id> parse(std::string_view text) {
    Bytes b;
    if (!detail::parse_uuid7(text, b)) return std::nullopt;
    return Id(b);
  }

  // Same version and variant checks as `parse`.
  static std::optional<Id> from_bytes(const Bytes& bytes) {
    if (!detail::is_uuid7(bytes)) return std::nullopt;
    return Id(bytes);
  }

  const Bytes& bytes() const { return bytes_; }
  std::string to_string() const { return detail::uuid_text(bytes_); }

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
