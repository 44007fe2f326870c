#pragma once
// Typed reads of the store: one generic single-row read and one list read,
// with a fixed read kind per column. Readers convert nothing between storage
// classes; the calling module turns stored forms into domain values.
//
//   auto row = hub::query_row<hub::col::Text, hub::col::Int32>(conn, sql, {id});
//   auto list = hub::query_list<hub::col::Text, hub::col::Integer>(conn, sql, {id});
//
// Every read takes its statement from the connection's kept statements
// (Connection::prepare_kept), binds every parameter anew, and hands it back
// reset with its bindings cleared.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/ids.hpp"
#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

// One bound parameter: a text, an integer, or NULL for an absent value.
class Param {
 public:
  Param(std::string_view text) : value_(text) {}  // NOLINT: implicit by design
  Param(const char* text) : value_(std::string_view(text)) {}
  Param(const std::string& text) : value_(std::string_view(text)) {}
  Param(std::nullopt_t) : value_(std::monostate{}) {}
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
  Param(I number) : value_(static_cast<std::int64_t>(number)) {}
  Param(const std::optional<std::string>& text) {
    if (text) value_ = std::string_view(*text);
  }
  Param(const std::optional<std::int64_t>& number) {
    if (number) value_ = *number;
  }

  // Binds at `index` (1 first). A text is not copied here: it must live until
  // the bind, which SQLite copies.
  SqlResult<void> bind_to(Statement& stmt, int index) const;

 private:
  std::variant<std::monostate, std::int64_t, std::string_view> value_;
};

using Params = std::span<const Param>;

// Read-error texts of the database layer (carried into Sqlite by map_sql_error).
inline constexpr std::string_view kNoRowText = "Query returned no rows";

SqlFailure no_row_failure();
// True for the failure a single-row read gives when the statement yields no row.
bool is_no_row(const SqlFailure& failure);
SqlFailure parameter_count_failure(std::size_t given, std::size_t needed);
SqlFailure column_type_failure(const Statement& stmt, int column);
SqlFailure out_of_range_failure(std::int64_t value, int column);
SqlFailure text_encoding_failure(int column);
SqlFailure column_index_failure(int column);

// Column read kinds. Each reads column `i` of the current row or fails with
// the read error of its kind; none converts between storage classes.
namespace col {
struct Text { using type = std::string; static SqlResult<type> read(const Statement& s, int i); };
struct OptText { using type = std::optional<std::string>; static SqlResult<type> read(const Statement& s, int i); };
struct Integer { using type = std::int64_t; static SqlResult<type> read(const Statement& s, int i); };
struct OptInteger { using type = std::optional<std::int64_t>; static SqlResult<type> read(const Statement& s, int i); };
struct Int32 { using type = std::int32_t; static SqlResult<type> read(const Statement& s, int i); };
struct OptInt32 { using type = std::optional<std::int32_t>; static SqlResult<type> read(const Statement& s, int i); };
struct Uint32 { using type = std::uint32_t; static SqlResult<type> read(const Statement& s, int i); };
struct Uint8 { using type = std::uint8_t; static SqlResult<type> read(const Statement& s, int i); };
struct Flag { using type = bool; static SqlResult<type> read(const Statement& s, int i); };  // 0 false, else true
struct OptFlag { using type = std::optional<bool>; static SqlResult<type> read(const Statement& s, int i); };
struct Bytes { using type = std::vector<std::uint8_t>; static SqlResult<type> read(const Statement& s, int i); };
}  // namespace col

// The value of a row read with kinds K...: the one column's value when there
// is one column, else the tuple of them in select-list order.
template <class... K>
using RowOf = std::conditional_t<sizeof...(K) == 1, typename std::tuple_element_t<0, std::tuple<K...>>::type,
                                 std::tuple<typename K::type...>>;

// Reads columns 0.. of the current row with kinds K...; the first refused
// column ends the read.
template <class... K>
SqlResult<RowOf<K...>> read_columns(const Statement& stmt);

// Binds `params` by position as the single-row read does: binding stops past
// the statement's parameter count; a count that differs is the parameter-count
// error (more than needed reports needed + 1 as given). Nothing is stepped.
SqlResult<void> bind_params(Statement& stmt, Params params);

// Binds, steps once and leaves the statement on its first row. No row: the
// no-row error. The statement is reset on every failure.
SqlResult<void> step_to_row(Statement& stmt, Params params);

class Store;

// One write on the connection's kept statement for `sql`; failures mapped.
HubResult<void> run_cached(Connection& conn, std::string_view sql, std::initializer_list<Param> params);
HubResult<void> run_cached(Store& store, std::string_view sql, std::initializer_list<Param> params);

// The single-row read: prepares `sql`, binds, steps to the first row and reads
// it with kinds K... The no-row error is returned as is: callers decide
// whether it means absent (see absent()) or an error.
template <class... K>
SqlResult<RowOf<K...>> query_row(Connection& conn, std::string_view sql, std::initializer_list<Param> params = {});

// The same with a row reader of the caller's: reader(const Statement&) -> SqlResult<T>.
template <class Reader>
auto query_row_with(Connection& conn, std::string_view sql, std::initializer_list<Param> params, Reader&& reader)
    -> std::invoke_result_t<Reader, const Statement&>;

// No-row rule "absent": no row gives none; any other failure is mapped.
template <class T>
HubResult<std::optional<T>> absent(SqlResult<T> read) {
  if (read) return std::optional<T>(std::move(*read));
  if (is_no_row(read.error())) return std::optional<T>();
  return tl::unexpected(map_sql_error(read.error()));
}

// No-row rules "error" and "always one row": every failure is mapped.
template <class T>
HubResult<T> required(SqlResult<T> read) {
  if (read) return std::move(*read);
  return tl::unexpected(map_sql_error(read.error()));
}

// The list read: prepares `sql`, binds `params`, steps every row through
// reader(const Statement&) -> HubResult<T>, and answers the whole list in the
// query's order, or the first failure and nothing else. A database or column
// failure comes back through map_sql_error; the reader's own refusals as it
// made them (Corrupt).
template <class Reader>
auto read_list(Connection& conn, std::string_view sql, std::initializer_list<Param> params, Reader&& reader)
    -> HubResult<std::vector<typename std::invoke_result_t<Reader, const Statement&>::value_type>>;

// A list of plain rows read with kinds K..., no conversion.
template <class... K>
HubResult<std::vector<RowOf<K...>>> query_list(Connection& conn, std::string_view sql,
                                               std::initializer_list<Param> params = {});

// Reader conversion of an identifier column: version-7 lower-case id text,
// else Corrupt.
template <class Tag = void>
HubResult<kernel::Id<Tag>> id_of_text(std::string_view text) {
  auto id = kernel::Id<Tag>::parse(text);
  if (!id) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return *id;
}

// ---- template definitions ----

namespace detail {
template <class... K, std::size_t... I>
SqlResult<std::tuple<typename K::type...>> read_tuple(const Statement& stmt, std::index_sequence<I...>) {
  std::tuple<std::optional<typename K::type>...> cells;
  std::optional<SqlFailure> failed;
  // Left to right; the first failure stops the reads after it.
  (void)((([&] {
            auto v = K::read(stmt, static_cast<int>(I));
            if (!v) {
              failed = std::move(v.error());
              return false;
            }
            std::get<I>(cells) = std::move(*v);
            return true;
          }()) && ...));
  if (failed) return tl::unexpected(std::move(*failed));
  return std::tuple<typename K::type...>(std::move(*std::get<I>(cells))...);
}
}  // namespace detail

template <class... K>
SqlResult<RowOf<K...>> read_columns(const Statement& stmt) {
  if constexpr (sizeof...(K) == 1) {
    return (K::read(stmt, 0), ...);
  } else {
    return detail::read_tuple<K...>(stmt, std::index_sequence_for<K...>{});
  }
}

template <class Reader>
auto query_row_with(Connection& conn, std::string_view sql, std::initializer_list<Param> params, Reader&& reader)
    -> std::invoke_result_t<Reader, const Statement&> {
  auto stmt = conn.prepare_kept(sql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  if (auto row = step_to_row(*stmt, Params(params.begin(), params.size())); !row) {
    return tl::unexpected(std::move(row.error()));
  }
  auto value = reader(static_cast<const Statement&>(*stmt));
  stmt->reset();
  return value;
}

template <class... K>
SqlResult<RowOf<K...>> query_row(Connection& conn, std::string_view sql, std::initializer_list<Param> params) {
  return query_row_with(conn, sql, params, [](const Statement& s) { return read_columns<K...>(s); });
}

template <class Reader>
auto read_list(Connection& conn, std::string_view sql, std::initializer_list<Param> params, Reader&& reader)
    -> HubResult<std::vector<typename std::invoke_result_t<Reader, const Statement&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const Statement&>::value_type;
  auto stmt = conn.prepare_kept(sql);
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  if (auto bound = bind_params(*stmt, Params(params.begin(), params.size())); !bound) {
    return tl::unexpected(map_sql_error(bound.error()));
  }
  std::vector<T> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    if (!*more) break;
    auto row = reader(static_cast<const Statement&>(*stmt));
    if (!row) {
      stmt->reset();
      return tl::unexpected(std::move(row.error()));
    }
    rows.push_back(std::move(*row));
  }
  stmt->reset();
  return rows;
}

template <class... K>
HubResult<std::vector<RowOf<K...>>> query_list(Connection& conn, std::string_view sql,
                                               std::initializer_list<Param> params) {
  return read_list(conn, sql, params, [](const Statement& s) -> HubResult<RowOf<K...>> {
    auto row = read_columns<K...>(s);
    if (!row) return tl::unexpected(map_sql_error(row.error()));
    return std::move(*row);
  });
}

}  // namespace hub
