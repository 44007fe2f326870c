#pragma once
// Table rows for forms that read: an argument value as JSON text, and the
// compact text the form writes back once read (every field, defaults shown).

#include <initializer_list>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/reader.hpp"
#include "records/writer.hpp"

namespace records_test {

struct ReadsAs {
  const char* name;
  const char* json;
  const char* written;  // the form as read, written compact in declaration order
};

template <class T>
void check_reads(std::initializer_list<ReadsAs> rows) {
  for (const ReadsAs& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = desktop::dto::from_value<T>(nlohmann::json::parse(row.json));
    ASSERT_TRUE(got.has_value()) << got.error();
    auto text = desktop::dto::write_answer(*got);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, row.written);
  }
}

}  // namespace records_test
