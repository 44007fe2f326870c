// The copy of new books made at the start after a switch to real books or a
// demo reset, within the second of a copy already made: both stay, under
// names that sort in the order they were made.
#include <gtest/gtest.h>

#include "tests/hub/outside_reader.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// The automatic copies in `backups`, oldest first.
std::vector<std::string> automatic_copies(const fs::path& backups) {
  std::vector<std::string> names;
  for (const std::string& name : backup_names(backups, false)) {
    if (name.size() < 9 || name.substr(name.size() - 9) != "-m.sqlite") names.push_back(name);
  }
  return names;
}

TEST(Copies, NewBooksCopiedWithinTheSecondOfAnotherCopyKeepBoth) {
  const json to_real = {{"form",
                         {{"site", "ALG1"}, {"invoice", "FA"}, {"credit_note", "AV"}, {"proforma", "PF"},
                          {"delivery_note", "BL"}, {"order", "BC"}, {"catalogue", false}, {"accountant", true}}}};
  struct Row {
    const char* command;
    json args;
    const char* products;  // in the new books' copy
    std::string kind;      // the mark of the new books' copies: "-demo" for demo books
  };
  const Row rows[] = {{"hub_switch_to_real", to_real, "0", ""}, {"hub_reset_demo", json::object(), nullptr, "-demo"}};
  for (const Row& row : rows) {
    TempDir tmp;
    const fs::path backups = tmp.path / "share" / "dz.korva.desktop" / "backups";
    Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
    expect_running(serve);
    ASSERT_NE(create_owner(serve), "");
    ASSERT_EQ(automatic_copies(backups).size(), 1u) << row.command << ": the demo books' copy of the day";
    // The demo books copied again in each of the next twelve seconds, as
    // the first start's copy is when the command comes within its second
    // (twelve, so that none of the copies is pruned).
    const std::time_t now = std::time(nullptr) + 3600;
    for (int s = 0; s < 12; ++s) {
      const std::time_t at = now + s;
      std::tm utc{};
      ::gmtime_r(&at, &utc);
      char name[64];
      std::strftime(name, sizeof name, "korvane-%Y-%m-%d-%H%M%S", &utc);
      const std::string planted = name + row.kind + ".sqlite";
      if (!fs::exists(backups / planted)) std::ofstream(backups / planted) << "";
    }
    const auto before = automatic_copies(backups);

    EXPECT_TRUE(call(serve, row.command, row.args).is_null()) << row.command << " was refused";
    ASSERT_NE(serve.next_address().find("http://127.0.0.1:"), std::string::npos) << row.command << ": no restart";

    const auto after = automatic_copies(backups);
    ASSERT_EQ(after.size(), before.size() + 1) << row.command << ": no copy of the new books";
    std::string made;
    for (const std::string& name : after) {
      if (std::find(before.begin(), before.end(), name) == before.end()) made = name;
    }
    // Taken within a planted second, it carries the second's next name and
    // sorts right after the copy it met.
    const std::string second = made.substr(0, 25) + row.kind + ".sqlite";
    if (std::find(before.begin(), before.end(), second) != before.end()) {
      EXPECT_EQ(made, made.substr(0, 25) + "_02" + row.kind + ".sqlite") << row.command;
      const auto at = std::find(after.begin(), after.end(), made);
      EXPECT_EQ(*std::prev(at), second) << row.command;
    }
    const auto staff = read_outside(backups / made, "SELECT count(*) FROM staff");
    EXPECT_EQ(staff, "1") << row.command << ": " << made;
    if (row.products != nullptr) {
      EXPECT_EQ(read_outside(backups / made, "SELECT count(*) FROM products"), row.products) << row.command;
    }
    const std::string log = slurp(tmp.path / "share" / "dz.korva.desktop" / "sync.log");
    EXPECT_EQ(log.find(" backup: "), std::string::npos) << row.command << ": " << log;
  }
}

}  // namespace
}  // namespace korvane_test
