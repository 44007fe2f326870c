#pragma once
// The seed of a randomized test: KORVANE_TEST_SEED of the test run when it is
// set, to replay a failure, else a fresh one. Either way the test prints the
// seed with how to replay it. Only the tests read the variable.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace korvane_test {

// 1 to 10 decimal digits of a value up to 4294967295; none for anything else.
inline std::optional<std::uint32_t> parse_seed(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The variable's text, or none when the run does not set it.
inline std::optional<std::string> seed_variable() {
#ifdef __EMSCRIPTEN__
  // Under Node the module has an environment of its own: ask the process.
  // A character outside ASCII is written as "?", which no seed reads as.
  char text[32];
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"  // EM_ASM's $0, $1
  const int set = EM_ASM_INT(
      {
        var v = typeof process == 'object' ? process.env.KORVANE_TEST_SEED : undefined;
        if (v === undefined) return 0;
        var i = 0;
        for (; i < v.length && i < $1 - 1; i++) HEAPU8[$0 + i] = v.charCodeAt(i) < 128 ? v.charCodeAt(i) : 63;
        HEAPU8[$0 + i] = 0;
        return 1;
      },
      text, static_cast<int>(sizeof text));
#pragma clang diagnostic pop
  if (!set) return std::nullopt;
  return std::string(text);
#else
  const char* text = std::getenv("KORVANE_TEST_SEED");
  if (text == nullptr) return std::nullopt;
  return std::string(text);
#endif
}

// The seed for the running test, printed with the line that replays it. An
// empty KORVANE_TEST_SEED is none; an unreadable one fails the test (which
// then runs on a fresh seed).
inline std::uint32_t random_seed() {
  std::uint32_t seed = 0;
  auto text = seed_variable();
  if (text && text->empty()) text.reset();
  const auto given = text ? parse_seed(*text) : std::nullopt;
  if (given) {
    seed = *given;
  } else {
    if (text) ADD_FAILURE() << "KORVANE_TEST_SEED=\"" << *text << "\" is not a seed (0 to 4294967295)";
    seed = std::random_device{}();
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "random seed " << seed << "; replay: KORVANE_TEST_SEED=" << seed;
  if (test != nullptr) std::cout << " with --gtest_filter=" << test->test_suite_name() << "." << test->name();
  std::cout << std::endl;
  return seed;
}

}  // namespace korvane_test
