#pragma once
// Large buffers taken in huge pages where the system gives them: touching
// tens of megabytes a small page at a time costs a fault for each 4 KiB,
// and on a virtual machine every fault is dear.
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hub {

// Advice for the whole small pages inside [data, data + size); below two
// megabytes, or where the system has no such advice, nothing.
inline void prefer_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kWorthIt = std::size_t{2} << 20;  // room for one huge page
  if (size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice: failure is harmless
#endif
}

// Room for `count` elements of a vector or string, in huge pages when it is
// large (advised only when the room was taken anew).
template <class Buffer>
void reserve_huge(Buffer& buffer, std::size_t count) {
  const std::size_t had = buffer.capacity();
  buffer.reserve(count);
  if (buffer.capacity() != had) prefer_huge_pages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace hub
