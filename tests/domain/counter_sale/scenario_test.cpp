// Runs the scenario files of data/: a snapshot, then steps with the exact
// answer texts expected. The module's Node test runs the same files, so the
// desktop build and the module must answer the same bytes.
//
// File format, one item per line ('#' lines are comments):
//   snapshot            then the snapshot text on the following lines, up to a blank line
//   make <word>         the snapshot is refused with that word
//   apply <event text>  then the expected answer on the next line
//   view                then the expected answer
//   checkout <flag>     flag true or false; then the expected answer
//   reset
//   stock <pairs text>  the books' stock after a sale; then "taken" or the refusal word

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "domain/counter_sale/session.hpp"

namespace {

struct Failure {
  int line;
  std::string step, expected, actual;
};

std::vector<Failure> run(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<Failure> failures;
  std::optional<wasm::Session> session;
  std::string snapshot;
  std::size_t i = 0;
  auto next_answer = [&]() {
    while (i < lines.size() && (lines[i].empty() || lines[i][0] == '#')) ++i;
    return i < lines.size() ? lines[i++] : std::string("<end of file>");
  };
  while (i < lines.size()) {
    const std::string step = lines[i++];
    const int at = static_cast<int>(i);
    if (step.empty() || step[0] == '#') continue;
    std::string actual, expected;
    if (step == "snapshot") {
      snapshot.clear();
      while (i < lines.size() && !lines[i].empty()) snapshot += lines[i++] + "\n";
      auto s = wasm::Session::make(snapshot);
      if (!s) {
        failures.push_back({at, step, "a session", s.error()});
        return failures;
      }
      session.emplace(std::move(*s));
      continue;
    }
    if (step.rfind("make ", 0) == 0) {
      auto s = wasm::Session::make(snapshot);
      if (!s) actual = s.error();
      expected = step.substr(5);
    } else if (!session) {
      failures.push_back({at, step, "a snapshot first", ""});
      return failures;
    } else if (step.rfind("apply ", 0) == 0) {
      actual = session->apply(step.substr(6));
      expected = next_answer();
    } else if (step == "view") {
      actual = session->view();
      expected = next_answer();
    } else if (step == "checkout true" || step == "checkout false") {
      actual = session->checkout(step == "checkout true");
      expected = next_answer();
    } else if (step == "reset") {
      session->reset();
      continue;
    } else if (step.rfind("stock ", 0) == 0) {
      auto taken = session->set_on_hand(step.substr(6));
      actual = taken ? "taken" : taken.error();
      expected = next_answer();
    } else {
      failures.push_back({at, step, "a known step", ""});
      return failures;
    }
    if (actual != expected) failures.push_back({at, step, expected, actual});
  }
  return failures;
}

}  // namespace

TEST(CounterScenarios, AnswersMatchTheFiles) {
  const std::filesystem::path dir = std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/domain/counter_sale/data";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("scenario-", 0) != 0) continue;
    ++files;
    for (const Failure& f : run(entry.path())) {
      ADD_FAILURE() << name << ":" << f.line << " " << f.step << "\n  expected: " << f.expected
                    << "\n  actual:   " << f.actual;
    }
  }
  EXPECT_GT(files, 0);
}
