// The copies' names say which books they hold: a copy of demo books is
// marked "-demo", so that one made before the switch to real books is never
// restored by hand for real books unawares.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace copy_names {

namespace fs = std::filesystem;

std::vector<std::string> copies(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CopyNames, DemoBooksCopiesAreMarkedAndRealBooksCopiesAreNot) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  const Answer demo = hub.call_task("hub_backup_now", "{}");
  ASSERT_TRUE(demo.ok) << demo.text;
  EXPECT_EQ(nlohmann::json::parse(demo.text)["file"], "korvane-2026-01-01-010000-demo-m.sqlite");

  hub.clock.ms += 60'000;
  ASSERT_TRUE(hub.call_and_restart("hub_switch_to_real",
                                   R"({"form":{"site":"ALG1","invoice":"FA","credit_note":"AV","proforma":"PF",)"
                                   R"("delivery_note":"BL","order":"BC","catalogue":false,"accountant":true}})"));
  // The owner carried over into the real books signs in again.
  const auto owner = nlohmann::json::parse(hub.call("hub_staff", "{}").text)[0]["id"].get<std::string>();
  ASSERT_TRUE(hub.call("hub_login", R"({"user":")" + owner + R"(","pin":"2468"})").ok);
  hub.clock.ms += 1000;
  const Answer real = hub.call_task("hub_backup_now", "{}");
  ASSERT_TRUE(real.ok) << real.text;
  EXPECT_EQ(nlohmann::json::parse(real.text)["file"], "korvane-2026-01-01-010101-m.sqlite");

  EXPECT_EQ(copies(hub.data() / "backups"),
            (std::vector<std::string>{"korvane-2026-01-01-010000-demo-m.sqlite",
                                      "korvane-2026-01-01-010000-demo.sqlite", "korvane-2026-01-01-010100.sqlite",
                                      "korvane-2026-01-01-010101-m.sqlite"}));
}

}  // namespace copy_names
}  // namespace korvane_test
