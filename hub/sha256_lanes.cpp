#include "hub/sha256_lanes.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hub {

namespace {

void one_by_one(std::span<const Sha256Parts> messages, std::span<Sha256Digest> out) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    Sha256 state;
    for (const std::string_view part : messages[i].parts) state.feed(part);
    if (state.finish(out[i])) continue;
    // OpenSSL refused: the one-shot digest of the parts joined, which has its own fallback.
    std::string joined;
    for (const std::string_view part : messages[i].parts) joined += part;
    out[i] = sha256(joined);
  }
}

#if defined(__x86_64__)

#define KORVANE_SHA_NI __attribute__((target("sha,sse4.1")))
#define KORVANE_AVX2 __attribute__((target("avx2")))

constexpr std::size_t kBlock = 64;

std::uint64_t length_of(const Sha256Parts& message) {
  std::uint64_t n = 0;
  for (const std::string_view part : message.parts) n += part.size();
  return n;
}

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A message read block by block: in place while whole blocks lie inside one
// part (a payload's bulk), else copied into a block of the lane's own with
// the padding once the data ends.
class Reader {
 public:
  void start(const Sha256Parts& message) {
    parts_ = message.parts.data();
    part_ = 0;
    offset_ = 0;
    bits_ = length_of(message) * 8;
    marked_ = false;
    settle();
  }

  // Whole blocks readable in place from here; 0 when the next block spans
  // parts or holds the padding.
  std::size_t in_place() const { return part_ < kParts ? (parts_[part_].size() - offset_) / kBlock : 0; }
  const std::uint8_t* at() const { return reinterpret_cast<const std::uint8_t*>(parts_[part_].data()) + offset_; }
  void skip(std::size_t blocks) {
    offset_ += blocks * kBlock;
    settle();
  }

  // Copies the next block into `block`; true when it is the message's last.
  bool copy(std::uint8_t* block) {
    std::size_t n = 0;
    while (part_ < kParts && n < kBlock) {
      const std::size_t take = std::min(kBlock - n, parts_[part_].size() - offset_);
      std::memcpy(block + n, parts_[part_].data() + offset_, take);
      n += take;
      offset_ += take;
      settle();
    }
    if (n == kBlock) return false;
    if (!marked_) {
      block[n++] = 0x80;
      marked_ = true;
    }
    std::memset(block + n, 0, kBlock - n);
    if (n > kBlock - 8) return false;  // no room left for the length: one more block
    for (int i = 0; i < 8; ++i) block[kBlock - 1 - i] = static_cast<std::uint8_t>(bits_ >> (8 * i));
    return true;
  }

 private:
  static constexpr unsigned kParts = 5;

  // Past the parts read to their end, empty ones included.
  void settle() {
    while (part_ < kParts && offset_ == parts_[part_].size()) {
      ++part_;
      offset_ = 0;
    }
  }

  const std::string_view* parts_ = nullptr;
  unsigned part_ = kParts;
  std::size_t offset_ = 0;
  std::uint64_t bits_ = 0;
  bool marked_ = false;
};

// Messages are ordered within chunks of this many: the order needs no
// allocation, and callers' batches are smaller.
constexpr std::size_t kChunk = 256;

// The messages through Engine's lanes: each lane takes the next message as
// soon as its own ends, and the longest come first, so that short ones fill
// the lanes at the end rather than one long message running alone. Blocks
// that every busy lane reads in place run as one call.
template <class Engine>
void through_lanes(std::span<const Sha256Parts> messages, std::span<Sha256Digest> out) {
  constexpr int kLanes = Engine::kLanes;
  std::array<std::uint32_t, kChunk> order{};
  std::array<std::uint64_t, kChunk> length{};
  for (std::size_t first = 0; first < messages.size(); first += kChunk) {
    const std::size_t count = std::min(kChunk, messages.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      order[i] = static_cast<std::uint32_t>(i);
      length[i] = length_of(messages[first + i]);
    }
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
              [&length](std::uint32_t a, std::uint32_t b) { return length[a] > length[b]; });

    Engine engine;
    Reader reader[kLanes];
    std::size_t owner[kLanes] = {};
    bool busy[kLanes] = {};
    std::uint8_t copied[kLanes][kBlock];
    std::size_t next = 0;
    for (;;) {
      int active = 0;
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!busy[lane] && next < count) {
          owner[lane] = first + order[next++];
          reader[lane].start(messages[owner[lane]]);
          engine.start(lane);
          busy[lane] = true;
        }
        active += busy[lane] ? 1 : 0;
      }
      if (active == 0) break;

      const std::uint8_t* at[kLanes] = {};
      bool last[kLanes] = {};
      std::size_t blocks = std::numeric_limits<std::size_t>::max();
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!busy[lane]) continue;
        if (const std::size_t whole = reader[lane].in_place(); whole > 0) {
          at[lane] = reader[lane].at();
          blocks = std::min(blocks, whole);
        } else {
          last[lane] = reader[lane].copy(copied[lane]);
          at[lane] = copied[lane];
          blocks = 1;
        }
      }
      engine.compress(at, blocks);
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!busy[lane]) continue;
        if (at[lane] != copied[lane]) {
          reader[lane].skip(blocks);
        } else if (last[lane]) {
          engine.finish(lane, out[owner[lane]]);
          busy[lane] = false;
        }
      }
    }
  }
}

// --- The SHA instructions ---------------------------------------------------
// sha256rnds2 takes the state as two halves, ABEF and CDGH (A in the high
// word), kept so from a message's start to its end.

struct NiState {
  __m128i abef;
  __m128i cdgh;
};

// Blocks of K messages at once, each message's rounds a chain of its own:
// the groups of four rounds alternate between the messages, so one's
// sha256rnds2 runs while another's waits on its result.
template <int K>
KORVANE_SHA_NI void ni_blocks(NiState* const* state, const std::uint8_t* const* at, std::size_t blocks) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  __m128i abef[K];
  __m128i cdgh[K];
  const std::uint8_t* p[K];
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    abef[k] = state[k]->abef;
    cdgh[k] = state[k]->cdgh;
    p[k] = at[k];
  }
  for (; blocks > 0; --blocks) {
    __m128i abef0[K];
    __m128i cdgh0[K];
    __m128i m[K][4];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      abef0[k] = abef[k];
      cdgh0[k] = cdgh[k];
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        m[k][j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k] + 16 * j)), swap);
      }
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      const __m128i round = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g));
#pragma GCC unroll 4
      for (int k = 0; k < K; ++k) {
        if (g >= 4) {
          // Words 4g..4g+3 from the four groups before them.
          const __m128i w = _mm_add_epi32(_mm_sha256msg1_epu32(m[k][g & 3], m[k][(g + 1) & 3]),
                                          _mm_alignr_epi8(m[k][(g + 3) & 3], m[k][(g + 2) & 3], 4));
          m[k][g & 3] = _mm_sha256msg2_epu32(w, m[k][(g + 3) & 3]);
        }
        const __m128i x = _mm_add_epi32(m[k][g & 3], round);
        cdgh[k] = _mm_sha256rnds2_epu32(cdgh[k], abef[k], x);
        abef[k] = _mm_sha256rnds2_epu32(abef[k], cdgh[k], _mm_shuffle_epi32(x, 0x0E));
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      abef[k] = _mm_add_epi32(abef[k], abef0[k]);
      cdgh[k] = _mm_add_epi32(cdgh[k], cdgh0[k]);
      p[k] += kBlock;
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    state[k]->abef = abef[k];
    state[k]->cdgh = cdgh[k];
  }
}

class NiLanes {
 public:
  static constexpr int kLanes = 4;

  // _mm_set_epi32 names the highest lane first: A, B, E, F.
  void start(int lane) {
    state_[lane].abef = _mm_set_epi32(static_cast<int>(kStart[0]), static_cast<int>(kStart[1]),
                                      static_cast<int>(kStart[4]), static_cast<int>(kStart[5]));
    state_[lane].cdgh = _mm_set_epi32(static_cast<int>(kStart[2]), static_cast<int>(kStart[3]),
                                      static_cast<int>(kStart[6]), static_cast<int>(kStart[7]));
  }

  // The busy lanes' blocks (at[lane] null: idle), interleaved.
  KORVANE_SHA_NI void compress(const std::uint8_t* const* at, std::size_t blocks) {
    NiState* state[kLanes];
    const std::uint8_t* data[kLanes];
    int k = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
      if (at[lane] == nullptr) continue;
      state[k] = &state_[lane];
      data[k++] = at[lane];
    }
    switch (k) {
      case 4:
        ni_blocks<4>(state, data, blocks);
        break;
      case 3:
        ni_blocks<3>(state, data, blocks);
        break;
      case 2:
        ni_blocks<2>(state, data, blocks);
        break;
      case 1:
        ni_blocks<1>(state, data, blocks);
        break;
      default:
        break;
    }
  }

  // Back from ABEF and CDGH to A..H, each word big-endian.
  KORVANE_SHA_NI void finish(int lane, Sha256Digest& out) const {
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    // Words named from the lowest lane up.
    const __m128i a_b_e_f = _mm_shuffle_epi32(state_[lane].abef, 0x1B);
    const __m128i g_h_c_d = _mm_shuffle_epi32(state_[lane].cdgh, 0xB1);
    const __m128i abcd = _mm_blend_epi16(a_b_e_f, g_h_c_d, 0xF0);
    const __m128i efgh = _mm_alignr_epi8(g_h_c_d, a_b_e_f, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), _mm_shuffle_epi8(abcd, swap));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + 16), _mm_shuffle_epi8(efgh, swap));
  }

 private:
  NiState state_[kLanes] = {};
};

// --- AVX2 -------------------------------------------------------------------
// Word w of eight messages' states, or of their blocks, side by side in one
// register: the rounds as written, on eight messages at once.

KORVANE_AVX2 inline __m256i rotr(__m256i x, int n) {
  return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

KORVANE_AVX2 inline __m256i xor3(__m256i a, __m256i b, __m256i c) {
  return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
}

// The majority as b ^ ((a ^ b) & (b ^ c)), where this round's b ^ c is the
// round before's a ^ b, carried in `bc`: c itself is not needed.
KORVANE_AVX2 inline void avx2_round(__m256i a, __m256i b, __m256i& d, __m256i e, __m256i f, __m256i g, __m256i& h,
                                    __m256i& bc, __m256i wk) {
  const __m256i big_sigma1 = xor3(rotr(e, 6), rotr(e, 11), rotr(e, 25));
  const __m256i choice = _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(f, g), e), g);
  const __m256i t1 = _mm256_add_epi32(_mm256_add_epi32(h, wk), _mm256_add_epi32(big_sigma1, choice));
  const __m256i big_sigma0 = xor3(rotr(a, 2), rotr(a, 13), rotr(a, 22));
  const __m256i ab = _mm256_xor_si256(a, b);
  const __m256i majority = _mm256_xor_si256(b, _mm256_and_si256(ab, bc));
  bc = ab;
  d = _mm256_add_epi32(d, t1);
  h = _mm256_add_epi32(t1, _mm256_add_epi32(big_sigma0, majority));
}

KORVANE_AVX2 inline __m256i with_round(const __m256i* w, int t) {
  return _mm256_add_epi32(w[t], _mm256_set1_epi32(static_cast<int>(kRound[t])));
}

// Rows of eight words (one message each) into columns (one word each).
KORVANE_AVX2 inline void transpose8(const __m256i* r, __m256i* w) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Blocks of eight messages; an idle lane (null) hashes zeros into a state
// nobody reads.
KORVANE_AVX2 void avx2_blocks(std::uint32_t (&state)[8][8], const std::uint8_t* const* at, std::size_t blocks) {
  static constexpr std::uint8_t kIdle[kBlock] = {};
  const __m256i swap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3,  //
                                       12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  const std::uint8_t* p[8];
  std::size_t step[8];
  for (int i = 0; i < 8; ++i) {
    p[i] = at[i] != nullptr ? at[i] : kIdle;
    step[i] = at[i] != nullptr ? kBlock : 0;
  }
  __m256i s[8];
  for (int i = 0; i < 8; ++i) s[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[i]));
  __m256i w[64];
  for (; blocks > 0; --blocks) {
    for (int half = 0; half < 2; ++half) {
      __m256i rows[8];
      for (int i = 0; i < 8; ++i) {
        rows[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[i] + 32 * half)), swap);
      }
      transpose8(rows, w + 8 * half);
    }
    for (int t = 16; t < 64; ++t) {
      const __m256i x = w[t - 15];
      const __m256i y = w[t - 2];
      const __m256i sigma0 = xor3(rotr(x, 7), rotr(x, 18), _mm256_srli_epi32(x, 3));
      const __m256i sigma1 = xor3(rotr(y, 17), rotr(y, 19), _mm256_srli_epi32(y, 10));
      w[t] = _mm256_add_epi32(_mm256_add_epi32(w[t - 16], sigma0), _mm256_add_epi32(w[t - 7], sigma1));
    }
    __m256i a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    __m256i bc = _mm256_xor_si256(b, c);
#pragma GCC unroll 8
    for (int t = 0; t < 64; t += 8) {
      avx2_round(a, b, d, e, f, g, h, bc, with_round(w, t));
      avx2_round(h, a, c, d, e, f, g, bc, with_round(w, t + 1));
      avx2_round(g, h, b, c, d, e, f, bc, with_round(w, t + 2));
      avx2_round(f, g, a, b, c, d, e, bc, with_round(w, t + 3));
      avx2_round(e, f, h, a, b, c, d, bc, with_round(w, t + 4));
      avx2_round(d, e, g, h, a, b, c, bc, with_round(w, t + 5));
      avx2_round(c, d, f, g, h, a, b, bc, with_round(w, t + 6));
      avx2_round(b, c, e, f, g, h, a, bc, with_round(w, t + 7));
    }
    s[0] = _mm256_add_epi32(s[0], a);
    s[1] = _mm256_add_epi32(s[1], b);
    s[2] = _mm256_add_epi32(s[2], c);
    s[3] = _mm256_add_epi32(s[3], d);
    s[4] = _mm256_add_epi32(s[4], e);
    s[5] = _mm256_add_epi32(s[5], f);
    s[6] = _mm256_add_epi32(s[6], g);
    s[7] = _mm256_add_epi32(s[7], h);
    for (int i = 0; i < 8; ++i) p[i] += step[i];
  }
  for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[i]), s[i]);
}

class Avx2Lanes {
 public:
  static constexpr int kLanes = 8;

  void start(int lane) {
    for (int w = 0; w < 8; ++w) state_[w][lane] = kStart[w];
  }
  void compress(const std::uint8_t* const* at, std::size_t blocks) { avx2_blocks(state_, at, blocks); }
  void finish(int lane, Sha256Digest& out) const {
    for (int w = 0; w < 8; ++w) put_be32(out.data() + 4 * w, state_[w][lane]);
  }

 private:
  std::uint32_t state_[8][8] = {};  // [word][lane]
};

struct Cpu {
  bool sha_ni;
  bool avx2;
};

const Cpu& cpu() {
  static const Cpu found = [] {
    __builtin_cpu_init();
    return Cpu{__builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1"), __builtin_cpu_supports("avx2") != 0};
  }();
  return found;
}

#endif  // __x86_64__

}  // namespace

namespace detail {

bool sha256_way_runs(Sha256Way way) {
  switch (way) {
    case Sha256Way::one_by_one:
      return true;
#if defined(__x86_64__)
    case Sha256Way::avx2:
      return cpu().avx2;
    case Sha256Way::sha_ni:
      return cpu().sha_ni;
#else
    case Sha256Way::avx2:
    case Sha256Way::sha_ni:
      return false;
#endif
  }
  return false;
}

Sha256Way sha256_way() {
  static const Sha256Way chosen = sha256_way_runs(Sha256Way::sha_ni) ? Sha256Way::sha_ni
                                  : sha256_way_runs(Sha256Way::avx2) ? Sha256Way::avx2
                                                                     : Sha256Way::one_by_one;
  return chosen;
}

const char* sha256_way_name(Sha256Way way) {
  switch (way) {
    case Sha256Way::one_by_one:
      return "one_by_one";
    case Sha256Way::avx2:
      return "avx2";
    case Sha256Way::sha_ni:
      return "sha_ni";
  }
  return "?";
}

void sha256_many(Sha256Way way, std::span<const Sha256Parts> messages, std::span<Sha256Digest> out) {
  assert(out.size() == messages.size());
  if (!sha256_way_runs(way)) way = Sha256Way::one_by_one;
  switch (way) {
#if defined(__x86_64__)
    case Sha256Way::sha_ni:
      through_lanes<NiLanes>(messages, out);
      return;
    case Sha256Way::avx2:
      through_lanes<Avx2Lanes>(messages, out);
      return;
#endif
    default:
      one_by_one(messages, out);
      return;
  }
}

}  // namespace detail

void sha256_many(std::span<const Sha256Parts> messages, std::span<Sha256Digest> out) {
  detail::sha256_many(detail::sha256_way(), messages, out);
}

}  // namespace hub
