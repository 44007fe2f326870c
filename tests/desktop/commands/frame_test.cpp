// The handler frame around every command: the state, the arguments, the answer.
#include <gtest/gtest.h>

#include <regex>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

// The hub is left without set_up(), so no state is placed. hub_create_owner gets "{}", with
// neither name nor pin, and still answers about the state: that check comes before any argument is
// read.
TEST(Frame, BeforeTheStateIsPlacedOnlyNewCommandIdAnswers) {
  Hub hub;  // not set up
  for (const char* name : {"hub_login", "hub_logout", "hub_session", "hub_staff", "hub_create_owner",
                           "hub_add_staff"}) {
    const Answer a = hub.call(name, "{}");
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text, std::string("state not managed for field `hub` on command `") + name +
                          "`. You must call `.manage()` before using this command");
  }
  EXPECT_TRUE(hub.call("new_command_id", "{}").ok);
}

TEST(Frame, ABytesPayloadFailsTheFirstArgument) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  // The third argument sends the payload as bytes. The error names only `name`, the first argument
  // looked up, and not `pin`.
  const Answer a = hub.call("hub_create_owner", "null", true);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "invalid args `name` for command `hub_create_owner`: command hub_create_owner expected a value for key "
            "name but the IPC call used a bytes payload");
  EXPECT_EQ(hub.call("hub_staff", "null", true).text, "[]") << "a command without arguments still answers";
}

TEST(Frame, APinNeverComesBackInAnAnswer) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  // The last row offers 97532 where the owner's PIN is 97531, so the answer to a wrong approver
  // PIN is searched as well.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"hub_create_owner", R"({"name":"Amina","pin":"97531"})"},
           {"hub_staff", "{}"},
           {"hub_session", "{}"},
           {"hub_add_staff", R"({"name":"K","role":"cashier","pin":"86420","approverPin":"97531"})"},
           {"hub_add_staff", R"({"name":"K","role":"cashier","pin":"86421","approverPin":"97532"})"},
       }) {
    const Answer a = hub.call(name, args);
    // Ids and hashes are long runs of hex digits that may hold the PINs' digits by chance.
    const std::string text = std::regex_replace(a.text, std::regex("[0-9a-f-]{12,}"), "");
    // Four digits are enough for both PINs of a pair: "9753" finds 97531 and 97532, "8642" finds
    // 86420 and 86421.
    EXPECT_EQ(text.find("9753"), std::string::npos) << name << ": " << a.text;
    EXPECT_EQ(text.find("8642"), std::string::npos) << name << ": " << a.text;
  }
}

}  // namespace
}  // namespace korvane_test
