/*
 * Computes SipHash over a text and an optional short tail, and renders the 1-3 variant with zero
 * keys as a hex fingerprint. Input is taken as little-endian 64-bit words, mixed into four state
 * words, closed by a word carrying the length, then folded to one number.
 */
#include "records/fingerprint.hpp"

#include "domain/kernel/hex.hpp"

namespace desktop::dto {

namespace {

// b must stay within 1 to 63, since shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m, int c) {
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  }
};

// n is at most 8; with n = 0 nothing is read and the result is 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

namespace {

// SipHash of head followed by a short tail, without joining the two: the
// head's whole words are absorbed in place, its rest and the tail after them.
std::uint64_t sip_hash_joined(std::string_view head, std::string_view tail, std::uint64_t k0, std::uint64_t k1, int c,
                              int d) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  // A 15-byte head gives whole = 8, leaving 7 bytes; a one-byte tail makes the rest 8, so the
  // second loop absorbs one more word.
  const std::size_t whole = head.size() - head.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(p + i, 8), c);
  std::string rest(head.substr(whole));
  rest.append(tail);
  const auto* r = reinterpret_cast<const unsigned char*>(rest.data());
  const std::size_t rest_whole = rest.size() - rest.size() % 8;
  for (std::size_t i = 0; i < rest_whole; i += 8) s.absorb(load_le(r + i, 8), c);
  const std::size_t n = head.size() + tail.size();
  // At most 7 bytes remain, so the top byte is free for the total length modulo 256.
  std::uint64_t last = load_le(r + rest_whole, rest.size() % 8) | (static_cast<std::uint64_t>(n & 0xff) << 56);
  s.absorb(last, c);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t sip_hash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c, int d) {
  return sip_hash_joined(bytes, {}, k0, k1, c, d);
}

std::string content_fingerprint(std::string_view text) {
  return kernel::hex::text64(sip_hash_joined(text, "\xff", 0, 0, 1, 3));
}

}  // namespace desktop::dto
