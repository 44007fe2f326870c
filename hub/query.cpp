/*
 * Sits between typed C++ values and prepared statements: parameters are bound by position on the
 * way in, and the readers in `col` check index, type and range on the way out. Nothing is
 * converted silently; a mismatch comes back as a failure value whose message names the column
 * index. The narrow integer readers share `ranged`, and the optional ones settle null before
 * handing over to their strict counterpart or check. Up to step_to_row failures stay SqlFailure;
 * run_cached maps them to HubError for its callers.
 */
#include "hub/query.hpp"

#include <limits>
#include <string>

#include "domain/kernel/unicode.hpp"
#include "hub/store.hpp"

namespace hub {

namespace {

const char* class_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  // Reached for a value outside the enumerators; the switch covers the named ones.
  return "Null";
}

bool in_row(const Statement& s, int i) { return i >= 0 && i < s.column_count(); }

// The column's type after the index check, or the column-index error.
SqlResult<ColumnType> type_at(const Statement& s, int i) {
  // The index is checked before the statement is asked, so the readers never query a column
  // outside the row.
  if (!in_row(s, i)) return tl::unexpected(column_index_failure(i));
  return s.column_type(i);
}

// Expects the caller to have checked index and type. Returns a copy, so the result does not depend
// on the statement's current row.
SqlResult<std::string> text_at(const Statement& s, int i) {
  const std::string_view text = s.column_text(i);
  if (!kernel::unicode::is_valid_utf8(text)) return tl::unexpected(text_encoding_failure(i));
  return std::string(text);
}

// Both bounds are inclusive. Real or text that looks like a number is refused as a type failure,
// not converted. With the bounds of Uint8, 0 to 255, a stored 300 is reported as out of range
// instead of wrapping to 44.
SqlResult<std::int64_t> ranged(const Statement& s, int i, std::int64_t low, std::int64_t high) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  if (*type != ColumnType::Integer) return tl::unexpected(column_type_failure(s, i));
  const std::int64_t v = s.column_int64(i);
  if (v < low || v > high) return tl::unexpected(out_of_range_failure(v, i));
  return v;
}

}  // namespace

// Positions start at 1, as bind_params passes them. A value that is neither integer nor text is
// bound as null.
SqlResult<void> Param::bind_to(Statement& stmt, int index) const {
  if (const auto* n = std::get_if<std::int64_t>(&value_)) return stmt.bind(index, *n);
  if (const auto* t = std::get_if<std::string_view>(&value_)) return stmt.bind(index, *t);
  return stmt.bind_null(index);
}

SqlFailure no_row_failure() { return SqlFailure::library(std::string(kNoRowText)); }

// The text is part of the test, so another failure with both codes at zero is not mistaken for an
// absent row.
bool is_no_row(const SqlFailure& failure) {
  return failure.code == 0 && failure.extended_code == 0 && failure.message == kNoRowText;
}

SqlFailure parameter_count_failure(std::size_t given, std::size_t needed) {
  return SqlFailure::library("Wrong number of parameters passed to query. Got " + std::to_string(given) +
                             ", needed " + std::to_string(needed));
}

SqlFailure column_type_failure(const Statement& stmt, int column) {
  return SqlFailure::library(std::string("Invalid column type ") + class_name(stmt.column_type(column)) +
                             " at index: " + std::to_string(column) + ", name: " + stmt.column_name(column));
}

SqlFailure out_of_range_failure(std::int64_t value, int column) {
  return SqlFailure::library("Integer " + std::to_string(value) + " out of range at index " + std::to_string(column));
}

SqlFailure text_encoding_failure(int column) {
  return SqlFailure::library("Invalid UTF-8 text at index: " + std::to_string(column));
}

SqlFailure column_index_failure(int column) {
  return SqlFailure::library("Invalid column index: " + std::to_string(column));
}

namespace col {

SqlResult<std::string> Text::read(const Statement& s, int i) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  if (*type != ColumnType::Text) return tl::unexpected(column_type_failure(s, i));
  return text_at(s, i);
}

SqlResult<std::optional<std::string>> OptText::read(const Statement& s, int i) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  // Null is a success holding none, which callers can tell apart from a failed read; Text::read
  // refuses the same null as a wrong type.
  if (*type == ColumnType::Null) return std::optional<std::string>();
  if (*type != ColumnType::Text) return tl::unexpected(column_type_failure(s, i));
  auto text = text_at(s, i);
  if (!text) return tl::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

SqlResult<std::int64_t> Integer::read(const Statement& s, int i) {
  return ranged(s, i, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

SqlResult<std::optional<std::int64_t>> OptInteger::read(const Statement& s, int i) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  // Settled here because Integer::read would refuse a null.
  if (*type == ColumnType::Null) return std::optional<std::int64_t>();
  auto v = Integer::read(s, i);
  if (!v) return tl::unexpected(std::move(v.error()));
  return std::optional<std::int64_t>(*v);
}

SqlResult<std::int32_t> Int32::read(const Statement& s, int i) {
  auto v = ranged(s, i, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (!v) return tl::unexpected(std::move(v.error()));
  // Loses nothing: `ranged` has already confined the value to 32 bits.
  return static_cast<std::int32_t>(*v);
}

SqlResult<std::optional<std::int32_t>> OptInt32::read(const Statement& s, int i) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  if (*type == ColumnType::Null) return std::optional<std::int32_t>();
  auto v = Int32::read(s, i);
  if (!v) return tl::unexpected(std::move(v.error()));
  return std::optional<std::int32_t>(*v);
}

SqlResult<std::uint32_t> Uint32::read(const Statement& s, int i) {
  auto v = ranged(s, i, 0, std::numeric_limits<std::uint32_t>::max());
  if (!v) return tl::unexpected(std::move(v.error()));
  return static_cast<std::uint32_t>(*v);
}

SqlResult<std::uint8_t> Uint8::read(const Statement& s, int i) {
  auto v = ranged(s, i, 0, std::numeric_limits<std::uint8_t>::max());
  if (!v) return tl::unexpected(std::move(v.error()));
  return static_cast<std::uint8_t>(*v);
}

// Any non-zero integer is true, so 2 and -1 are too. Null is a type failure here; OptFlag is the
// reader that accepts it.
SqlResult<bool> Flag::read(const Statement& s, int i) {
  auto v = Integer::read(s, i);
  if (!v) return tl::unexpected(std::move(v.error()));
  return *v != 0;
}

SqlResult<std::optional<bool>> OptFlag::read(const Statement& s, int i) {
  auto v = OptInteger::read(s, i);
  if (!v) return tl::unexpected(std::move(v.error()));
  if (!*v) return std::optional<bool>();
  // The first star opens the result and the second the optional, so a stored 0 gives false while
  // null has already given none.
  return std::optional<bool>(**v != 0);
}

// Text is not accepted as bytes. An empty blob is a valid value and gives an empty vector.
SqlResult<std::vector<std::uint8_t>> Bytes::read(const Statement& s, int i) {
  auto type = type_at(s, i);
  if (!type) return tl::unexpected(std::move(type.error()));
  if (*type != ColumnType::Blob) return tl::unexpected(column_type_failure(s, i));
  const auto bytes = s.column_bytes(i);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace col

// A wrong count is noticed after the parameters that fit are bound, so the statement is partly
// bound on failure. Five values for three placeholders bind three and report 4 given, 3 needed;
// one value for three reports 1 given, 3 needed.
SqlResult<void> bind_params(Statement& stmt, Params params) {
  const std::size_t needed = static_cast<std::size_t>(stmt.parameter_count());
  std::size_t given = 0;
  for (const Param& p : params) {
    if (given + 1 > needed) {
      // Binding stops here: the count reported is one past what the statement takes.
      ++given;
      break;
    }
    if (auto bound = p.bind_to(stmt, static_cast<int>(given + 1)); !bound) return bound;
    ++given;
  }
  if (given != needed) return tl::unexpected(parameter_count_failure(given, needed));
  return {};
}

// On success the statement stays on its row, so the caller can read the columns. Without a row it
// is reset and the failure is the one is_no_row recognises, which lets a caller treat absence
// apart from real errors.
SqlResult<void> step_to_row(Statement& stmt, Params params) {
  if (auto bound = bind_params(stmt, params); !bound) return bound;
  auto row = stmt.step();  // resets the statement itself on failure
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) {
    stmt.reset();
    return tl::unexpected(no_row_failure());
  }
  return {};
}

HubResult<void> run_cached(Connection& conn, std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = conn.prepare_kept(sql);
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  // Params merely refers to the list's array, which lives until the caller's full expression ends
  // and so outlasts the run below.
  if (auto bound = bind_params(*stmt, Params(params.begin(), params.size())); !bound) {
    return tl::unexpected(map_sql_error(bound.error()));
  }
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  return {};
}

HubResult<void> run_cached(Store& store, std::string_view sql, std::initializer_list<Param> params) {
  return run_cached(store.connection(), sql, params);
}

}  // namespace hub
