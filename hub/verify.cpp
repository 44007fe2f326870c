#include "hub/verify.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/kernel/unicode.hpp"
#include "hub/digest.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"

namespace hub::journal {

namespace {

// A payload's digest, the first half of its SHA-256: a fact's latest payload
// is kept as this rather than copied, so the check's memory does not grow
// with the journal. All zero when OpenSSL failed, which no payload matches
// (see same_digest).
using PayloadDigest = std::array<unsigned char, 16>;

PayloadDigest digest_of(std::string_view payload) {
  std::array<unsigned char, 32> full{};
  PayloadDigest out{};
  if (Sha256().feed(payload).finish(full)) std::copy_n(full.begin(), out.size(), out.begin());
  return out;
}

bool same_digest(const PayloadDigest& a, const PayloadDigest& b) { return a == b && a != PayloadDigest{}; }

// Fact text -> the digest of its latest journalled payload, looked up by string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using LatestPayloads = std::unordered_map<std::string, PayloadDigest, TextHash, std::equal_to<>>;

// A deferred read transaction: one state of the file for every read inside
// it. Rolled back when dropped before finish().
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& conn) : conn_(conn) {}
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    if (open_) (void)conn_.execute_batch("ROLLBACK");
  }

  HubResult<void> begin() {
    if (auto done = conn_.execute_batch("BEGIN"); !done) return tl::unexpected(map_sql_error(done.error()));
    open_ = true;
    return {};
  }
  HubResult<void> finish() {
    if (auto done = conn_.execute_batch("COMMIT"); !done) return tl::unexpected(map_sql_error(done.error()));
    open_ = false;
    return {};
  }

 private:
  Connection& conn_;
  bool open_ = false;
};

// SHA-256 of prev, "\n", key, "\n", payload, compared as lower-case hex
// with `hash` without building the hex text.
bool hash_matches(std::string_view prev, std::string_view key, std::string_view payload, std::string_view hash) {
  if (hash.size() != 64) return false;
  std::array<unsigned char, 32> digest{};
  if (!Sha256().feed(prev).feed("\n").feed(key).feed("\n").feed(payload).finish(digest)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 32; ++i) {
    if (hash[2 * i] != kHex[digest[i] >> 4] || hash[2 * i + 1] != kHex[digest[i] & 0x0F]) return false;
  }
  return true;
}

// One journal line, its texts read in place from the current row.
struct LineView {
  std::int64_t seq = 0;
  std::string_view key, payload, prev, hash;
  std::string_view fact;  // empty for a sent line (NULL)
  bool has_fact = false;
};

// The columns of a journal line as the typed read takes them (seq integer,
// key text, fact text or NULL, payload, prev and hash texts, all UTF-8);
// false for any other row. Each column's value is taken once (one lock of
// the connection), then read as its own type.
bool read_line(const Statement& row, LineView& line) {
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
  if (line.has_fact && !text(fact, line.fact)) return false;
  return text(sqlite3_column_value(stmt, 1), line.key) && text(sqlite3_column_value(stmt, 3), line.payload) &&
         text(sqlite3_column_value(stmt, 4), line.prev) && text(sqlite3_column_value(stmt, 5), line.hash);
}

// Journal lines copied out of SQLite for the worker threads: each line's
// prev, key, payload, hash and fact back to back in `bytes`, in seq order.
struct LineBatch {
  struct Line {
    std::int64_t seq;
    std::size_t at;                              // where its texts start in `bytes`
    std::size_t prev, key, payload, hash, fact;  // sizes of its texts
    bool has_fact;
    bool linked;  // its hash is to be checked: no broken link before it
  };
  std::string bytes;
  std::vector<Line> lines;

  static constexpr std::size_t kBytes = std::size_t{1} << 19;
  static constexpr std::size_t kLines = 4096;

  // Big enough that handing a batch over costs little next to hashing it.
  bool full() const { return bytes.size() >= kBytes || lines.size() >= kLines; }

  void add(const LineView& line, bool linked) {
    if (lines.empty()) {
      bytes.reserve(kBytes + 4096);  // room for the line that fills it, mostly
      lines.reserve(kLines);
    }
    lines.push_back({line.seq, bytes.size(), line.prev.size(), line.key.size(), line.payload.size(),
                     line.hash.size(), line.fact.size(), line.has_fact, linked});
    bytes.append(line.prev).append(line.key).append(line.payload).append(line.hash).append(line.fact);
  }

  LineView view(const Line& line) const {
    std::string_view rest = std::string_view(bytes).substr(line.at);
    const auto take = [&](std::size_t size) {
      const std::string_view part = rest.substr(0, size);
      rest.remove_prefix(size);
      return part;
    };
    LineView out;
    out.seq = line.seq;
    out.prev = take(line.prev);
    out.key = take(line.key);
    out.payload = take(line.payload);
    out.hash = take(line.hash);
    out.fact = take(line.fact);
    out.has_fact = line.has_fact;
    return out;
  }

  // Seq of the first linked line whose hash does not hold.
  std::optional<std::int64_t> first_mismatch() const {
    for (const Line& line : lines) {
      if (!line.linked) continue;
      const LineView v = view(line);
      if (!hash_matches(v.prev, v.key, v.payload, v.hash)) return line.seq;
    }
    return std::nullopt;
  }
};
using SharedLines = std::shared_ptr<const LineBatch>;

// Runs posted tasks on threads of its own; with one thread, one after
// another in the order posted. Without any thread (none could be started) a
// task runs at once on the caller's. Dropping it joins the threads; tasks
// still waiting are dropped.
class Workers {
 public:
  explicit Workers(unsigned threads) {
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: post() copes.
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_or_stop_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // When too many tasks wait, so that memory stays bounded, the caller waits
  // for room or, with `or_run_here` (tasks whose order does not matter),
  // runs this one itself rather than idle.
  void post(std::function<void()> task, bool or_run_here = false) {
    if (threads_.empty()) {
      task();
      return;
    }
    {
      std::unique_lock lock(mutex_);
      if (or_run_here && waiting_.size() >= kMaxWaiting) {
        lock.unlock();
        task();
        return;
      }
      taken_or_run_.wait(lock, [&] { return waiting_.size() < kMaxWaiting; });
      waiting_.push_back(std::move(task));
    }
    work_or_stop_.notify_one();
  }

  // Returns once every task posted so far has run.
  void drain() {
    std::unique_lock lock(mutex_);
    taken_or_run_.wait(lock, [&] { return waiting_.empty() && running_ == 0; });
  }

 private:
  static constexpr std::size_t kMaxWaiting = 16;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_or_stop_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      std::function<void()> task = std::move(waiting_.front());
      waiting_.pop_front();
      ++running_;
      lock.unlock();
      taken_or_run_.notify_all();
      task();
      task = nullptr;
      lock.lock();
      --running_;
      taken_or_run_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_or_stop_;  // a task waits, or stopping_
  std::condition_variable taken_or_run_;  // a task was taken, or has run
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Checks the hashes of submitted batches on worker threads while the caller
// goes on reading; the workers never touch SQLite. The answer does not depend
// on which worker checks what, nor when.
class HashChecks {
 public:
  void submit(SharedLines batch) {
    workers_.post(
        [this, batch = std::move(batch)] {
          // A batch wholly after a known mismatch cannot lower it.
          if (const auto known = first(); known && batch->lines.front().seq >= *known) return;
          const std::optional<std::int64_t> found = batch->first_mismatch();
          std::lock_guard lock(mutex_);
          if (found && (!first_mismatch_ || *found < *first_mismatch_)) first_mismatch_ = found;
        },
        true);
  }

  // Once every submitted batch is checked: seq of the lowest line whose hash
  // does not hold.
  std::optional<std::int64_t> first_mismatch() {
    workers_.drain();
    return first();
  }

 private:
  std::optional<std::int64_t> first() {
    std::lock_guard lock(mutex_);
    return first_mismatch_;
  }

  std::mutex mutex_;
  std::optional<std::int64_t> first_mismatch_;
  Workers workers_{3};  // last, so that they are joined first
};

enum class Outcome : std::uint8_t { same, altered, missing };

// The rows of consecutive facts of one kind, in sorted id order, as
// each_payload copies them.
struct PayloadBatch {
  std::size_t first = 0;                          // index of the first fact among the sorted ids
  std::string bytes;                              // the facts' rows back to back
  std::vector<std::optional<std::size_t>> sizes;  // each fact's size in `bytes`; none for a fact without rows

  bool full() const { return bytes.size() >= (std::size_t{1} << 19) || sizes.size() >= 4096; }
};

// The facts' side of the check, touched only by the tasks of a one-thread
// Workers (and by its owner once drained): the latest payload of each
// journalled fact, then, kind by kind, the facts whose payload, written from
// their rows, differs from it.
struct FactComparison {
  LatestPayloads latest;
  std::unordered_map<std::string_view, Outcome> differing;  // of the kind being compared, by id
  std::string fact;                                          // scratch: kind:id
  std::string payload;                                       // scratch: a fact's current payload

  void take(const LineBatch& batch) {
    for (const LineBatch::Line& line : batch.lines) {
      if (!line.has_fact) continue;
      const LineView v = batch.view(line);
      auto found = latest.find(v.fact);
      if (found == latest.end()) {
        latest.emplace(v.fact, digest_of(v.payload));
      } else {
        found->second = digest_of(v.payload);
      }
    }
  }

  void compare(std::string_view kind, const std::vector<std::string_view>& sorted, const PayloadBatch& batch) {
    std::string_view rest = batch.bytes;
    for (std::size_t n = 0; n < batch.sizes.size(); ++n) {
      const std::string_view id = sorted[batch.first + n];
      std::optional<std::string_view> rows;
      if (batch.sizes[n]) {
        rows = rest.substr(0, *batch.sizes[n]);
        rest.remove_prefix(*batch.sizes[n]);
      }
      fact.assign(kind).append(":").append(id);
      Outcome outcome = Outcome::missing;
      if (auto found = latest.find(fact); found != latest.end()) {
        // each_payload knew the kind, so its payload can be written.
        const bool same = rows && payload_json(kind, *rows, payload) && same_digest(found->second, digest_of(payload));
        outcome = same ? Outcome::same : Outcome::altered;
        latest.erase(found);
      }
      if (!rows || outcome == Outcome::same) continue;
      differing.emplace(id, outcome);
    }
  }
};

// Reads every line once, in seq order, and hands the lines over in batches:
// to `checks` for their hashes, to `facts` for the latest payload of each
// fact. Checks here that each prev equals the hash before it; lines after a
// broken link are not hashed, the first break being known.
// `broken_link` is the seq of the first line whose prev does not hold.
HubResult<void> walk_chain(Connection& conn, Verification& out, HashChecks& checks, Workers& worker,
                           FactComparison& facts, std::optional<std::int64_t>& broken_link) {
  std::string expected(kZeroHash);
  out.head = std::string(kZeroHash);
  auto stmt = conn.prepare("SELECT seq, key, fact, payload, prev, hash FROM journal ORDER BY seq");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const auto hand_over = [&](LineBatch batch) {
    if (batch.lines.empty()) return;
    auto shared = std::make_shared<const LineBatch>(std::move(batch));
    worker.post([&facts, shared] { facts.take(*shared); });
    checks.submit(std::move(shared));
  };
  LineView line;
  LineBatch batch;
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    if (!*more) break;
    if (!read_line(*stmt, line)) {
      auto row = read_columns<col::Integer, col::Text, col::OptText, col::Text, col::Text, col::Text>(*stmt);
      return tl::unexpected(map_sql_error(row ? column_type_failure(*stmt, 0) : row.error()));
    }
    ++out.lines;
    if (!broken_link && line.prev != expected) broken_link = line.seq;
    batch.add(line, !broken_link);
    if (batch.full()) hand_over(std::exchange(batch, {}));
    expected.assign(line.hash);
  }
  hand_over(std::move(batch));
  out.head = expected;
  return {};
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

HubResult<Verification> verify(Store& store) {
  Connection& conn = store.connection();
  ReadTransaction tx(conn);
  if (auto begun = tx.begin(); !begun) return tl::unexpected(begun.error());

  // The workers are declared after what their tasks touch, so that they are
  // joined first, on every return.
  Verification out;
  FactComparison facts;
  std::vector<std::string> ids;
  std::vector<std::string_view> sorted;
  HashChecks checks;
  Workers worker(1);  // the facts' tasks, in order
  std::optional<std::int64_t> broken_link;
  if (auto walked = walk_chain(conn, out, checks, worker, facts, broken_link); !walked) {
    return tl::unexpected(walked.error());
  }

  for (std::string_view kind : kFactKinds) {
    auto listed = fact_ids(conn, kind);
    if (!listed) return tl::unexpected(listed.error());
    // Each fact's rows from one ordered pass per section, their payload
    // written and compared on the worker in id order; what differs is then
    // listed in the kind's own order.
    ids = std::move(*listed);
    sorted.assign(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      return tl::unexpected(HubError(HubErrorKind::Corrupt));
    }
    PayloadBatch batch;
    const auto hand_over = [&] {
      if (batch.sizes.empty()) return;
      worker.post([&facts, &sorted, kind, done = std::make_shared<const PayloadBatch>(std::move(batch))] {
        facts.compare(kind, sorted, *done);
      });
      batch = PayloadBatch{};
    };
    auto walked = each_payload(conn, kind, sorted, [&](std::size_t i, const std::string* rows) {
      if (batch.sizes.empty()) batch.first = i;
      if (rows != nullptr) batch.bytes.append(*rows);
      batch.sizes.push_back(rows != nullptr ? std::optional<std::size_t>(rows->size()) : std::nullopt);
      if (batch.full()) hand_over();
    });
    if (!walked) return tl::unexpected(walked.error());
    hand_over();
    worker.drain();
    if (facts.differing.empty()) continue;
    for (const std::string& id : ids) {
      auto found = facts.differing.find(id);
      if (found == facts.differing.end()) continue;
      auto label = fact_label(conn, kind, id);
      if (!label) return tl::unexpected(label.error());
      (found->second == Outcome::altered ? out.altered : out.missing).push_back(std::move(*label));
    }
    facts.differing.clear();
  }

  worker.drain();
  std::vector<std::string> gone;
  gone.reserve(facts.latest.size());
  for (auto& entry : facts.latest) gone.push_back(entry.first);
  std::sort(gone.begin(), gone.end());
  out.missing.insert(out.missing.end(), std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()));

  auto guarded = guards_present(conn);
  if (!guarded) return tl::unexpected(map_sql_error(guarded.error()));
  out.guarded = *guarded;

  const std::optional<std::int64_t> broken_hash = checks.first_mismatch();
  out.broken_at = broken_link;
  if (broken_hash && (!broken_link || *broken_hash < *broken_link)) out.broken_at = broken_hash;

  if (auto done = tx.finish(); !done) return tl::unexpected(done.error());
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
