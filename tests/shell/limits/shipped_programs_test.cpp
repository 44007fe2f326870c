// The programs as shipped read no environment settings of their own: the
// names of the tests' relay settings appear nowhere in them, while the
// restart's hand-over to its own new image does.
#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace shipped {

TEST(ShippedPrograms, HoldNoEnvironmentSettingsOfTheirOwn) {
  const char* const programs[] = {KORVANE_SHIPPED_WINDOW, KORVANE_SHIPPED_DOOR};
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    const std::string bytes = slurp(program);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("KORVANE_RELAY_CA_FILE"), std::string::npos);
    EXPECT_EQ(bytes.find("KORVANE_RELAY_DEADLINE_MS"), std::string::npos);
    EXPECT_NE(bytes.find("KORVANE_INSTANCE_LOCK_FD"), std::string::npos);
  }
}

}  // namespace shipped
}  // namespace korvane_test
