/*
 * Keeps the process-wide state that requests share: a byte counter charged by body leases, the
 * default deadline and the trust file's name. A lease adds to the counter as it grows and
 * subtracts its whole share when destroyed. The counter is atomic, so leases on different threads
 * need no lock.
 */
#include "relay/transport.hpp"

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

#include "domain/kernel/ascii.hpp"

namespace relay {
namespace {

std::atomic<std::size_t> g_budget_used{0};

constexpr std::uint32_t kDeadlineMs = 20000;
std::atomic<std::uint32_t> g_deadline_ms{kDeadlineMs};
std::string g_trust_anchors;  // set before the first request, read by every one

}  // namespace

BodyLease::~BodyLease() { g_budget_used.fetch_sub(bytes_); }

// Zeroing the source stops its destructor from giving the same bytes back twice.
BodyLease::BodyLease(BodyLease&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }

BodyLease& BodyLease::operator=(BodyLease&& other) noexcept {
  if (this != &other) {
    g_budget_used.fetch_sub(bytes_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

bool BodyLease::grow_to(std::size_t bytes) {
  if (bytes <= bytes_) return true;
  const std::size_t more = bytes - bytes_;
  std::size_t used = g_budget_used.load();
  // A failed exchange reloads `used`, so the room is checked again against the newest total.
  do {
    // Testing `more` first keeps the subtraction from wrapping. With 90 MiB used, 10 MiB more is
    // refused, since 90 > 86.
    if (more > kReplyBudget || used > kReplyBudget - more) return false;
  } while (!g_budget_used.compare_exchange_weak(used, used + more));
  bytes_ = bytes;
  return true;
}

std::size_t reply_budget_in_use() { return g_budget_used.load(); }

std::uint32_t default_deadline_ms() { return g_deadline_ms.load(std::memory_order_relaxed); }

void set_default_deadline_ms(std::uint32_t ms) {
  // An out-of-range value restores 20 s even after an earlier valid call; exactly one day is
  // accepted.
  const bool kept = ms == 0 || ms > 24u * 3600 * 1000;
  g_deadline_ms.store(kept ? kDeadlineMs : ms, std::memory_order_relaxed);
}

const std::string& extra_trust_anchors() { return g_trust_anchors; }

void set_trust_anchors(std::string pem_file) { g_trust_anchors = std::move(pem_file); }

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The view points into `headers`, so it must not outlive them.
    if (kernel::equal_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace relay
