#include "relay/transport.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace relay {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::atomic<std::size_t> g_budget_used{0};

}  // namespace

BodyLease::~BodyLease() { g_budget_used.fetch_sub(bytes_); }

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
  do {
    if (more > kReplyBudget || used > kReplyBudget - more) return false;
  } while (!g_budget_used.compare_exchange_weak(used, used + more));
  bytes_ = bytes;
  return true;
}

std::size_t reply_budget_in_use() { return g_budget_used.load(); }

std::uint32_t default_deadline_ms() {
  // Read once, like the trust anchors: every request is built with it.
  static const std::uint32_t named = [] {
    constexpr std::uint32_t kDeadline = 20000;
    const char* text = std::getenv("KORVANE_RELAY_DEADLINE_MS");
    if (text == nullptr || *text == '\0') return kDeadline;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    if (*end != '\0' || ms == 0 || ms > 24ul * 3600 * 1000) return kDeadline;
    return static_cast<std::uint32_t>(ms);
  }();
  return named;
}

const std::string& extra_trust_anchors() {
  static const std::string named = [] {
    const char* file = std::getenv("KORVANE_RELAY_CA_FILE");
    return std::string(file != nullptr ? file : "");
  }();
  return named;
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) same = ascii_lower(key[i]) == ascii_lower(name[i]);
    if (same) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace relay
