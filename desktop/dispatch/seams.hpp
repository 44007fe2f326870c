#pragma once
// The outside world the dispatcher's own commands touch: the clock and random
// bytes. Tests hand in fakes.

#include <cstddef>
#include <cstdint>

namespace desktop {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix time in milliseconds, as the system reports it (may step backwards).
  virtual int64_t now_unix_ms() = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `size` bytes from a cryptographically secure source. Never fails.
  virtual void fill(uint8_t* out, std::size_t size) = 0;
};

// The system clock and libsodium's generator. Both are stateless singletons.
Clock& system_clock();
RandomSource& system_random();

}  // namespace desktop
