#pragma once
// SHA-256 of many independent messages at once, for the journal's check. One
// message's rounds wait on each other; several messages' rounds do not, so
// the CPU's SHA instructions on four messages interleaved, or AVX2 on eight
// messages side by side, keep busy the units that one message leaves idle.

#include <array>
#include <span>
#include <string_view>

#include "hub/digest.hpp"

namespace hub {

// One message as consecutive parts (the chain hash has five: prev, "\n",
// key, "\n", payload). Parts may be empty.
struct Sha256Parts {
  std::array<std::string_view, 5> parts;
};

// out[i] = SHA-256 of messages[i], as hub::sha256 gives of the parts joined;
// out.size() == messages.size(). Each lane takes the next message as soon
// as its own ends, longest messages first, on the fastest way this CPU has.
void sha256_many(std::span<const Sha256Parts> messages, std::span<Sha256Digest> out);

namespace detail {

enum class Sha256Way {
  one_by_one,  // OpenSSL, one message after the other
  avx2,        // eight messages in AVX2's eight 32-bit lanes
  sha_ni,      // the SHA instructions, four messages interleaved (on AMD's
               // Zen, four ran faster than two or three)
};

// Whether this build and CPU run it (one_by_one always does).
bool sha256_way_runs(Sha256Way way);
// The fastest that runs, chosen at the first call: what sha256_many uses.
Sha256Way sha256_way();
const char* sha256_way_name(Sha256Way way);
// sha256_many on the way given; one that does not run here falls back to
// one_by_one.
void sha256_many(Sha256Way way, std::span<const Sha256Parts> messages, std::span<Sha256Digest> out);

}  // namespace detail

}  // namespace hub
