// sha256_many on every way this CPU runs, against OpenSSL's one-shot digest
// of the same bytes joined: lengths about the blocks' edges, parts cut
// anywhere (empty ones too), and batches that leave lanes idle, refill them
// and run past one sorting chunk.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "domain/kernel/hex.hpp"
#include "hub/digest.hpp"
#include "hub/sha256_lanes.hpp"

namespace hub {
namespace {

using detail::Sha256Way;

// A message's bytes, cut into five parts at four non-decreasing positions.
struct Message {
  std::string bytes;
  std::array<std::size_t, 4> cuts{};
  std::string label;

  Sha256Parts parts() const {
    const std::string_view all = bytes;
    Sha256Parts p;
    std::size_t from = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      p.parts[i] = all.substr(from, cuts[i] - from);
      from = cuts[i];
    }
    p.parts[4] = all.substr(from);
    return p;
  }
};

std::string bytes_of(std::size_t length, std::mt19937& random) {
  std::string s(length, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

Sha256Digest openssl_digest(const std::string& bytes) {
  Sha256Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

std::string hex(const Sha256Digest& d) {
  std::string s;
  kernel::hex::append(s, d);
  return s;
}

// Hashes the messages as one batch on `way` and checks each digest.
void expect_digests(Sha256Way way, const std::vector<Message>& messages, const std::string& context = "") {
  std::vector<Sha256Parts> parts;
  for (const Message& m : messages) parts.push_back(m.parts());
  std::vector<Sha256Digest> out(messages.size());
  detail::sha256_many(way, parts, out);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(hex(out[i]), hex(openssl_digest(messages[i].bytes)))
        << context << "message " << i << " of " << messages.size() << ": " << messages[i].bytes.size() << " bytes, "
        << messages[i].label;
  }
}

// Where the four cuts fall in a message of n bytes.
struct Cut {
  const char* name;
  std::array<std::size_t, 4> (*at)(std::size_t n);
};

std::size_t clip(std::size_t at, std::size_t n) { return std::min(at, n); }

// prev, "\n", key, "\n", payload, as far as n bytes go.
std::array<std::size_t, 4> chain_cuts(std::size_t n) { return {clip(64, n), clip(65, n), clip(105, n), clip(106, n)}; }

const Cut kCuts[] = {
    {"one part, four empty after it", [](std::size_t n) { return std::array<std::size_t, 4>{n, n, n, n}; }},
    {"four empty parts, then all", [](std::size_t) { return std::array<std::size_t, 4>{0, 0, 0, 0}; }},
    {"a chain line's parts", chain_cuts},
    {"a byte a part, then the rest",
     [](std::size_t n) { return std::array<std::size_t, 4>{clip(1, n), clip(2, n), clip(3, n), clip(4, n)}; }},
    {"about a block's end",
     [](std::size_t n) { return std::array<std::size_t, 4>{clip(63, n), clip(64, n), clip(65, n), clip(129, n)}; }},
    {"halves with empty parts between", [](std::size_t n) { return std::array<std::size_t, 4>{n / 2, n / 2, n / 2, n}; }},
    {"uneven",
     [](std::size_t n) { return std::array<std::size_t, 4>{n / 7, 3 * n / 7, 5 * n / 7, 6 * n / 7}; }},
};

const std::size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 5000};

class Sha256LanesTest : public ::testing::TestWithParam<Sha256Way> {
 protected:
  void SetUp() override {
    if (!detail::sha256_way_runs(GetParam())) GTEST_SKIP() << "this CPU has no " << detail::sha256_way_name(GetParam());
  }
};

TEST_P(Sha256LanesTest, Abc) {
  std::vector<Message> messages;
  messages.push_back({"abc", {3, 3, 3, 3}, "whole"});
  messages.push_back({"abc", {1, 1, 2, 3}, "a, empty, b, c, empty"});
  std::vector<Sha256Parts> parts;
  for (const Message& m : messages) parts.push_back(m.parts());
  std::vector<Sha256Digest> out(parts.size());
  detail::sha256_many(GetParam(), parts, out);
  for (const Sha256Digest& d : out) EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_P(Sha256LanesTest, LengthsAndCuts) {
  std::mt19937 random(7);
  std::vector<Message> all;
  for (const std::size_t n : kLengths) {
    const std::string bytes = bytes_of(n, random);
    for (const Cut& cut : kCuts) all.push_back({bytes, cut.at(n), cut.name});
  }
  // Each alone (the other lanes idle), then all in one batch.
  for (const Message& m : all) expect_digests(GetParam(), {m}, "alone: ");
  expect_digests(GetParam(), all, "together: ");
}

TEST_P(Sha256LanesTest, BatchesOfMixedLengths) {
  // Lines shaped like the chain's (64 + 1 + 40 + 1 + payload) beside short
  // messages and ones ending at a block's edge, so lanes end at different
  // blocks and are refilled.
  const std::size_t kShort[] = {0, 3, 55, 56, 64, 119, 128};
  for (const std::size_t count : {1, 2, 3, 7, 8, 9, 33, 300}) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<Message> messages;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 3 == 2) {
        const std::size_t n = kShort[i % std::size(kShort)];
        messages.push_back({bytes_of(n, random), {n / 3, n / 3, n / 2, n}, "short"});
      } else {
        const std::size_t n = 106 + 200 + (i * 389) % 2800;
        messages.push_back({bytes_of(n, random), chain_cuts(n), "chain line"});
      }
    }
    expect_digests(GetParam(), messages, "batch of " + std::to_string(count) + ": ");
  }
}

TEST_P(Sha256LanesTest, RandomBatches) {
  const auto seed = std::random_device{}();
  std::cout << "sha256 lanes test seed " << seed << "\n";
  std::mt19937 random(seed);
  for (int round = 0; round < 8; ++round) {
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 70)(random);
    std::vector<Message> messages;
    for (std::size_t i = 0; i < count; ++i) {
      // Half of them within a few bytes of a block's edge.
      std::size_t n = std::uniform_int_distribution<std::size_t>(0, 4000)(random);
      if (random() % 2 == 0) {
        const std::size_t edge = n / 64 * 64 + random() % 19;
        n = edge >= 9 ? edge - 9 : 0;
      }
      Message m{bytes_of(n, random), {}, "random cuts"};
      for (std::size_t& c : m.cuts) c = std::uniform_int_distribution<std::size_t>(0, n)(random);
      std::sort(m.cuts.begin(), m.cuts.end());
      messages.push_back(std::move(m));
    }
    expect_digests(GetParam(), messages, "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": ");
  }
}

TEST(Sha256Lanes, TheWayChosenRunsAndAgrees) {
  EXPECT_TRUE(detail::sha256_way_runs(detail::sha256_way())) << detail::sha256_way_name(detail::sha256_way());
  std::mt19937 random(11);
  std::vector<Message> messages;
  for (std::size_t n = 0; n < 3000; n += 150) messages.push_back({bytes_of(n, random), chain_cuts(n), "chain line"});
  std::vector<Sha256Parts> parts;
  for (const Message& m : messages) parts.push_back(m.parts());
  std::vector<Sha256Digest> out(parts.size());
  sha256_many(parts, out);
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(out[i], sha256(messages[i].bytes)) << "message " << i;
}

INSTANTIATE_TEST_SUITE_P(Ways, Sha256LanesTest,
                         ::testing::Values(Sha256Way::one_by_one, Sha256Way::avx2, Sha256Way::sha_ni),
                         [](const ::testing::TestParamInfo<Sha256Way>& way) {
                           return std::string(detail::sha256_way_name(way.param));
                         });

}  // namespace
}  // namespace hub
