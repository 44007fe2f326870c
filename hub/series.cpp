/*
 * Gives a document its next number by reading the newest stored count of its series, letting the
 * numbering scheme decide how it continues, formatting the result and writing the count back. The
 * read and the write are separate statements, so both must sit in the caller's one transaction, or
 * two postings could take the same number.
 */
#include "hub/series.hpp"

#include <limits>
#include <optional>
#include <tuple>

#include "hub/query.hpp"

namespace hub {

HubResult<std::string> next_document_number(Store& store, const trade_docs::NumberingScheme& scheme,
                                            trade_docs::DocKind kind, std::string_view site, std::int32_t year) {
  // Rows are keyed by the kind that owns the prefix, while the text below is formatted with the
  // requested kind.
  const trade_docs::DocKind series_kind = scheme.prefix_kind(kind);
  const std::string_view series_text = trade_docs::kind_text(series_kind);

  auto latest = absent(query_row<col::Int32, col::Integer>(
      store.connection(), "SELECT year, last FROM series WHERE kind = ?1 AND site = ?2 ORDER BY year DESC LIMIT 1",
      {series_text, site}));
  if (!latest) return tl::unexpected(std::move(latest.error()));

  trade_docs::Series series = trade_docs::Series::new_series(series_kind, std::string(site), year);
  if (*latest) {
    const auto [row_year, row_last] = **latest;
    // A negative count would turn into a huge unsigned value in the cast below.
    if (row_last < 0) return tl::unexpected(HubError(HubErrorKind::Corrupt));
    series =
        trade_docs::Series::with_last(series_kind, std::string(site), row_year, static_cast<std::uint64_t>(row_last));
  }

  auto next = trade_docs::next_number(scheme, series, year);
  if (!next) {
    switch (next.error()) {
      case trade_docs::SeriesError::YearBackwards: return tl::unexpected(HubError(HubErrorKind::YearBackwards));
      case trade_docs::SeriesError::Conflict: return tl::unexpected(HubError::conflict());
      case trade_docs::SeriesError::Exhausted: return tl::unexpected(HubError(HubErrorKind::Exhausted));
    }
    return tl::unexpected(HubError(HubErrorKind::Exhausted));
  }
  // Adding 1 to the largest value would wrap to 0.
  if (next->last == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(HubError(HubErrorKind::Exhausted));
  }
  const std::uint64_t number = next->last + 1;

  auto text = scheme.format(kind, site, year, number);
  if (!text) return tl::unexpected(HubError::number(NumberError{trade_docs::code(text.error())}));
  // SQLite integers are signed 64-bit, so a larger number could not be stored.
  if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return tl::unexpected(HubError(HubErrorKind::Exhausted));
  }

  // The row is keyed by the requested year, not the one read: if 2024 stands at 41 and counting
  // runs on, a 2025 posting inserts 2025 with 42 and leaves 2024 at 41.
  auto stmt = store.connection().prepare_kept(
      "INSERT INTO series (kind, site, year, last) VALUES (?1, ?2, ?3, ?4)\n"
      "ON CONFLICT (kind, site, year) DO UPDATE SET last = excluded.last");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  SqlResult<void> done = stmt->bind(1, series_text);
  if (done) done = stmt->bind(2, site);
  if (done) done = stmt->bind(3, static_cast<std::int64_t>(year));
  if (done) done = stmt->bind(4, static_cast<std::int64_t>(number));
  if (done) done = stmt->run();
  if (!done) return tl::unexpected(map_sql_error(done.error()));
  return std::move(*text);
}

}  // namespace hub
