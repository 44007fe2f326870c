#pragma once
// A fresh data folder set up as at a first start, with the session and staff
// commands registered over fake clocks. Calls are answered synchronously.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace korvane_test {

// 2026-01-01 00:00:00 UTC.
inline constexpr std::int64_t kStartMs = 1'767'225'600'000;

class FakeClock final : public desktop::Clock {
 public:
  std::int64_t ms = kStartMs;
  std::int64_t now_unix_ms() override { return ms; }
};

class FakeMonotonic final : public desktop::Monotonic {
 public:
  desktop::Instant at = desktop::Instant(std::chrono::hours(1000));
  desktop::Instant now() override { return at; }
};

// A scratch folder removed at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Answer {
  bool ok = false;
  std::string text;  // the answer's JSON text, or the rejection text
};

class Hub {
 public:
  // Registers the commands; set_up() places the state.
  Hub();
  // Runs start-up over data/ of the scratch folder; false on failure.
  ::testing::AssertionResult set_up();
  Answer call(const std::string& name, const std::string& args_json, bool bytes_payload = false);

  ScratchFolder scratch;
  FakeClock clock;
  FakeMonotonic monotonic;
  desktop::CommandIds ids{clock, desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, clock, monotonic, desktop::system_random(), ids};
  std::filesystem::path data() const { return scratch.path() / "data"; }
};

}  // namespace korvane_test
