#pragma once
// Table rows for answer writers: the text a record is written as, and the
// exact compact text it must be.

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "records/writer.hpp"

namespace records_test {

struct Golden {
  const char* name;
  std::string got;
  std::string want;
};

// The answer text, or the writer's error marked so that it never matches.
template <class T>
std::string answer(const T& value) {
  auto text = desktop::dto::write_answer(value);
  return text ? *text : "<error> " + text.error();
}

inline void check_goldens(std::initializer_list<Golden> rows) {
  for (const Golden& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.want);
  }
}

}  // namespace records_test
