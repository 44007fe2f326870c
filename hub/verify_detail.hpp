#pragma once
// What the parts of the journal's check share (verify.hpp is its surface):
// the lines read and hashed, and the types that the chain's walk
// (verify_chain.cpp), the facts' comparison (verify_facts.cpp), the
// connections and tasks (verify_work.cpp) and the cutting of the work
// (verify_plan.cpp) hand each other. Included by those files and verify.cpp
// only. What runs for every line stays inline here.

#include <sqlite3.h>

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
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "domain/kernel/hex.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/digest.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sha256_lanes.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub::journal::detail {

// How the work is cut: the chain into parts by seq, each kind's facts into
// ranges of ids. Fixed, so that neither the answer nor what a test exercises
// depends on the machine.
constexpr std::int64_t kLinesPerPart = 16384;
constexpr std::size_t kFactsPerRange = 4096;
constexpr std::uint64_t kMostParts = 4096;
// Connections that read beside the caller's, at most.
constexpr unsigned kMostHelpers = 5;

constexpr std::int64_t kNoSeq = std::numeric_limits<std::int64_t>::max();

// ---- the journal's lines, read and hashed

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
inline bool hex_of(const Sha256Digest& digest, std::string_view hash) {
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
inline bool read_line(const Statement& row, LineView& line, bool fact_payload) {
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
inline LineFailure refused_line(const Statement& row) {
  const std::int64_t seq = sqlite3_column_int64(row.handle(), 0);
  auto read = read_columns<col::Integer, col::Text, col::OptText, col::Text, col::Text, col::Text>(row);
  return {seq, map_sql_error(read ? column_type_failure(row, 0) : read.error())};
}

inline void keep_lowest(std::optional<LineFailure>& kept, LineFailure found) {
  if (!kept || found.seq < kept->seq) kept = std::move(found);
}

// ---- the chain, in parts of consecutive seqs (verify_chain.cpp)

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

// Reads the part's lines in seq order into `part`.
void walk_part(Connection& conn, ChainPart& part, LowestBreak& lowest);

// ---- the facts, in ranges of each kind's ids (verify_facts.cpp)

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

RangeBounds bounds_of(const KindFacts& facts, const FactRange& range);

// Reads the range's payloads into `visit`. With `sources`, also the sources
// of the movement rows no document takes, from the first text on in the
// first range, so that every text source is seen once.
HubResult<void> read_payloads(Connection& conn, const KindFacts& facts, const FactRange& range,
                              const RangeBounds& bounds, std::vector<std::string>* sources,
                              const std::function<void(std::size_t, std::optional<std::string_view>)>& visit);

// Reads the range's facts and, beside them, the journal's lines of their
// fact texts: a fact whose payload is not its latest line's is altered, one
// without a line missing; a fact text no id names is gone.
void compare_range(Connection& conn, const KindFacts& facts, FactRange& range, LowestBreak& lowest,
                   std::vector<std::string>* loose_sources);

// (In verify_chain.cpp, beside the chain's walk.)
// The range's facts compared with their lines read in seq order over a part
// of the chain that holds all the lines of their fact texts and no other
// line of their kind's, for books whose facts were journalled in the order
// of their ids, once each: the lines are then read once, not a second time
// through the index. False, with nothing kept but breaks found, when they
// do not come in that order; the caller then reads them the other way.
bool compare_in_step(Connection& conn, const KindFacts& facts, FactRange& range, ChainPart& part, LowestBreak& lowest,
                     std::vector<std::string>* loose_sources);

// The fact lines whose texts fall in no kind's range: gone, all of them.
struct Strays {
  std::vector<std::string> gone;
  std::optional<std::int64_t> broken;
  std::optional<LineFailure> line_failure;
};

void pass_strays(Connection& conn, Strays& out, LowestBreak& lowest);

// The "movement" facts' ids from the sources no document took, as their id
// list gives them: the movements of those sources and those with a blob
// source (every document id was read as a text), in rowid order, each id read
// as a text; the first that is not fails it.
HubResult<IdList> loose_movement_ids(Connection& conn, const LooseMovements& loose);

// ---- the connections and the tasks (verify_work.cpp)

using SeqBounds = std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>>;

// Connections of its own on the books file beside the caller's, each inside a
// read transaction on the caller's state of the file.
struct Helpers {
  std::vector<Connection> connections;
  std::vector<ReadTransaction> reads;  // after the connections: dropped first
};

// One fewer than the processors, and no more than the journal has parts (a
// helper costs a connection and its schema), as the highest seq tells before
// any transaction.
unsigned helpers_wanted(Connection& conn);

// Begins the caller's read transaction and, where the file allows, those of
// up to `wanted` helpers on the same state: while they begin, one more
// connection holds the write lock, so that nothing is committed between them.
// Without that lock (a writer holding it past a short wait, books in memory,
// a file that will not open again) the caller reads alone.
HubResult<SeqBounds> begin_reads(Connection& conn, std::optional<ReadTransaction>& own, Helpers& helpers, unsigned wanted,
                                 const std::function<void()>& between);

// Tasks run by the caller and the helpers' threads, each on the connection
// of the thread that takes it; a task may add tasks.
class Tasks {
 public:
  using Task = std::function<void(Connection&)>;

  void add(Task task);

  // Runs tasks on `conn` until every task added has run.
  void work(Connection& conn);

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
  bool start(std::function<void()> job);

  void join();

 private:
  std::vector<std::thread> threads_;
};

// ---- cutting the work into tasks (verify_plan.cpp)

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

void list_kind(Connection& conn, KindFacts& facts, Listing& listing);

}  // namespace hub::journal::detail
