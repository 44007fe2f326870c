#include "desktop/dispatch/seams.hpp"

#include <chrono>
#include <cstdlib>

#include <sodium.h>

namespace desktop {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_unix_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class SodiumRandom final : public RandomSource {
 public:
  SodiumRandom() {
    // Fails only when the system has no usable entropy source: nothing safe
    // can run then.
    if (sodium_init() < 0) std::abort();
  }
  void fill(uint8_t* out, std::size_t size) override { randombytes_buf(out, size); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

RandomSource& system_random() {
  static SodiumRandom random;
  return random;
}

}  // namespace desktop
