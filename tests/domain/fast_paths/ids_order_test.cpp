// Ids compared as words answer as their bytes compared one by one.
#include <gtest/gtest.h>

#include <compare>
#include <cstring>
#include <random>

#include "domain/kernel/ids.hpp"

namespace {

using kernel::ids::ProductId;
using Bytes = ProductId::Bytes;

ProductId id_of(Bytes b) {
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0f));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3f));
  return *ProductId::from_bytes(b);
}

std::strong_ordering bytewise(const ProductId& a, const ProductId& b) {
  const int c = std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size());
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

TEST(IdOrder, WordsAgreeWithBytes) {
  std::mt19937_64 random(7);
  Bytes base{};
  for (auto& b : base) b = static_cast<std::uint8_t>(random());
  // Pairs that differ in one byte only, at each place and by each kind of
  // step (the sign bit of a byte, the lowest, 0x00 against 0xff), then pairs
  // at random.
  for (std::size_t at = 0; at < 16; ++at) {
    for (const auto& [x, y] : {std::pair{0x00, 0xff}, {0x7f, 0x80}, {0x10, 0x11}, {0x42, 0x42}}) {
      Bytes a = base, b = base;
      a[at] = static_cast<std::uint8_t>(x);
      b[at] = static_cast<std::uint8_t>(y);
      const ProductId ia = id_of(a), ib = id_of(b);
      EXPECT_EQ(ia <=> ib, bytewise(ia, ib)) << "byte " << at << ": " << x << " against " << y;
      EXPECT_EQ(ib <=> ia, bytewise(ib, ia)) << "byte " << at;
      EXPECT_EQ(ia == ib, ia.bytes() == ib.bytes()) << "byte " << at;
    }
  }
  for (int n = 0; n < 20000; ++n) {
    Bytes a, b;
    for (auto& v : a) v = static_cast<std::uint8_t>(random());
    b = a;
    // Mostly ids that share a long head, as ids made the same millisecond do.
    const std::size_t from = random() % 17;
    for (std::size_t i = from; i < 16; ++i) b[i] = static_cast<std::uint8_t>(random());
    const ProductId ia = id_of(a), ib = id_of(b);
    ASSERT_EQ(ia <=> ib, bytewise(ia, ib)) << ia.to_string() << " " << ib.to_string();
    ASSERT_EQ(ia == ib, ia.bytes() == ib.bytes()) << ia.to_string() << " " << ib.to_string();
  }
}

TEST(IdOrder, TextWrittenInPlaceIsTheIdsText) {
  for (const char* text : {"018f3a5c-7b2e-7c4d-8e9f-0123456789ab", "00000000-0000-7000-8000-000000000000",
                           "ffffffff-ffff-7fff-bfff-ffffffffffff"}) {
    const auto id = ProductId::parse(text);
    ASSERT_TRUE(id) << text;
    char out[kernel::kUuidTextSize];
    kernel::write_uuid_text(id->bytes(), out);
    EXPECT_EQ(std::string(out, sizeof out), text);
    EXPECT_EQ(id->to_string(), text);
  }
}
