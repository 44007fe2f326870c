#pragma once
// An open-addressing table of indexes into a list, by a text key: tens of
// thousands of keys in a few small slots each, no node allocated for each.
// The key's hash is kept beside each index, so a probe compares texts only
// when the hashes match.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace counter_sale {

class IndexTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  IndexTable() = default;
  explicit IndexTable(std::size_t count) {
    std::size_t n = 16;
    while (n < count * 2) n *= 2;
    slots_.assign(n, Slot{0, kNone});
    mask_ = n - 1;
  }
  // The index stored under the key (`same(index)` tells whether the item at
  // an index has the key), or kNone.
  template <class Same>
  std::uint32_t find(std::size_t hash, Same&& same) const {
    if (slots_.empty()) return kNone;
    return slots_[probe(hash, same)].index;
  }
  // Stores `index` under the key, in place of one stored before.
  template <class Same>
  void put(std::size_t hash, std::uint32_t index, Same&& same) {
    slots_[probe(hash, same)] = Slot{static_cast<std::uint32_t>(hash), index};
  }
  // The index stored under the key; kNone once `index` is stored there instead.
  template <class Same>
  std::uint32_t find_or_put(std::size_t hash, std::uint32_t index, Same&& same) {
    Slot& s = slots_[probe(hash, same)];
    if (s.index != kNone) return s.index;
    s = Slot{static_cast<std::uint32_t>(hash), index};
    return kNone;
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t index;
  };
  // The slot holding the key, or the empty one where it would go.
  template <class Same>
  std::size_t probe(std::size_t hash, Same&& same) const {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.index == kNone || (s.hash == static_cast<std::uint32_t>(hash) && same(s.index))) return i;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace counter_sale
