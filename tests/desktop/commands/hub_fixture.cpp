#include "tests/desktop/commands/hub_fixture.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace korvane_test {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-commands-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Hub::Hub() {
  desktop::add_new_command_id(dispatcher, ids);
  desktop::register_commands(dispatcher, context);
}

::testing::AssertionResult Hub::set_up() {
  auto ready = desktop::setup(data(), slot, desktop::SetupSeams{clock, [this] { return ids.next(); }});
  if (!ready) return ::testing::AssertionFailure() << ready.error();
  return ::testing::AssertionSuccess();
}

Answer Hub::call(const std::string& name, const std::string& args_json, bool bytes_payload) {
  Answer out;
  bool answered = false;
  desktop::answer_call(dispatcher, name, nlohmann::json::parse(args_json), bytes_payload,
                       [&](bool ok, std::string text) {
                         answered = true;
                         out = Answer{ok, std::move(text)};
                       });
  EXPECT_TRUE(answered) << name << " answered synchronously";
  return out;
}

}  // namespace korvane_test
