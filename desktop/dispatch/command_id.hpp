#pragma once
// Command ids: version-7 UUIDs that keep increasing within a process.

#include <cstdint>
#include <mutex>
#include <string>

#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/dispatch/seams.hpp"

namespace desktop {

// Makes version-7 UUIDs: 48-bit Unix milliseconds, then a 12-bit counter that
// starts at a random value below 2048 each new millisecond and counts up
// within it, then 62 random bits. When the clock stands still or steps back
// the last millisecond is kept and the counter goes on; a full counter moves
// to the next millisecond. So every id sorts after the one before it.
// Thread-safe. The clock and random source must outlive the generator.
class CommandIds {
 public:
  CommandIds(Clock& clock, RandomSource& random) : clock_(clock), random_(random) {}

  // 36 lower-case characters, 8-4-4-4-12.
  std::string next();

 private:
  Clock& clock_;
  RandomSource& random_;
  std::mutex mutex_;
  int64_t last_ms_ = -1;  // millisecond of the last id, -1 before the first
  uint16_t counter_ = 0;  // 12-bit counter of the last id
};

// `new_command_id`: answers a fresh id as a JSON string, without state,
// arguments, session or lock. The generator must outlive the dispatcher.
void add_new_command_id(Dispatcher& dispatcher, CommandIds& ids);

}  // namespace desktop
