/*
 * Builds version-7 ids from the clock, a counter and random bytes. The millisecond and the counter
 * are settled under one lock, so threads calling at once take turns over last_ms_ and counter_;
 * the random tail is filled after the lock is released.
 */
#include "desktop/dispatch/command_id.hpp"

#include <array>

#include "domain/kernel/ids.hpp"

namespace desktop {
namespace {

constexpr uint16_t kCounterMax = 0x0FFF;
constexpr int64_t kMaxMs = (int64_t{1} << 48) - 1;

uint16_t fresh_counter(RandomSource& random) {
  std::array<uint8_t, 2> b{};
  random.fill(b.data(), b.size());
  // Below 2048, so at least 2048 ids fit in one millisecond.
  return static_cast<uint16_t>(((b[0] << 8) | b[1]) & 0x07FF);
}

}  // namespace

std::string CommandIds::next() {
  std::array<uint8_t, 16> u{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t now = clock_.now_unix_ms();
    if (now < 0) now = 0;
    if (now > kMaxMs) now = kMaxMs;
    if (now > last_ms_) {
      last_ms_ = now;
      counter_ = fresh_counter(random_);
    } else if (counter_ < kCounterMax) {
      ++counter_;
    } else {
      // Borrow the next millisecond; the clock catches up soon enough.
      if (last_ms_ < kMaxMs) ++last_ms_;
      counter_ = fresh_counter(random_);
    }
    const uint64_t ms = static_cast<uint64_t>(last_ms_);
    // Written high byte first, so that comparing ids compares their times: i = 0 shifts by 40, i =
    // 5 by 0.
    for (int i = 0; i < 6; ++i) u[static_cast<std::size_t>(i)] = static_cast<uint8_t>(ms >> (40 - 8 * i));
    // The version 7 shares this byte with the counter's top four bits: counter 0x0ABC gives 0x7A,
    // then 0xBC.
    u[6] = static_cast<uint8_t>(0x70 | (counter_ >> 8));
    u[7] = static_cast<uint8_t>(counter_ & 0xFF);
  }
  random_.fill(u.data() + 8, 8);
  u[8] = static_cast<uint8_t>(0x80 | (u[8] & 0x3F));  // RFC 4122 variant

  return kernel::uuid_text(u);
}

void add_new_command_id(Dispatcher& dispatcher, CommandIds& ids) {
  dispatcher.add("new_command_id", [&ids](Invocation&& call) { call.responder.resolve(ids.next()); });
}

}  // namespace desktop
