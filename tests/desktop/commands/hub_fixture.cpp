/*
 * Stands up a hub over a scratch data folder, sends it commands by name and starts it again in
 * place. The constructor registers the commands once; start-up then fills the state slot, so
 * set_up() comes before a call that needs the books. A restart empties and refills that same slot,
 * while the dispatcher, the clocks and the folder stay as they are.
 */
#include "tests/desktop/commands/hub_fixture.hpp"

#include <cstdlib>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "desktop/commands/real_books.hpp"
#include "desktop/demo/reset.hpp"
#include "desktop/demo/setup_steps.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-commands-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable string. A
  // constructor has no assertion result to return, hence the abort.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing, which in a destructor
  // would end the program.
  std::filesystem::remove_all(path_, ec);
}

Hub::Hub() {
  shell.data = data();
  desktop::add_new_command_id(dispatcher, ids);
  desktop::register_commands(dispatcher, context);
}

::testing::AssertionResult Hub::set_up() {
  auto ready = desktop::setup(data(), slot, desktop::SetupSeams{clock, [this] { return ids.next(); }});
  if (!ready) return ::testing::AssertionFailure() << ready.error();
  settle_warming();
  return ::testing::AssertionSuccess();
}

// The tests read and write the books' connection directly, outside the
// books lock; the start's warming must not be using it then.
void Hub::settle_warming() {
  auto state = slot.get();
  // A thread already joined is no longer joinable, so a second call here does nothing.
  if (state && state->books && state->books->warming.joinable()) state->books->warming.join();
}

::testing::AssertionResult Hub::restart() {
  // The slot lets go of the old state before setup runs over the same folder.
  slot.take();
  desktop::SetupSteps steps;
  desktop::demo::add_setup_steps(steps);
  steps.reset_demo_if_requested = [this](const std::filesystem::path& folder) {
    return desktop::reset_demo_if_requested(folder, desktop::demo::RebuildSeams{clock, desktop::system_random(), {}});
  };
  steps.apply_switch_to_real = desktop::apply_switch_to_real;
  auto ready = desktop::setup(data(), slot, desktop::SetupSeams{clock, [this] { return ids.next(); }}, steps);
  if (!ready) return ::testing::AssertionFailure() << "the restart failed: " << ready.error();
  settle_warming();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Hub::call_and_restart(const std::string& name, const std::string& args_json) {
  // The shell's count runs over the whole test, so the check is on the difference: from 2 it must
  // reach exactly 3.
  const int before = shell.restarts;
  std::optional<Answer> answer;
  desktop::answer_call(dispatcher, name, nlohmann::json::parse(args_json), false,
                       [&](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
  if (answer) return ::testing::AssertionFailure() << name << " answered " << answer->text << " instead of restarting";
  if (shell.restarts != before + 1) return ::testing::AssertionFailure() << name << " asked for no restart";
  return restart();
}

Answer Hub::call(const std::string& name, const std::string& args_json, bool bytes_payload) {
  // Shared because the callback must be copyable and a promise is not; it also keeps the promise
  // alive if a task answers after the wait has ended.
  auto done = std::make_shared<std::promise<Answer>>();
  auto answer = done->get_future();
  desktop::answer_call(dispatcher, name, nlohmann::json::parse(args_json), bytes_payload,
                       [done](bool ok, std::string text) { done->set_value(Answer{ok, std::move(text)}); });
  // The imports and the big lists answer from a task of their own; the others before answer_call returns.
  if (!korvane_test::came(answer, "the answer of " + name)) return Answer{false, "no answer"};
  try {
    return answer.get();
  } catch (const std::future_error&) {
    ADD_FAILURE() << name << " let its call go unanswered";
    return Answer{false, "no answer"};
  }
}

}  // namespace korvane_test
