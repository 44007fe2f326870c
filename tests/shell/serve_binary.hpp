#pragma once
// The korvane-serve a test starts: the one named by KORVANE_SERVE in the
// environment (the sanitized tests are given the sanitized program), else the
// one built beside the test.

#include <cstdlib>

namespace korvane_test {

inline const char* serve_binary() {
  const char* named = std::getenv("KORVANE_SERVE");
  return named != nullptr && *named != '\0' ? named : KORVANE_SERVE;
}

}  // namespace korvane_test
