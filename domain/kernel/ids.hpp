#pragma once
// 16-byte identifiers, UUID version 7, written 8-4-4-4-12 in lower-case hex.
// The tag keeps ids of different things apart at compile time; it adds no data.

#include <array>
#include <compare>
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

  // Byte order, so ids of version 7 sort by creation time. Written out because
  // std::array has no <=> in every standard library we build with.
  friend bool operator==(const Id& a, const Id& b) { return a.bytes_ == b.bytes_; }
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) {
    const int c = std::memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size());
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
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
