// Runs every scenarios/*.scenario file over a fresh hub. A file is a list of
// steps, one per line ('#' starts a comment line):
//   > <command> [<JSON arguments>]     a call (no arguments: {})
//   >> <command> [<JSON arguments>]    a call that restarts the program: it is
//                                      never answered, and the program starts
//                                      again over the same data folder
//   <JSON>                             the exact answer text expected
//   ! <text>                           the exact rejection text expected
//   @ <file>                           the exact answer text expected, kept in
//                                      scenarios/<file> one JSON element a line
//                                      (each line's indentation dropped)
//   clock +<ms> | wall +<ms> | tick +<ms>
//                                      moves both clocks, the wall clock only,
//                                      or the monotonic clock only
//   seed <name>                        sets up the books or settings (seeds.cpp)
//   sql <statement>                    runs SQL on the open books, for rows no
//                                      command of the file can make
// In an expected line, $name matches a 36-character id and binds it on first
// use; later lines and arguments use the bound text.
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string>;

fs::path scenario_dir() { return fs::path(KORVANE_SOURCE_DIR) / "tests/desktop/commands/scenarios"; }

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

std::string substitute(const std::string& text, const Vars& vars) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '$') {
      std::size_t j = i + 1;
      while (j < text.size() && is_name_char(text[j])) ++j;
      auto it = vars.find(text.substr(i + 1, j - i - 1));
      if (j > i + 1 && it != vars.end()) {
        out += it->second;
        i = j;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Matches `actual` against `expected`, binding unbound $names.
bool matches(const std::string& expected, const std::string& actual, Vars& vars) {
  Vars bound = vars;
  std::size_t a = 0;
  for (std::size_t e = 0; e < expected.size();) {
    if (expected[e] == '$') {
      std::size_t j = e + 1;
      while (j < expected.size() && is_name_char(expected[j])) ++j;
      const std::string name = expected.substr(e + 1, j - e - 1);
      if (!name.empty()) {
        auto it = bound.find(name);
        const std::string value = it != bound.end() ? it->second : actual.substr(std::min(a, actual.size()), 36);
        if (value.size() != 36 || actual.compare(a, 36, value) != 0) return false;
        bound[name] = value;
        a += 36;
        e = j;
        continue;
      }
    }
    if (a >= actual.size() || actual[a] != expected[e]) return false;
    ++a;
    ++e;
  }
  if (a != actual.size()) return false;
  vars = std::move(bound);
  return true;
}

// A golden answer: its lines joined, each without its indentation.
std::string golden(const std::string& name) {
  std::ifstream in(scenario_dir() / name);
  std::string line;
  std::string out;
  while (std::getline(in, line)) out += line.substr(std::min(line.find_first_not_of(' '), line.size()));
  return out;
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, Runs) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  std::ifstream in(scenario_dir() / GetParam());
  ASSERT_TRUE(in) << GetParam();
  Vars vars;
  std::string line;
  int number = 0;
  std::optional<Answer> pending;  // the last call's answer, waiting for its expected line
  std::string pending_call;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = GetParam() + ":" + std::to_string(number);
    if (line.rfind(">> ", 0) == 0) {
      ASSERT_FALSE(pending) << where << ": the call before has no expected answer";
      std::string rest = line.substr(3);
      const auto space = rest.find(' ');
      const std::string args = space == std::string::npos ? "{}" : substitute(rest.substr(space + 1), vars);
      ASSERT_TRUE(hub.call_and_restart(rest.substr(0, space), args)) << where;
      continue;
    }
    if (line.rfind("> ", 0) == 0) {
      ASSERT_FALSE(pending) << where << ": the call before has no expected answer";
      std::string rest = line.substr(2);
      const auto space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      const std::string args = space == std::string::npos ? "{}" : substitute(rest.substr(space + 1), vars);
      pending = hub.call(name, args);
      pending_call = line;
      continue;
    }
    if (line.rfind("sql ", 0) == 0) {
      ASSERT_FALSE(pending) << where << ": the call before has no expected answer";
      auto state = hub.slot.get();
      ASSERT_TRUE(state) << where;
      std::lock_guard<std::mutex> held(state->books->lock);
      const std::string sql = substitute(line.substr(4), vars);
      auto done = state->books->store.connection().execute_batch(sql.c_str());
      ASSERT_TRUE(done) << where << ": " << sql;
      continue;
    }
    if (line.rfind("seed ", 0) == 0) {
      ASSERT_FALSE(pending) << where << ": the call before has no expected answer";
      ASSERT_TRUE(run_seed(hub, line.substr(5))) << where;
      continue;
    }
    const bool wall = line.rfind("clock +", 0) == 0 || line.rfind("wall +", 0) == 0;
    const bool tick = line.rfind("clock +", 0) == 0 || line.rfind("tick +", 0) == 0;
    if (wall || tick) {
      const std::int64_t by = std::stoll(line.substr(line.find('+') + 1));
      if (wall) hub.clock.ms += by;
      if (tick) hub.monotonic.at += std::chrono::milliseconds(by);
      continue;
    }
    ASSERT_TRUE(pending) << where << ": an expected answer with no call before it";
    const bool want_ok = line.rfind("! ", 0) != 0;
    const std::string want = !want_ok ? line.substr(2) : line.rfind("@ ", 0) == 0 ? golden(line.substr(2)) : line;
    EXPECT_EQ(pending->ok, want_ok) << where << " " << pending_call << "\n  answered: " << pending->text;
    EXPECT_TRUE(matches(want, pending->text, vars))
        << where << " " << pending_call << "\n  expected: " << want << "\n  answered: " << pending->text;
    pending.reset();
  }
  EXPECT_FALSE(pending) << GetParam() << ": the last call has no expected answer";
}

std::vector<std::string> scenario_files() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scenario_dir())) {
    if (entry.path().extension() == ".scenario") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Scenario, ::testing::ValuesIn(scenario_files()), test_name);

}  // namespace
}  // namespace korvane_test
