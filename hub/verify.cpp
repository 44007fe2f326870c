#include "hub/verify.hpp"

#include <sqlite3.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/kernel/hex.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/digest.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"
#include "hub/sha256_lanes.hpp"

namespace hub::journal {

namespace {

// How the work is cut: the chain into parts by seq, each kind's facts into
// ranges of ids. Fixed, so that neither the answer nor what a test exercises
// depends on the machine.
constexpr std::int64_t kLinesPerPart = 16384;
constexpr std::size_t kFactsPerRange = 4096;
constexpr std::uint64_t kMostParts = 4096;
// Connections that read beside the caller's, at most.
constexpr unsigned kMostHelpers = 5;

constexpr std::int64_t kNoSeq = std::numeric_limits<std::int64_t>::max();

// The lowest seq known to break the chain, shared by the tasks: a line after
// it need not be hashed, as it cannot be the first broken one.
class LowestBreak {
 public:
  std::int64_t get() const { return seq_.load(std::memory_order_relaxed); }
  void offer(std::int64_t seq) {
    std::int64_t known = seq_.load(std::memory_order_relaxed);
    while (seq < known && !seq_.compare_exchange_weak(known, seq, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<std::int64_t> seq_{kNoSeq};
};

// `hash` is the lower-case hex of `digest`, compared without building the text.
bool hex_of(const Sha256Digest& digest, std::string_view hash) {
  if (hash.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    if (hash[2 * i] != kernel::hex::digit(digest[i] >> 4) || hash[2 * i + 1] != kernel::hex::digit(digest[i])) {
      return false;
    }
  }
  return true;
}

// Lines whose hashes are checked many at once (see sha256_many): each line's
// texts are copied when added, as SQLite's are gone at the next step.
class HashBatch {
 public:
  explicit HashBatch(LowestBreak& lowest) : lowest_(lowest) {}

  // A line to check: SHA-256 of prev, "\n", key, "\n", payload against
  // `hash`. Not even copied when a lower broken line is known.
  void add(std::int64_t seq, std::string_view prev, std::string_view key, std::string_view payload,
           std::string_view hash) {
    if (seq >= lowest_.get()) return;
    if (hash.size() != 64) {
      found(seq);
      return;
    }
    if (lines_.empty()) bytes_.clear();
    lines_.push_back({seq, bytes_.size(), prev.size(), key.size(), payload.size()});
    bytes_.append(prev).append(key).append(payload).append(hash);
    if (lines_.size() == kLines || bytes_.size() >= kBytes) check();
  }

  // A line known broken by its link: lines after it need no hash.
  void found_link(std::int64_t seq) { lowest_.offer(seq); }

  // The lowest seq added whose hash does not hold, once all are checked.
  std::optional<std::int64_t> finish() {
    check();
    return broken_;
  }

 private:
  static constexpr std::size_t kLines = 64;
  static constexpr std::size_t kBytes = std::size_t{1} << 18;

  struct Line {
    std::int64_t seq;
    std::size_t at, prev, key, payload;  // where its texts start in bytes_, their sizes
  };

  void found(std::int64_t seq) {
    if (!broken_ || seq < *broken_) broken_ = seq;
    lowest_.offer(seq);
  }

  void check() {
    if (lines_.empty()) return;
    messages_.resize(lines_.size());
    digests_.resize(lines_.size());
    const std::string_view bytes = bytes_;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      messages_[i].parts = {bytes.substr(l.at, l.prev), "\n", bytes.substr(l.at + l.prev, l.key), "\n",
                            bytes.substr(l.at + l.prev + l.key, l.payload)};
    }
    sha256_many(messages_, digests_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      if (!hex_of(digests_[i], bytes.substr(l.at + l.prev + l.key + l.payload, 64))) found(l.seq);
    }
    lines_.clear();
  }

  LowestBreak& lowest_;
  std::string bytes_;
  std::vector<Line> lines_;
  std::vector<Sha256Parts> messages_;
  std::vector<Sha256Digest> digests_;
  std::optional<std::int64_t> broken_;
};

constexpr const char* kLinesSql = "SELECT seq, key, fact, payload, prev, hash FROM journal ";

// One journal line, its texts read in place from the current row.
struct LineView {
  std::int64_t seq = 0;
  std::string_view key, payload, prev, hash;
  std::string_view fact;  // empty for a sent line (NULL)
  bool has_fact = false;
};

// The columns of a line of kLinesSql as the typed read takes them (seq
// integer, key text, fact text or NULL, payload, prev and hash texts, all
// UTF-8); false for any other row. A fact line's payload is read only with
// `fact_payload`. Each column's value is taken once, then read as its type.
bool read_line(const Statement& row, LineView& line, bool fact_payload) {
  sqlite3_stmt* stmt = row.handle();
  const auto text = [&](sqlite3_value* value, std::string_view& out) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    out = bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
    return kernel::unicode::is_valid_utf8(out);
  };
  if (row.column_count() < 6) return false;
  sqlite3_value* seq = sqlite3_column_value(stmt, 0);
  if (sqlite3_value_type(seq) != SQLITE_INTEGER) return false;
  line.seq = sqlite3_value_int64(seq);
  sqlite3_value* fact = sqlite3_column_value(stmt, 2);
  line.has_fact = sqlite3_value_type(fact) != SQLITE_NULL;
  line.fact = {};
  line.payload = {};
  if (line.has_fact && !text(fact, line.fact)) return false;
  if ((!line.has_fact || fact_payload) && !text(sqlite3_column_value(stmt, 3), line.payload)) return false;
  return text(sqlite3_column_value(stmt, 1), line.key) && text(sqlite3_column_value(stmt, 4), line.prev) &&
         text(sqlite3_column_value(stmt, 5), line.hash);
}

// A failure of the journal's read, with the seq where the walk in seq order
// meets it: the verification answers the lowest.
struct LineFailure {
  std::int64_t seq;
  HubError error;
};

// The failure a row read_line refused gives, worded as the typed read of all
// its columns words it.
LineFailure refused_line(const Statement& row) {
  const std::int64_t seq = sqlite3_column_int64(row.handle(), 0);
  auto read = read_columns<col::Integer, col::Text, col::OptText, col::Text, col::Text, col::Text>(row);
  return {seq, map_sql_error(read ? column_type_failure(row, 0) : read.error())};
}

void keep_lowest(std::optional<LineFailure>& kept, LineFailure found) {
  if (!kept || found.seq < kept->seq) kept = std::move(found);
}

// ---- the chain, in parts of consecutive seqs

// One part of the chain: whether each line links to the one before it, and
// the hashes of its sent lines (the fact lines are hashed where the facts are
// compared, since they are read there anyway).
struct ChainPart {
  std::int64_t from = 0, last = 0;  // its seqs, from..last
  std::uint64_t lines = 0;
  std::int64_t first_seq = 0;
  std::string first_prev, last_hash;  // of its first and its last line
  std::optional<std::int64_t> broken;  // first line found broken, its first line's link left to the caller
  std::optional<LineFailure> failure;
};

// A part's lines in seq order, each read as the typed read takes it (a fact
// line's payload only when asked for), its link to the line before checked
// and a sent line's hash queued; the part's counts and first break kept.
class ChainWalk {
 public:
  ChainWalk(Connection& conn, ChainPart& part, LowestBreak& lowest) : part_(part), next_seq_(part.from), hashes_(lowest) {
    auto stmt = conn.prepare_kept(std::string(kLinesSql) + "WHERE seq >= ?1 AND seq <= ?2 ORDER BY seq");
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

void walk_part(Connection& conn, ChainPart& part, LowestBreak& lowest) {
  ChainWalk walk(conn, part, lowest);
  while (walk.next()) {
  }
  walk.finish();
}

// ---- the facts, in ranges of each kind's ids

// The journal's fact lines in a range of fact texts, in fact then seq order,
// each read as the chain's walk would and its hash checked.
class FactLines {
 public:
  FactLines(Connection& conn, std::string_view lower, std::optional<std::string_view> upper, LowestBreak& lowest)
      : hashes_(lowest) {
    auto stmt = conn.prepare_kept(std::string(kLinesSql) + "WHERE fact >= ?1 AND fact < ?2 ORDER BY fact, seq");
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

enum class Outcome : std::uint8_t { altered, missing };

// One range of a kind's facts, compared with their latest lines.
struct FactRange {
  std::size_t first = 0, last = 0;  // of the kind's sorted ids, [first, last)
  std::vector<std::pair<std::size_t, Outcome>> differing;  // by sorted index
  std::vector<std::string> gone;                            // journalled fact texts no id of the kind names
  std::optional<std::int64_t> broken;
  std::optional<LineFailure> line_failure;
  std::optional<HubError> failure;  // the facts' rows unreadable
};

// A kind's ids, back to back, in the order their list gives them.
struct IdList {
  std::string bytes;
  std::vector<std::size_t> ends;  // of each id in `bytes`

  void add(std::string_view id) {
    bytes.append(id);
    ends.push_back(bytes.size());
  }
  std::vector<std::string_view> views() const {
    std::vector<std::string_view> out;
    out.reserve(ends.size());
    std::size_t at = 0;
    for (std::size_t end : ends) {
      out.push_back(std::string_view(bytes).substr(at, end - at));
      at = end;
    }
    return out;
  }
};

struct KindFacts {
  std::string_view kind;
  IdList list;
  std::vector<std::string_view> ids;      // as its id list gives them
  std::vector<std::string_view> sorted;   // the same, ascending
  std::optional<HubError> failure;        // the id list unreadable, or an id twice
  std::deque<FactRange> ranges;           // stable places for the tasks
};

// What a range of a kind's facts reads: its ids, the section rows keyed from
// its first id up to the next range's (none: to the end of the texts), and
// the fact texts of its lines, from the kind's first one for the first range
// up to the next range's first id (or the end of the kind's texts).
struct RangeBounds {
  std::string prefix;  // the kind and ":"
  std::span<const std::string_view> ids;
  std::optional<std::string_view> upper_id;
  std::string lower, upper;  // of the lines' fact texts
};

// The movements that belong to no document, the "movement" facts, found
// while the documents' own movements are read: the sources of the movement
// rows that no document took, each range's sorted, then listed once every
// range of the documents has run.
struct LooseMovements {
  std::vector<std::vector<std::string>> sources;  // by range of the documents
  std::atomic<std::size_t> ranges_left{0};
};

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

// Reads the range's payloads into `visit`. With `sources`, also the sources
// of the movement rows no document takes, from the first text on in the
// first range, so that every text source is seen once.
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

// Reads the range's facts and, beside them, the journal's lines of their
// fact texts: a fact whose payload is not its latest line's is altered, one
// without a line missing; a fact text no id names is gone.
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

// The range's facts compared with their lines read in seq order over a part
// of the chain that holds all the lines of their fact texts and no other
// line of their kind's, for books whose facts were journalled in the order
// of their ids, once each: the lines are then read once, not a second time
// through the index. False, with nothing kept but breaks found, when they
// do not come in that order; the caller then reads them the other way.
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

// The fact lines whose texts fall in no kind's range: gone, all of them.
struct Strays {
  std::vector<std::string> gone;
  std::optional<std::int64_t> broken;
  std::optional<LineFailure> line_failure;
};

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

// ---- the connections and the tasks

// The lowest and highest seq: read first in each transaction, it also opens
// the transaction's state of the file.
using SeqBounds = std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>>;
HubResult<SeqBounds> seq_bounds(Connection& conn) {
  // Each its own query: SQLite takes a lone min() or max() from the end of
  // the table, both together from a scan of it.
  return required(query_row<col::OptInteger, col::OptInteger>(
      conn, "SELECT (SELECT min(seq) FROM journal), (SELECT max(seq) FROM journal)", {}));
}

// Connections of its own on the books file beside the caller's, each inside a
// read transaction on the caller's state of the file.
struct Helpers {
  std::vector<Connection> connections;
  std::vector<ReadTransaction> reads;  // after the connections: dropped first
};

// The processors this process may run on: a program pinned to some of the
// machine's (by taskset, a container's share) has no more to share the work
// among, and threads beyond them only take turns on the same ones.
unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

// One fewer than the processors, and no more than the journal has parts (a
// helper costs a connection and its schema), as the highest seq tells before
// any transaction.
unsigned helpers_wanted(Connection& conn) {
  const unsigned cores = usable_processors();
  const unsigned by_cores = cores == 0 ? 1 : std::min(cores - 1, kMostHelpers);
  auto top = required(query_row<col::OptInteger>(conn, "SELECT max(seq) FROM journal", {}));
  if (!top || !*top) return 0;
  return static_cast<unsigned>(std::clamp<std::int64_t>(**top / kLinesPerPart, 0, by_cores));
}

// Begins the caller's read transaction and, where the file allows, those of
// up to `wanted` helpers on the same state: while they begin, one more
// connection holds the write lock, so that nothing is committed between them.
// Without that lock (a writer holding it past a short wait, books in memory,
// a file that will not open again) the caller reads alone.
HubResult<SeqBounds> begin_reads(Connection& conn, std::optional<ReadTransaction>& own, Helpers& helpers, unsigned wanted,
                                 const std::function<void()>& between) {
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  std::optional<Connection> lock;
  if (wanted > 0 && file != nullptr && *file != '\0') {
    for (unsigned i = 0; i < wanted; ++i) {
      auto opened = Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
      if (!opened) break;
      sqlite3_busy_timeout(opened->handle(), kBusyTimeoutMs);
      helpers.connections.push_back(std::move(*opened));
    }
    if (!helpers.connections.empty()) {
      auto opened = Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      if (opened) {
        sqlite3_busy_timeout(opened->handle(), 1000);
        if (opened->execute_batch("BEGIN IMMEDIATE")) lock.emplace(std::move(*opened));
      }
    }
    if (!lock) helpers.connections.clear();
  }

  auto begun = ReadTransaction::begin(conn);
  if (!begun) return tl::unexpected(begun.error());
  own.emplace(std::move(*begun));
  auto bounds = seq_bounds(conn);
  if (!bounds) return bounds;
  if (lock && between) between();
  for (std::size_t i = 0; i < helpers.connections.size(); ++i) {
    bool same = false;
    {
      auto read = ReadTransaction::begin(helpers.connections[i]);
      auto theirs = read.and_then([&](const ReadTransaction&) { return seq_bounds(helpers.connections[i]); });
      same = theirs && *theirs == *bounds;
      if (same) helpers.reads.push_back(std::move(*read));
    }
    if (!same) {
      // Cannot happen under the lock; the caller then reads with fewer.
      helpers.connections.resize(i);
      break;
    }
  }
  if (lock) (void)lock->execute_batch("ROLLBACK");
  return bounds;
}

// Tasks run by the caller and the helpers' threads, each on the connection
// of the thread that takes it; a task may add tasks.
class Tasks {
 public:
  using Task = std::function<void(Connection&)>;

  void add(Task task) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(task));
    }
    changed_.notify_one();
  }

  // Runs tasks on `conn` until every task added has run.
  void work(Connection& conn) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !waiting_.empty() || running_ == 0; });
      if (waiting_.empty()) break;
      Task task = std::move(waiting_.front());
      waiting_.pop_front();
      ++running_;
      lock.unlock();
      task(conn);
      task = nullptr;
      lock.lock();
      --running_;
      changed_.notify_all();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;  // a task added, or one has run
  std::deque<Task> waiting_;
  std::size_t running_ = 0;
};

// The helpers' threads of one check, started for it and joined before it
// answers. The program keeps one allocator arena for all its threads
// (desktop::setup), so a thread that ends leaves no memory of its own behind,
// and a few threads started per check cost nothing beside its reading.
class HelperThreads {
 public:
  HelperThreads() = default;
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  ~HelperThreads() { join(); }

  // Runs `job` on a thread of its own; false when no thread can be had (the
  // job is not run).
  bool start(std::function<void()> job) {
    try {
      threads_.emplace_back(std::move(job));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// The "movement" facts' ids from the sources no document took, as their id
// list gives them: the movements of those sources and those with a blob
// source (every document id was read as a text), in rowid order, each id read
// as a text; the first that is not fails it.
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

// What the list tasks share.
struct Listing {
  Tasks& tasks;
  LowestBreak& lowest;
  std::deque<ChainPart>& parts;  // cut once the documents are listed
  std::optional<std::int64_t> low, high;  // the journal's seqs
  LooseMovements loose;
  KindFacts* movements = nullptr;  // listed after the documents
  // The seqs of each document range's lines, each found by a task of its own.
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> spans;
  std::atomic<std::size_t> spans_left{0};
};

// Parts of at most kLinesPerPart seqs from `from` to `last`, each a task; a
// few at most for seqs far apart.
void cut_seqs(std::int64_t from, std::int64_t last, Listing& listing) {
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(from);
  const std::uint64_t count = std::min<std::uint64_t>(span / kLinesPerPart + 1, kMostParts);
  const std::uint64_t width = span / count + 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    ChainPart& part = listing.parts.emplace_back();
    part.from = static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + i * width);
    part.last = i + 1 == count ? last : static_cast<std::int64_t>(static_cast<std::uint64_t>(part.from) + width - 1);
    listing.tasks.add([&part, &listing](Connection& c) { walk_part(c, part, listing.lowest); });
  }
}

// The seqs of a range's lines, from the index; none for a range without
// lines, or when the index cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> span_of(Connection& conn, const KindFacts& facts,
                                                             const FactRange& range) {
  const RangeBounds bounds = bounds_of(facts, range);
  auto span = required(query_row<col::OptInteger, col::OptInteger>(
      conn, "SELECT min(seq), max(seq) FROM journal WHERE fact >= ?1 AND fact < ?2", {bounds.lower, bounds.upper}));
  if (!span) return std::nullopt;
  const auto& [first, last] = *span;
  if (!first || !last) return std::nullopt;
  return std::pair(*first, *last);
}

void list_kind(Connection& conn, KindFacts& facts, Listing& listing);
void cut_kind(KindFacts& facts, HubResult<IdList> listed, Listing& listing);

// The document ranges' tasks, which gather the loose movements' sources (the
// last of them to run lists the movements), and the chain's parts: a range
// whose lines lie in seqs no other range's do takes those seqs as its own
// part, read with its facts in one pass; the seqs left are cut into parts.
void plan_parts(KindFacts& documents, bool gathers, Listing& listing) {
  const auto done = [&listing, gathers](Connection& c, std::size_t) {
    if (!gathers || --listing.loose.ranges_left > 0) return;
    cut_kind(*listing.movements, loose_movement_ids(c, listing.loose), listing);
  };
  const auto& spans = listing.spans;
  // Spans by their first seq; one that meets no other is the range's own.
  std::vector<std::size_t> order;
  for (std::size_t r = 0; r < spans.size(); ++r) {
    if (spans[r]) order.push_back(r);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return spans[a]->first < spans[b]->first; });
  std::vector<bool> own(documents.ranges.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto& [first, last] = *spans[order[k]];
    const bool after_previous = k == 0 || spans[order[k - 1]]->second < first;
    const bool before_next = k + 1 == order.size() || last < spans[order[k + 1]]->first;
    own[order[k]] = after_previous && before_next;
  }
  std::int64_t next = listing.low.value_or(0);  // the first seq no part holds yet
  for (std::size_t k = 0; k <= order.size(); ++k) {
    if (k < order.size() && !own[order[k]]) continue;
    const std::int64_t until = k < order.size() ? spans[order[k]]->first : kNoSeq;
    if (listing.low && next < until && next <= *listing.high) cut_seqs(next, std::min(until - 1, *listing.high), listing);
    if (k == order.size()) break;
    const std::size_t r = order[k];
    ChainPart& part = listing.parts.emplace_back();
    part.from = spans[r]->first;
    part.last = spans[r]->second;
    FactRange& range = documents.ranges[r];
    std::vector<std::string>* sources = &listing.loose.sources[r];
    listing.tasks.add([&documents, &range, &part, sources, r, done, &listing](Connection& c) {
      if (!compare_in_step(c, documents, range, part, listing.lowest, sources)) {
        walk_part(c, part, listing.lowest);
        compare_range(c, documents, range, listing.lowest, sources);
      }
      done(c, r);
    });
    if (part.last == kNoSeq) break;  // the last seq there can be
    next = part.last + 1;
  }
  for (std::size_t r = 0; r < documents.ranges.size(); ++r) {
    if (own[r]) continue;
    FactRange& range = documents.ranges[r];
    std::vector<std::string>* sources = gathers ? &listing.loose.sources[r] : nullptr;
    listing.tasks.add([&documents, &range, sources, r, done, &listing](Connection& c) {
      compare_range(c, documents, range, listing.lowest, sources);
      done(c, r);
    });
  }
}

// The document ranges' spans, a task each, then the parts.
void plan_chain(KindFacts& documents, bool gathers, Listing& listing) {
  if (!gathers || !listing.low) {
    plan_parts(documents, gathers, listing);
    return;
  }
  listing.spans.assign(documents.ranges.size(), std::nullopt);
  listing.spans_left = documents.ranges.size();
  for (std::size_t r = 0; r < documents.ranges.size(); ++r) {
    listing.tasks.add([&documents, &listing, gathers, r](Connection& c) {
      listing.spans[r] = span_of(c, documents, documents.ranges[r]);
      if (--listing.spans_left == 0) plan_parts(documents, gathers, listing);
    });
  }
}

// Takes the kind's id list and cuts it into ranges, each a task of its own.
// The documents' ranges gather the loose movements' sources, and the last of
// them to run lists the movements; without documents they are listed at once.
void cut_kind(KindFacts& facts, HubResult<IdList> listed, Listing& listing) {
  if (listed) {
    facts.list = std::move(*listed);
    facts.ids = facts.list.views();
    facts.sorted = facts.ids;
    // Time-ordered ids mostly come sorted already.
    if (!std::is_sorted(facts.sorted.begin(), facts.sorted.end())) std::sort(facts.sorted.begin(), facts.sorted.end());
    if (std::adjacent_find(facts.sorted.begin(), facts.sorted.end()) != facts.sorted.end()) {
      facts.failure = HubError(HubErrorKind::Corrupt);
    }
  } else {
    facts.failure = listed.error();
  }
  // Without its facts, the kind's lines are still read, as a failure among
  // them comes first.
  if (facts.failure) facts.sorted.clear();
  // One range at least: the kind's gone facts are found with its ids.
  const std::size_t n = facts.sorted.size();
  for (std::size_t first = 0; first == 0 || first < n; first += kFactsPerRange) {
    FactRange& range = facts.ranges.emplace_back();
    range.first = first;
    range.last = std::min(n, first + kFactsPerRange);
  }
  const bool gathers = facts.kind == "document" && n > 0 && listing.movements != nullptr;
  if (gathers) {
    listing.loose.sources.resize(facts.ranges.size());
    listing.loose.ranges_left = facts.ranges.size();
  } else if (facts.kind == "document" && listing.movements != nullptr) {
    KindFacts& movements = *listing.movements;
    listing.tasks.add([&movements, &listing](Connection& c) { list_kind(c, movements, listing); });
  }
  if (facts.kind == "document") {
    plan_chain(facts, gathers, listing);
    return;
  }
  for (FactRange& range : facts.ranges) {
    listing.tasks.add([&facts, &range, &listing](Connection& c) { compare_range(c, facts, range, listing.lowest, nullptr); });
  }
}

void list_kind(Connection& conn, KindFacts& facts, Listing& listing) {
  IdList list;
  auto read = each_fact_id(conn, facts.kind, [&](std::string_view id) { list.add(id); });
  cut_kind(facts, read ? HubResult<IdList>(std::move(list)) : tl::unexpected(read.error()), listing);
}

}  // namespace

HubResult<std::string> fact_label(Connection& conn, std::string_view kind, std::string_view id) {
  std::string plain;
  plain.append(kind).append(":").append(id);
  if (kind != "document") return plain;
  auto number = absent(query_row<col::OptText>(conn, "SELECT number FROM documents WHERE id = ?1", {id}));
  if (!number) return tl::unexpected(std::move(number.error()));
  if (*number && **number) return std::move(***number);
  return plain;
}

unsigned helpers_for(Store& store) { return helpers_wanted(store.connection()); }

HubResult<Verification> verify(Store& store) { return verify(store, helpers_for(store)); }

HubResult<Verification> verify(Store& store, unsigned helpers_at_most, const std::function<void()>& between) {
  Connection& conn = store.connection();
  std::optional<ReadTransaction> own;
  Helpers helpers;
  auto bounds = begin_reads(conn, own, helpers, std::min(helpers_at_most, kMostHelpers), between);
  if (!bounds) return tl::unexpected(bounds.error());
  const auto& [low, high] = *bounds;

  // What the tasks fill in; each writes only its own.
  LowestBreak lowest;
  std::deque<ChainPart> parts;
  std::deque<KindFacts> kinds;
  Strays strays;
  Tasks tasks;
  Listing listing{tasks, lowest, parts, low, high, {}, nullptr, {}, {}};
  for (std::string_view kind : kFactKinds) {
    KindFacts& facts = kinds.emplace_back();
    facts.kind = kind;
    if (kind == "movement") listing.movements = &facts;
  }
  // The documents first: their listing cuts the chain into its parts.
  for (KindFacts& facts : kinds) {
    if (&facts == listing.movements) continue;  // after the documents
    tasks.add([&facts, &listing](Connection& c) { list_kind(c, facts, listing); });
  }
  tasks.add([&strays, &lowest](Connection& c) { pass_strays(c, strays, lowest); });
  {
    HelperThreads threads;
    for (Connection& helper : helpers.connections) {
      // Without a thread to be had, the caller and the threads started do it all.
      if (!threads.start([&tasks, &helper] { tasks.work(helper); })) break;
    }
    tasks.work(conn);
  }  // the helpers' threads are done here

  // The chain: each part's first line linked to the last line before it.
  Verification out;
  out.head = std::string(kZeroHash);
  std::optional<LineFailure> failure = strays.line_failure;
  std::int64_t broken = strays.broken.value_or(kNoSeq);
  std::vector<ChainPart*> in_order;
  for (ChainPart& part : parts) in_order.push_back(&part);
  std::sort(in_order.begin(), in_order.end(), [](const ChainPart* a, const ChainPart* b) { return a->from < b->from; });
  for (ChainPart* each : in_order) {
    ChainPart& part = *each;
    if (part.failure) keep_lowest(failure, std::move(*part.failure));
    out.lines += part.lines;
    if (part.lines == 0) continue;
    if (part.first_prev != out.head) broken = std::min(broken, part.first_seq);
    broken = std::min(broken, part.broken.value_or(kNoSeq));
    out.head = part.last_hash;
  }
  for (KindFacts& facts : kinds) {
    for (FactRange& range : facts.ranges) {
      if (range.line_failure) keep_lowest(failure, std::move(*range.line_failure));
      broken = std::min(broken, range.broken.value_or(kNoSeq));
    }
  }
  if (failure) return tl::unexpected(std::move(failure->error));
  if (broken != kNoSeq) out.broken_at = broken;

  // The facts, kind by kind, what differs listed in the kind's own order.
  std::vector<std::string> gone = std::move(strays.gone);
  std::unordered_map<std::string_view, Outcome> differing;
  for (KindFacts& facts : kinds) {
    if (facts.failure) return tl::unexpected(std::move(*facts.failure));
    differing.clear();
    for (FactRange& range : facts.ranges) {
      if (range.failure) return tl::unexpected(std::move(*range.failure));
      for (const auto& [i, outcome] : range.differing) differing.emplace(facts.sorted[i], outcome);
      for (std::string& fact : range.gone) gone.push_back(std::move(fact));
    }
    if (differing.empty()) continue;
    for (const std::string_view id : facts.ids) {
      auto found = differing.find(id);
      if (found == differing.end()) continue;
      auto label = fact_label(conn, facts.kind, id);
      if (!label) return tl::unexpected(label.error());
      (found->second == Outcome::altered ? out.altered : out.missing).push_back(std::move(*label));
    }
  }
  std::sort(gone.begin(), gone.end());
  out.missing.insert(out.missing.end(), std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()));

  auto guarded = guards_present(conn);
  if (!guarded) return tl::unexpected(map_sql_error(guarded.error()));
  out.guarded = *guarded;

  if (auto done = own->commit(); !done) return tl::unexpected(done.error());
  return out;
}

HubResult<CloudComparison> compare_points(Store& store, const std::vector<Point>& points) {
  Connection& conn = store.connection();
  auto top_row = absent(query_row<col::Integer>(conn, "SELECT seq FROM journal ORDER BY seq DESC LIMIT 1"));
  if (!top_row) return tl::unexpected(top_row.error());
  const std::int64_t top = top_row->value_or(0);

  CloudComparison out;
  out.points = points.size();
  auto lookup = conn.prepare("SELECT hash FROM journal WHERE seq = ?1");
  if (!lookup) return tl::unexpected(map_sql_error(lookup.error()));
  for (const Point& point : points) {
    if (!out.latest || point.seq > *out.latest) out.latest = point.seq;
    if (point.seq < 1 || point.seq > top) {
      out.removed.push_back(point.seq);
      continue;
    }
    if (point.seq == 1) {
      if (point.prev != kZeroHash) out.rewritten.push_back(point.seq);
      continue;
    }
    const Param at[] = {point.seq - 1};
    auto found = step_to_row(*lookup, at);
    if (!found) {
      lookup->reset();
      if (!is_no_row(found.error())) return tl::unexpected(map_sql_error(found.error()));
      out.removed.push_back(point.seq);
      continue;
    }
    auto hash = col::Text::read(*lookup, 0);
    lookup->reset();
    if (!hash) return tl::unexpected(map_sql_error(hash.error()));
    if (*hash != point.prev) out.rewritten.push_back(point.seq);
  }
  std::sort(out.rewritten.begin(), out.rewritten.end());
  std::sort(out.removed.begin(), out.removed.end());
  return out;
}

}  // namespace hub::journal
