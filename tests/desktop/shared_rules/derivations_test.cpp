// The ids and digests that replays and the journal depend on, from fixed
// inputs: a change of any byte here changes stored rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "desktop/commands/common.hpp"
#include "hub/derived_ids.hpp"
#include "hub/outbox.hpp"
#include "hub/transfers.hpp"
#include "hub/values.hpp"
#include "hub/vans.hpp"

namespace {

// In the cases the first twelve hex digits of the command's id, 0190aaaabbbb, carry over to each
// row's id, followed by the version digit 7. The rest varies with the index, so rows of one
// command get their own ids and a replay finds the same ones.
TEST(Derivations, RowIdsOfACommandFollowFnv1a) {
  const auto command = *desktop::parse_id("0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000");
  struct Case {
    std::uint64_t index;
    const char* id;
  };
  const Case cases[] = {
      {0, "0190aaaa-bbbb-7673-9a73-1ae302f348ce"},
      {1, "0190aaaa-bbbb-7673-9b73-1be302f34a81"},
      {52, "0190aaaa-bbbb-7672-ae72-eee302f2fe0a"},
      {(std::uint64_t{0x64} << 56) + 256u * 0x7c + 0x8d, "0190aaaa-bbbb-7994-b794-7722f1cc996d"},
      {UINT64_MAX, "0190aaaa-bbbb-7233-bb33-fb87839cbb46"},
  };
  for (const Case& c : cases) {
    // The text form and the byte form are separate calls and must agree, since both are held to
    // the same expected id.
    EXPECT_EQ(desktop::derived_id(command, c.index), c.id) << c.index;
    EXPECT_EQ(desktop::id_text(desktop::derived_id_bytes(command, c.index)), c.id) << c.index;
  }
  desktop::IdBytes zero{};
  EXPECT_EQ(desktop::derived_id(zero, 0), "00000000-0000-71d2-bfd2-3fd7003c2305");
}

// The id is the first 16 bytes of the digest with the version and variant bits set. For abc, the
// digest's cfea becomes 7fea and its 4141 becomes 8141.
TEST(Derivations, IdsOfATextFollowSha256) {
  struct Case {
    std::string text;
    const char* id;
  };
  const Case cases[] = {
      {"", "e3b0c442-98fc-7c14-9afb-f4c8996fb924"},
      {"abc", "ba7816bf-8f01-7fea-8141-40de5dae2223"},
      {"transfer\n0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000\n3\ntrue", "d8465a70-e93f-77e6-a5e8-253085fa5a96"},
  };
  for (const Case& c : cases) EXPECT_EQ(hub::id_text(hub::sha256_derived_id(c.text)), c.id) << c.text;

  const auto moved = *desktop::parse_id("0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000");
  // The same id as the third text above, which fixes how that text is put together: the word
  // transfer, the id, the number and the flag, parted by newlines.
  EXPECT_EQ(hub::id_text(hub::warehouses::transfer_movement_id(moved, 3, true)), "d8465a70-e93f-77e6-a5e8-253085fa5a96");
  EXPECT_EQ(hub::id_text(hub::warehouses::transfer_movement_id(moved, 3, false)), "dad67b30-ad2a-7634-8842-837aded1990e");
  EXPECT_EQ(hub::id_text(hub::vans::count_movement_id(moved, 4)), "b273122b-7e7c-7cd3-aa0d-debde557e484");
}

// The last text is built with its length, 2, because a plain literal would end at the NUL. Its
// byte 0xff would expose a hash that sign-extends char.
TEST(Derivations, DigestsAreTheStandardFnv1a64) {
  struct Case {
    std::string text;
    std::uint64_t digest;
  };
  // The published test values of 64-bit FNV-1a.
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
      {std::string("\0\xff", 2), 0x0831c907b4ea2b60ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<std::uint64_t>(hub::fnv1a64(c.text)), c.digest) << c.text;
}

}  // namespace
