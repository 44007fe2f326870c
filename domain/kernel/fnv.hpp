#pragma once
// 64-bit FNV-1a, the standard offset basis and prime. Replays and stored
// digests depend on it (derived row ids, the outbox's digests, the imports'
// ids), so every one of them hashes through this one type.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kernel {

class Fnv1a64 {
 public:
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
  static constexpr std::uint64_t kPrime = 0x100000001b3ULL;

  constexpr Fnv1a64() = default;
  // Starts from another basis than the standard one.
  explicit constexpr Fnv1a64(std::uint64_t basis) : h_(basis) {}

  constexpr void add(std::uint8_t byte) { h_ = (h_ ^ byte) * kPrime; }
  constexpr void add(std::string_view bytes) {
    for (const char c : bytes) add(static_cast<std::uint8_t>(c));
  }
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) add(p[i]);
  }
  // The eight bytes of `value`, most significant first.
  constexpr void add_u64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) add(static_cast<std::uint8_t>(value >> shift));
  }

  constexpr std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = kOffsetBasis;
};

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.add(bytes);
  return h.value();
}

}  // namespace kernel
