// The dispatcher's table: exactly the program's 96 command names, the
// nineteen cloud ones among them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

TEST(CommandTable, HoldsExactlyTheProgramsNames) {
  static_assert(std::size(kCommandNames) == 96);
  Hub hub;  // no state placed: every command that runs answers that it has none
  EXPECT_EQ(hub.dispatcher.size(), 96u);
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (const char* name : kCommandNames) {
    desktop::Invocation call{name, nlohmann::json::object(), false,
                             desktop::Responder([answered](bool, std::string) { ++*answered; })};
    EXPECT_TRUE(hub.dispatcher.dispatch_command(std::move(call))) << name;
  }
  // The cloud ones answer from their task; none may outlive the hub.
  korvane_test::wait_until([&] { return *answered >= 96; }, "every command answered",
                           [&] { return std::to_string(*answered) + " answered"; });
  EXPECT_EQ(*answered, 96);
  EXPECT_FALSE(hub.dispatcher.dispatch_command(desktop::Invocation{"hub_vatx", nlohmann::json::object(), false, {}}));
}

}  // namespace
}  // namespace korvane_test
