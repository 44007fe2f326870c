#pragma once
// Table rows for record readers: an argument value as JSON text, and the
// message it must fail with ("" when it must read).

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/reader.hpp"

namespace records_test {

struct Row {
  const char* name;
  const char* json;
  const char* message;  // "" = reads
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto value = nlohmann::json::parse(row.json);
    auto got = desktop::dto::from_value<T>(value);
    if (std::string_view(row.message).empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), row.message);
    }
  }
}

}  // namespace records_test
