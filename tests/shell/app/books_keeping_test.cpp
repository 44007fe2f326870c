// The books kept through what happens around them: odd files beside the
// backups, launches during a restart, a kill during the switch to real books.
#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace books_keeping {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// A file in backups/ whose name is no UTF-8 (left there by another system or
// a copy by hand) is left out of the listing; the copies are still listed.
TEST(BackupsListing, ANameThatIsNoUtf8IsLeftOut) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_TRUE(ok(call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})));
  const fs::path backups = tmp.path / "share" / "dz.korva.desktop" / "backups";
  const json before = call(serve, "hub_backups");
  ASSERT_TRUE(ok(before)) << before.dump();
  ASSERT_EQ(before["value"][1].size(), 1u) << "the day's copy: " << before.dump();

  std::ofstream(backups / "korvane-2026-01-01-000000-\xff\xfe.sqlite") << "x";
  const json after = call(serve, "hub_backups");
  ASSERT_TRUE(ok(after)) << after.dump();
  EXPECT_EQ(after["value"], before["value"]);
}

}  // namespace books_keeping
}  // namespace korvane_test
