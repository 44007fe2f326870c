// The typed single-row and list reads: kinds, read-error texts, no-row rule.
#include <gtest/gtest.h>

#include <string>

#include "hub/query.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

// Each test gets its own temporary directory and database, so rows added by one test do not reach
// another. Table t pairs a key k with one sample value v, and the tests pick their samples by key.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = testing::raw_open(dir.file("q.sqlite"));
    // Column v has no declared type, so SQLite keeps the storage class of each value as inserted:
    // 2.0 stays REAL and '7' stays TEXT. With an INTEGER column both would become integers and the
    // mismatch cases would have nothing to refuse. The CAST makes a TEXT value of the single byte
    // ff, which is not valid UTF-8.
    testing::exec(conn,
                  "CREATE TABLE t (k TEXT, v);"
                  "INSERT INTO t VALUES ('null', NULL), ('int', 2), ('neg', -1), ('real', 2.0), ('text', '7'),"
                  " ('blob', x'0102'), ('big', 2147483648), ('min32', -2147483648), ('u8', 256), ('u32', 4294967295),"
                  " ('empty', ''), ('bad', CAST(x'ff' AS TEXT));");
  }
  testing::TempDir dir;
  // Declared after dir, so it is destroyed first, before the directory that holds its file.
  Connection conn;
};

// Reads column v of row k with kind K; answers the value's text form or the error text.
template <class K>
std::string read_v(Connection& conn, const std::string& k) {
  auto row = query_row<K>(conn, "SELECT v FROM t WHERE k = ?1", {k});
  if (!row) return "error: " + row.error().message;
  // The value type differs per kind, and a plain if would have to compile each branch for each of
  // them; if constexpr keeps only the matching one.
  if constexpr (std::is_same_v<typename K::type, std::string>) {
    return *row;
  } else if constexpr (std::is_same_v<typename K::type, std::optional<std::string>>) {
    // *row is the optional of a successful read and **row the text inside it, so an SQL NULL gives
    // "none" and not an error.
    return *row ? **row : "none";
  } else if constexpr (std::is_same_v<typename K::type, std::vector<std::uint8_t>>) {
    return std::to_string(row->size()) + " bytes";
  } else if constexpr (std::is_same_v<typename K::type, bool>) {
    // This branch comes before the integral one because bool is an integral type too; the other
    // way round a flag would print as 1 or 0.
    return *row ? "true" : "false";
  } else if constexpr (std::is_same_v<typename K::type, std::optional<bool>>) {
    return !*row ? "none" : **row ? "true" : "false";
  } else if constexpr (std::is_integral_v<typename K::type>) {
    // 64 bits hold the whole range of the int32, uint32 and uint8 kinds, so 4294967295 prints as
    // itself and not as a negative number.
    return std::to_string(static_cast<std::int64_t>(*row));
  } else {
    return !*row ? "none" : std::to_string(static_cast<std::int64_t>(**row));
  }
}

// Reads are strict: a whole REAL or a numeric text is not converted to an integer, and an integer
// outside the range of the kind is an error that quotes the value. The optional kinds relax NULL
// only; a wrong storage class or a value out of range still fails. Flags read 2 and -1 alike as
// true.
TEST_F(QueryTest, ColumnKindsAcceptOnlyTheirStorageClassAndRange) {
  struct Case {
    std::string label, got, want;
  };
  const Case cases[] = {
      {"text of NULL", read_v<col::Text>(conn, "null"), "error: Invalid column type Null at index: 0, name: v"},
      {"text of integer", read_v<col::Text>(conn, "int"), "error: Invalid column type Integer at index: 0, name: v"},
      {"text of invalid UTF-8", read_v<col::Text>(conn, "bad"), "error: Invalid UTF-8 text at index: 0"},
      {"empty text", read_v<col::Text>(conn, "empty"), ""},
      {"text or none of NULL", read_v<col::OptText>(conn, "null"), "none"},
      {"text or none of blob", read_v<col::OptText>(conn, "blob"), "error: Invalid column type Blob at index: 0, name: v"},
      {"integer of NULL", read_v<col::Integer>(conn, "null"), "error: Invalid column type Null at index: 0, name: v"},
      {"integer of REAL 2.0", read_v<col::Integer>(conn, "real"), "error: Invalid column type Real at index: 0, name: v"},
      {"integer of text '7'", read_v<col::Integer>(conn, "text"), "error: Invalid column type Text at index: 0, name: v"},
      {"integer or none of NULL", read_v<col::OptInteger>(conn, "null"), "none"},
      {"int32 of 2147483648", read_v<col::Int32>(conn, "big"), "error: Integer 2147483648 out of range at index 0"},
      {"int32 of its minimum", read_v<col::Int32>(conn, "min32"), "-2147483648"},
      {"int32 or none of NULL", read_v<col::OptInt32>(conn, "null"), "none"},
      {"int32 or none of big", read_v<col::OptInt32>(conn, "big"), "error: Integer 2147483648 out of range at index 0"},
      {"uint32 of -1", read_v<col::Uint32>(conn, "neg"), "error: Integer -1 out of range at index 0"},
      {"uint32 of its maximum", read_v<col::Uint32>(conn, "u32"), "4294967295"},
      {"uint8 of 256", read_v<col::Uint8>(conn, "u8"), "error: Integer 256 out of range at index 0"},
      {"uint8 of -1", read_v<col::Uint8>(conn, "neg"), "error: Integer -1 out of range at index 0"},
      {"flag of 2", read_v<col::Flag>(conn, "int"), "true"},
      {"flag of -1", read_v<col::Flag>(conn, "neg"), "true"},
      {"flag of NULL", read_v<col::Flag>(conn, "null"), "error: Invalid column type Null at index: 0, name: v"},
      {"flag or none of NULL", read_v<col::OptFlag>(conn, "null"), "none"},
      {"flag or none of text", read_v<col::OptFlag>(conn, "text"), "error: Invalid column type Text at index: 0, name: v"},
      {"bytes of blob", read_v<col::Bytes>(conn, "blob"), "2 bytes"},
      {"bytes of text", read_v<col::Bytes>(conn, "text"), "error: Invalid column type Text at index: 0, name: v"},
  };
  // EXPECT lets the loop go on, so one wrong kind does not hide the results after it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

TEST_F(QueryTest, ReadErrorsOfTheStatementItself) {
  struct Case {
    std::string label;
    SqlResult<std::string> got;
    std::string want;
  };
  const Case cases[] = {
      {"no row", query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1", {"nothing"}), "Query returned no rows"},
      {"two given, one needed", query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1", {"int", "x"}),
       "Wrong number of parameters passed to query. Got 2, needed 1"},
      {"three given, one needed: binding stops at two",
       query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1", {"int", "x", "y"}),
       "Wrong number of parameters passed to query. Got 2, needed 1"},
      {"none given, two needed", query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1 OR k = ?2"),
       "Wrong number of parameters passed to query. Got 0, needed 2"},
      {"two statements", query_row<col::Text>(conn, "SELECT k FROM t; SELECT 1"), "Multiple statements provided"},
      {"column beyond the row", query_row_with(conn, "SELECT k FROM t", {}, [](const Statement& s) {
         // The statement yields one column, so the second Text read asks for index 1 and fails;
         // the map that picks the first value runs only on success.
         return read_columns<col::Text, col::Text>(s).map([](auto&& r) { return std::get<0>(r); });
       }),
       "Invalid column index: 1"},
  };
  for (const auto& c : cases) {
    // error() may be read only on a failed result, so a success has to stop the test here.
    ASSERT_FALSE(c.got) << c.label;
    EXPECT_EQ(c.got.error().message, c.want) << c.label;
  }
  auto none = query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1", {"nothing"});
  EXPECT_TRUE(is_no_row(none.error()));
  // absent turns the no-row error into a success that holds an empty optional, hence one check on
  // the result and one on its content. The result is moved away here, so is_no_row has to look at
  // it first.
  auto mapped = absent(std::move(none));
  ASSERT_TRUE(mapped);
  EXPECT_FALSE(*mapped);
  // required makes the other choice: no row stays an error, now a HubError with the same text.
  auto as_error = required(query_row<col::Text>(conn, "SELECT k FROM t WHERE k = ?1", {"nothing"}));
  EXPECT_EQ(as_error.error(), HubError::sqlite("Query returned no rows"));
}

TEST_F(QueryTest, ParametersBindByPositionAndAnEmptyTextIsNotNull) {
  // ?1 used twice is one parameter.
  auto twice = query_row<col::Integer>(conn, "SELECT count(*) FROM t WHERE k = ?1 OR v = ?1", {"int"});
  // Only the row with k = 'int' matches, as no v holds that text, and one bound value serves both
  // places.
  EXPECT_EQ(*twice, 1);
  // Were the empty text bound as NULL, v = ?1 would be true for no row and the read would find
  // nothing.
  auto empty = query_row<col::Text>(conn, "SELECT k FROM t WHERE v = ?1", {""});
  EXPECT_EQ(*empty, "empty");
  auto null_param = query_row<col::Integer>(conn, "SELECT ?1 IS NULL", {std::nullopt});
  EXPECT_EQ(*null_param, 1);
  auto mixed = query_row<col::Text, col::Integer, col::OptText>(conn, "SELECT ?1, ?2, ?3",
                                                                {"a", std::int64_t{-5}, std::optional<std::string>()});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, std::make_tuple(std::string("a"), std::int64_t{-5}, std::optional<std::string>()));
}

TEST_F(QueryTest, ListIsWholeOrNothing) {
  testing::exec(conn, "CREATE TABLE l (n INTEGER, name TEXT);");
  for (int i = 1; i <= 6; ++i) {
    // Row 5 alone gets a NULL name, which the Text kind refuses.
    testing::exec(conn, "INSERT INTO l VALUES (" + std::to_string(i) + ", " + (i == 5 ? "NULL" : "'r'") + ");");
  }
  // For a list, no rows is a success with nothing in it, unlike the single-row read.
  auto empty = query_list<col::Integer, col::Text>(conn, "SELECT n, name FROM l WHERE n > 99");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // n < 5 leaves the NULL row out, so the list reads through as 4, 3, 2, 1.
  auto firsts = query_list<col::Integer, col::Text>(conn, "SELECT n, name FROM l WHERE n < ?1 ORDER BY n DESC", {5});
  ASSERT_TRUE(firsts);
  ASSERT_EQ(firsts->size(), 4u);
  EXPECT_EQ(std::get<0>(firsts->front()), 4);

  // Rows 1 to 4 are readable and row 5 is not; the caller gets the error alone, not the four good
  // rows.
  auto broken = query_list<col::Integer, col::Text>(conn, "SELECT n, name FROM l ORDER BY n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), HubError::sqlite("Invalid column type Null at index: 1, name: name"));

  auto bad_count = query_list<col::Integer>(conn, "SELECT n FROM l WHERE n = ?1", {1, 2});
  EXPECT_EQ(bad_count.error(), HubError::sqlite("Wrong number of parameters passed to query. Got 2, needed 1"));
}

TEST_F(QueryTest, ReaderConversionFailureIsCorrupt) {
  // Both rows spell the same id, once in lower and once in upper case; at least one spelling has
  // to be refused for the list to fail.
  testing::exec(conn,
                "CREATE TABLE ids (id TEXT);"
                "INSERT INTO ids VALUES ('0190f5c2-7b1e-7a3c-8d4e-5f6a7b8c9d0e'), "
                "('0190F5C2-7B1E-7A3C-8D4E-5F6A7B8C9D0E');");
  // The reader can fail in two ways: a column error is an SQL error and must be mapped to a
  // HubError, while a text that is no id already comes as one. read_list hands the reader's error
  // on as its own.
  auto ids = read_list(conn, "SELECT id FROM ids ORDER BY rowid", {}, [](const Statement& s) -> HubResult<std::string> {
    auto text = col::Text::read(s, 0);
    if (!text) return tl::unexpected(map_sql_error(text.error()));
    auto id = id_of_text(*text);
    if (!id) return tl::unexpected(id.error());
    return id->to_string();
  });
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(), HubError(HubErrorKind::Corrupt));
}

}  // namespace
}  // namespace hub
