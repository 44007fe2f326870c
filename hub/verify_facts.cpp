// The facts compared with their journal lines, in ranges of each kind's
// ids; the fact lines no kind names; the movements no document took.
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/journal.hpp"
#include "hub/verify_detail.hpp"

namespace hub::journal::detail {

namespace {

// The journal's fact lines in a range of fact texts, in fact then seq order,
// each read as the chain's walk would and its hash checked.
class FactLines {
 public:
  FactLines(Connection& conn, std::string_view lower, std::optional<std::string_view> upper, LowestBreak& lowest)
      : hashes_(lowest) {
    auto stmt = conn.prepare_kept(std::string(kLinesSql).append("WHERE fact >= ?1 AND fact < ?2 ORDER BY fact, seq"));
    static constexpr std::uint8_t kNoByte = 0;
    SqlResult<void> bound = stmt ? stmt->bind(1, lower) : tl::unexpected(stmt.error());
    if (bound) bound = upper ? stmt->bind(2, *upper) : stmt->bind_bytes(2, std::span(&kNoByte, 0));
    if (!bound) {
      failure = LineFailure{0, map_sql_error(bound.error())};
      return;
    }
    stmt_.emplace(std::move(*stmt));
    next();
  }

  // A current line.
  bool at() const { return at_; }
  const LineView& line() const { return line_; }

  // Moves to the next line; none at the end, or at a failure, kept below.
  void next() {
    at_ = false;
    if (failure || !stmt_ || ended_) return;
    auto more = stmt_->step();
    if (!more) {
      failure = LineFailure{0, map_sql_error(more.error())};
      return;
    }
    if (!*more) {
      ended_ = true;
      return;
    }
    if (!read_line(*stmt_, line_, true)) {
      failure = refused_line(*stmt_);
      return;
    }
    hashes_.add(line_.seq, line_.prev, line_.key, line_.payload, line_.hash);
    at_ = true;
  }

  // The lowest seq of a line read whose hash does not hold, once all are read.
  std::optional<std::int64_t> broken() { return hashes_.finish(); }
  std::optional<LineFailure> failure;  // seq 0 for a failure of the read itself

 private:
  HashBatch hashes_;
  std::optional<Statement> stmt_;
  LineView line_;
  bool at_ = false;
  bool ended_ = false;
};

}  // namespace

RangeBounds bounds_of(const KindFacts& facts, const FactRange& range) {
  RangeBounds out;
  out.prefix = std::string(facts.kind) + ":";
  const std::size_t n = facts.sorted.size();
  out.ids = std::span<const std::string_view>(facts.sorted.data() + range.first, range.last - range.first);
  if (range.last < n) out.upper_id = facts.sorted[range.last];
  out.lower = range.first == 0 ? out.prefix : out.prefix + std::string(facts.sorted[range.first]);
  out.upper = range.last == n ? std::string(facts.kind) + ";" : out.prefix + std::string(facts.sorted[range.last]);
  return out;
}

HubResult<void> read_payloads(Connection& conn, const KindFacts& facts, const FactRange& range,
                              const RangeBounds& bounds, std::vector<std::string>* sources,
                              const std::function<void(std::size_t, std::optional<std::string_view>)>& visit) {
  if (sources == nullptr) return each_payload(conn, facts.kind, bounds.ids, std::nullopt, bounds.upper_id, visit);
  const auto unmatched = [sources](std::string_view label, std::string_view source) {
    if (label == "move" && (sources->empty() || sources->back() != source)) sources->emplace_back(source);
  };
  const std::optional<std::string_view> rows_from =
      range.first == 0 ? std::optional<std::string_view>("") : std::nullopt;
  return each_payload(conn, facts.kind, bounds.ids, rows_from, bounds.upper_id, visit, unmatched);
}

void compare_range(Connection& conn, const KindFacts& facts, FactRange& range, LowestBreak& lowest,
                   std::vector<std::string>* loose_sources) {
  const RangeBounds bounds = bounds_of(facts, range);
  FactLines lines(conn, bounds.lower, bounds.upper, lowest);
  const auto id_of = [&] { return lines.line().fact.substr(bounds.prefix.size()); };
  // The lines of fact texts before `until` (none: all left), which no id names.
  const auto pass_gone = [&](std::optional<std::string_view> until) {
    while (lines.at() && (!until || id_of() < *until)) {
      const std::string fact(lines.line().fact);
      range.gone.push_back(fact);
      do lines.next();
      while (lines.at() && lines.line().fact == fact);
    }
  };

  const std::span<const std::string_view> ids = bounds.ids;
  const auto visit = [&](std::size_t i, std::optional<std::string_view> payload) {
    const std::string_view id = ids[i];
    pass_gone(id);
    bool journalled = false;
    bool same = false;
    // Every version is read, for its hash; the last is the latest.
    for (; lines.at() && id_of() == id; lines.next()) {
      journalled = true;
      same = payload && lines.line().payload == *payload;
    }
    if (payload && !same) range.differing.emplace_back(range.first + i, journalled ? Outcome::altered : Outcome::missing);
  };
  auto walked = read_payloads(conn, facts, range, bounds, loose_sources, visit);
  if (!walked) range.failure = walked.error();
  // The rest of the lines, for their hashes and reads even after a failure.
  pass_gone(std::nullopt);
  range.broken = lines.broken();
  range.line_failure = std::move(lines.failure);
}

void pass_strays(Connection& conn, Strays& out, LowestBreak& lowest) {
  std::vector<std::string_view> kinds(std::begin(kFactKinds), std::end(kFactKinds));
  std::sort(kinds.begin(), kinds.end());
  std::string lower;  // '' is the first text
  for (std::size_t k = 0; k <= kinds.size(); ++k) {
    const std::string upper = k < kinds.size() ? std::string(kinds[k]) + ":" : std::string();
    FactLines lines(conn, lower, k < kinds.size() ? std::optional<std::string_view>(upper) : std::nullopt, lowest);
    while (lines.at()) {
      const std::string fact(lines.line().fact);
      out.gone.push_back(fact);
      do lines.next();
      while (lines.at() && lines.line().fact == fact);
    }
    if (const auto broken = lines.broken(); broken && (!out.broken || *broken < *out.broken)) out.broken = broken;
    if (lines.failure) {
      keep_lowest(out.line_failure, std::move(*lines.failure));
      return;
    }
    if (k < kinds.size()) lower = std::string(kinds[k]) + ";";
  }
}

HubResult<IdList> loose_movement_ids(Connection& conn, const LooseMovements& loose) {
  struct Row {
    std::int64_t rowid;
    SqlResult<std::string> id;
  };
  std::vector<Row> rows;
  const auto take = [&](Statement& stmt) -> SqlResult<void> {
    for (;;) {
      auto more = stmt.step();
      if (!more) return tl::unexpected(std::move(more.error()));
      if (!*more) return {};
      rows.push_back({stmt.column_int64(1), col::Text::read(stmt, 0)});
    }
  };
  auto by_source = conn.prepare_kept("SELECT id, rowid FROM stock_movements WHERE source = ?1");
  if (!by_source) return tl::unexpected(map_sql_error(by_source.error()));
  for (const std::vector<std::string>& sources : loose.sources) {
    for (const std::string& source : sources) {
      by_source->reset();
      SqlResult<void> done = by_source->bind(1, source);
      if (done) done = take(*by_source);
      if (!done) return tl::unexpected(map_sql_error(done.error()));
    }
  }
  auto blobs = conn.prepare_kept("SELECT id, rowid FROM stock_movements WHERE source >= x''");
  if (!blobs) return tl::unexpected(map_sql_error(blobs.error()));
  if (auto done = take(*blobs); !done) return tl::unexpected(map_sql_error(done.error()));
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
  IdList ids;
  for (Row& row : rows) {
    if (!row.id) return tl::unexpected(map_sql_error(row.id.error()));
    ids.add(*row.id);
  }
  return ids;
}

}  // namespace hub::journal::detail
