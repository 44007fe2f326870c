// The day of the switch to real books: the demo books were copied at the
// day's first start, and the real books get a copy of their own at theirs.
#include <gtest/gtest.h>

#include "tests/hub/outside_reader.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// The name an automatic copy made now would take.
std::string copy_name_now() { return books_time_text("korvane-%Y-%m-%d-%H%M%S.sqlite"); }

TEST(SwitchToReal, TheFirstStartOnRealBooksTakesACopy) {
  TempDir tmp;
  const fs::path backups = tmp.path / "share" / "dz.korva.desktop" / "backups";
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_NE(create_owner(serve), "");
  const auto demo = backup_names(backups, false);
  ASSERT_EQ(demo.size(), 1u) << "the demo books' copy of the day";
  // A copy made within the same second would want the demo copy's name.
  while (copy_name_now() <= demo[0]) std::this_thread::sleep_for(10ms);

  const json form = {{"form",
                      {{"site", "ALG1"}, {"invoice", "FA"}, {"credit_note", "AV"}, {"proforma", "PF"},
                       {"delivery_note", "BL"}, {"order", "BC"}, {"catalogue", false}, {"accountant", true}}}};
  EXPECT_TRUE(call(serve, "hub_switch_to_real", form).is_null()) << "the switch was refused";
  ASSERT_NE(serve.next_address().find("http://127.0.0.1:"), std::string::npos) << "no restart on real books";
  EXPECT_EQ(call(serve, "hub_is_demo"), (json{{"ok", true}, {"value", false}}));

  const auto copies = backup_names(backups, false);
  ASSERT_EQ(copies.size(), 2u) << "no copy of the real books";
  EXPECT_EQ(copies[0], demo[0]);
  // The real books: the owner carried over, none of the demo's products.
  EXPECT_EQ(read_outside(backups / copies[1], "SELECT count(*) FROM staff"), "1");
  EXPECT_EQ(read_outside(backups / copies[1], "SELECT count(*) FROM products"), "0");
  EXPECT_NE(read_outside(backups / copies[0], "SELECT count(*) FROM products"), "0");
}

}  // namespace
}  // namespace korvane_test
