// The chain's walk over a part of consecutive seqs: each line linked to the
// one before it and its hash checked, alone or with a range of the
// documents compared in step.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/verify_detail.hpp"

namespace hub::journal::detail {

namespace {

// A part's lines in seq order, each read as the typed read takes it (a fact
// line's payload only when asked for), its link to the line before checked
// and a sent line's hash queued; the part's counts and first break kept.
class ChainWalk {
 public:
  ChainWalk(Connection& conn, ChainPart& part, LowestBreak& lowest) : part_(part), next_seq_(part.from), hashes_(lowest) {
    auto stmt = conn.prepare_kept(std::string(kLinesSql).append("WHERE seq >= ?1 AND seq <= ?2 ORDER BY seq"));
    SqlResult<void> bound = stmt ? stmt->bind(1, part.from) : tl::unexpected(stmt.error());
    if (bound) bound = stmt->bind(2, part.last);
    if (!bound) {
      part.failure = LineFailure{part.from, map_sql_error(bound.error())};
      return;
    }
    stmt_.emplace(std::move(*stmt));
  }

  // A current line.
  bool at() const { return at_; }
  const LineView& line() const { return line_; }

  // Moves to the next line; false at the end or at a failure (kept in the part).
  bool next() {
    at_ = false;
    // Past the end, as SQLite would start the statement again.
    if (!stmt_ || part_.failure || ended_) return false;
    auto more = stmt_->step();
    if (!more) {
      part_.failure = LineFailure{next_seq_, map_sql_error(more.error())};
      return false;
    }
    if (!*more) {
      ended_ = true;
      return false;
    }
    if (!read_line(*stmt_, line_, false)) {
      part_.failure = refused_line(*stmt_);
      return false;
    }
    next_seq_ = line_.seq == kNoSeq ? kNoSeq : line_.seq + 1;
    ++part_.lines;
    if (part_.lines == 1) {
      part_.first_seq = line_.seq;
      part_.first_prev.assign(line_.prev);
    } else if (!part_.broken && line_.prev != previous_) {
      part_.broken = line_.seq;
      hashes_.found_link(line_.seq);
    }
    if (!line_.has_fact && !part_.broken) hashes_.add(line_.seq, line_.prev, line_.key, line_.payload, line_.hash);
    previous_.assign(line_.hash);
    at_ = true;
    return true;
  }

  // The current fact line's payload, read now, as the typed read takes it;
  // none, with the failure kept, for one it refuses.
  std::optional<std::string_view> fact_payload() {
    sqlite3_value* value = sqlite3_column_value(stmt_->handle(), 3);
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const std::string_view payload =
          bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
      if (kernel::unicode::is_valid_utf8(payload)) return payload;
    }
    part_.failure = refused_line(*stmt_);
    at_ = false;
    return std::nullopt;
  }

  // Once every line is read: the part's last hash and its first break.
  void finish() {
    part_.last_hash = std::move(previous_);
    if (const auto hash = hashes_.finish(); hash && (!part_.broken || *hash < *part_.broken)) part_.broken = hash;
  }

 private:
  ChainPart& part_;
  std::optional<Statement> stmt_;
  LineView line_;
  std::string previous_;
  std::int64_t next_seq_;
  HashBatch hashes_;
  bool at_ = false;
  bool ended_ = false;
};

}  // namespace

void walk_part(Connection& conn, ChainPart& part, LowestBreak& lowest) {
  ChainWalk walk(conn, part, lowest);
  while (walk.next()) {
  }
  walk.finish();
}

bool compare_in_step(Connection& conn, const KindFacts& facts, FactRange& range, ChainPart& part, LowestBreak& lowest,
                     std::vector<std::string>* loose_sources) {
  const RangeBounds bounds = bounds_of(facts, range);
  const std::string& prefix = bounds.prefix;
  ChainPart walked_part;
  walked_part.from = part.from;
  walked_part.last = part.last;
  FactRange compared;
  compared.first = range.first;
  compared.last = range.last;
  std::vector<std::string> sources;
  ChainWalk walk(conn, walked_part, lowest);
  HashBatch fact_hashes(lowest);
  bool in_order = true;
  std::string last_fact;  // of the last line of the kind read
  // Moves to the next line of a fact of the kind: false at the end or when
  // its fact text is out of order or of another range.
  const auto to_fact = [&] {
    for (; walk.at(); walk.next()) {
      const LineView& line = walk.line();
      if (!line.has_fact || line.fact.substr(0, prefix.size()) != prefix) continue;
      if (line.fact < bounds.lower || line.fact >= bounds.upper || line.fact <= last_fact) in_order = false;
      return in_order;
    }
    return false;
  };
  // Reads the current fact line's payload and queues its hash.
  const auto take = [&]() -> std::optional<std::string_view> {
    const LineView& line = walk.line();
    auto payload = walk.fact_payload();
    if (payload) fact_hashes.add(line.seq, line.prev, line.key, *payload, line.hash);
    last_fact.assign(line.fact);
    return payload;
  };

  const std::span<const std::string_view> ids = bounds.ids;
  walk.next();
  const auto visit = [&](std::size_t i, std::optional<std::string_view> payload) {
    const std::string_view id = ids[i];
    bool journalled = false;
    bool same = false;
    while (in_order && to_fact()) {
      const std::string_view fact_id = walk.line().fact.substr(prefix.size());
      if (fact_id > id) break;
      const std::string fact(walk.line().fact);
      auto line_payload = take();
      if (!line_payload) break;
      if (fact_id < id) {
        compared.gone.push_back(fact);
      } else {
        journalled = true;
        same = payload && *line_payload == *payload;
      }
      walk.next();
      if (journalled) break;
    }
    if (payload && !same) compared.differing.emplace_back(range.first + i, journalled ? Outcome::altered : Outcome::missing);
  };
  auto read = read_payloads(conn, facts, range, bounds, loose_sources != nullptr ? &sources : nullptr, visit);
  if (!read) compared.failure = read.error();
  // The lines after the last id's: gone facts of the range, then the rest.
  while (in_order && to_fact()) {
    const std::string fact(walk.line().fact);
    if (!take()) break;
    compared.gone.push_back(fact);
    walk.next();
  }
  while (in_order && walk.next()) {
  }
  walk.finish();
  compared.broken = fact_hashes.finish();
  if (!in_order) return false;
  part = std::move(walked_part);
  range = std::move(compared);
  if (loose_sources != nullptr) *loose_sources = std::move(sources);
  return true;
}

}  // namespace hub::journal::detail
