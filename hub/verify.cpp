#include "hub/verify.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"

namespace hub::journal {

namespace {

// Fact text -> its latest journalled payload, looked up by string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using LatestPayloads = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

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
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

bool hash_matches(std::string_view prev, std::string_view key, std::string_view payload, std::string_view hash) {
  if (hash.size() != 64) return false;
  ensure_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const auto feed = [&](std::string_view part) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
  };
  feed(prev);
  feed("\n");
  feed(key);
  feed("\n");
  feed(payload);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < sizeof digest; ++i) {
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
// false for any other row. One call per column and value.
bool read_line(const Statement& row, LineView& line) {
  sqlite3_stmt* stmt = row.handle();
  const auto text = [&](int i, std::string_view& out) {
    if (sqlite3_column_type(stmt, i) != SQLITE_TEXT) return false;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    const int size = sqlite3_column_bytes(stmt, i);
    out = bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
    return kernel::unicode::is_valid_utf8(out);
  };
  if (row.column_count() < 6 || sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return false;
  line.seq = sqlite3_column_int64(stmt, 0);
  line.has_fact = sqlite3_column_type(stmt, 2) != SQLITE_NULL;
  if (line.has_fact && !text(2, line.fact)) return false;
  return text(1, line.key) && text(3, line.payload) && text(4, line.prev) && text(5, line.hash);
}

// Lines copied out of SQLite for a hash check on another thread: each line's
// prev, key, payload and hash back to back in `bytes`, in seq order.
struct LineBatch {
  struct Line {
    std::int64_t seq;
    std::size_t prev, key, payload, hash;  // sizes of the four texts
  };
  std::string bytes;
  std::vector<Line> lines;

  // Big enough that handing a batch over costs little next to hashing it.
  bool full() const { return bytes.size() >= (std::size_t{1} << 19) || lines.size() >= 4096; }

  void add(const LineView& line) {
    lines.push_back({line.seq, line.prev.size(), line.key.size(), line.payload.size(), line.hash.size()});
    bytes.append(line.prev).append(line.key).append(line.payload).append(line.hash);
  }

  // Seq of the first line whose hash does not hold.
  std::optional<std::int64_t> first_mismatch() const {
    std::string_view rest = bytes;
    const auto take = [&](std::size_t size) {
      const std::string_view part = rest.substr(0, size);
      rest.remove_prefix(size);
      return part;
    };
    for (const Line& line : lines) {
      const std::string_view prev = take(line.prev), key = take(line.key), payload = take(line.payload);
      if (!hash_matches(prev, key, payload, take(line.hash))) return line.seq;
    }
    return std::nullopt;
  }
};

// Checks the hashes of submitted batches on worker threads while the caller
// goes on reading; the workers never touch SQLite. The answer does not depend
// on which worker checks what, nor when. Dropping it joins every worker,
// whatever was still waiting.
class HashChecks {
 public:
  HashChecks() {
    ensure_sodium();  // once, before any worker hashes
    try {
      for (unsigned i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Without threads of its own, submit() checks each batch itself.
    }
  }
  HashChecks(const HashChecks&) = delete;
  HashChecks& operator=(const HashChecks&) = delete;
  ~HashChecks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_or_stop_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Waits while too many batches are unchecked, so that memory stays bounded.
  void submit(LineBatch batch) {
    if (batch.lines.empty()) return;
    if (workers_.empty()) {
      note(batch.first_mismatch());
      return;
    }
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return waiting_.size() < kMaxWaiting; });
    waiting_.push_back(std::move(batch));
    lock.unlock();
    work_or_stop_.notify_one();
  }

  // Once every submitted batch is checked: seq of the lowest line whose hash
  // does not hold.
  std::optional<std::int64_t> first_mismatch() {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return waiting_.empty() && busy_ == 0; });
    return first_mismatch_;
  }

 private:
  static constexpr unsigned kWorkers = 2;
  static constexpr std::size_t kMaxWaiting = 8;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_or_stop_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      LineBatch batch = std::move(waiting_.front());
      waiting_.pop_front();
      // A batch wholly after a known mismatch cannot lower it.
      const bool needed = !first_mismatch_ || batch.lines.front().seq < *first_mismatch_;
      ++busy_;
      lock.unlock();
      progress_.notify_all();
      const std::optional<std::int64_t> found = needed ? batch.first_mismatch() : std::nullopt;
      lock.lock();
      --busy_;
      if (found && (!first_mismatch_ || *found < *first_mismatch_)) first_mismatch_ = found;
      progress_.notify_all();
    }
  }

  void note(std::optional<std::int64_t> found) {
    if (found && (!first_mismatch_ || *found < *first_mismatch_)) first_mismatch_ = found;
  }

  std::mutex mutex_;
  std::condition_variable work_or_stop_;  // a batch waits, or stopping_
  std::condition_variable progress_;      // a batch was taken or checked
  std::deque<LineBatch> waiting_;
  std::size_t busy_ = 0;  // batches being checked
  bool stopping_ = false;
  std::optional<std::int64_t> first_mismatch_;
  std::vector<std::thread> workers_;
};

// Reads every line once, in seq order: the chain's links (each prev equal to
// the hash before it), and the latest payload of each journalled fact into
// `latest`. Each linked line goes to `checks` for its hash; lines after a
// broken link are not checked, since the first break is already known.
// `broken_link` is the seq of the first line whose prev does not hold.
HubResult<void> walk_chain(Connection& conn, Verification& out, LatestPayloads& latest, HashChecks& checks,
                           std::optional<std::int64_t>& broken_link) {
  std::string expected(kZeroHash);
  out.head = std::string(kZeroHash);
  auto stmt = conn.prepare("SELECT seq, key, fact, payload, prev, hash FROM journal ORDER BY seq");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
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
    if (!broken_link) {
      if (line.prev != expected) {
        broken_link = line.seq;
      } else {
        batch.add(line);
        if (batch.full()) checks.submit(std::exchange(batch, {}));
      }
    }
    expected.assign(line.hash);
    if (line.has_fact) {
      auto found = latest.find(line.fact);
      if (found == latest.end()) {
        latest.emplace(line.fact, line.payload);
      } else {
        found->second.assign(line.payload);
      }
    }
  }
  checks.submit(std::move(batch));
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

  Verification out;
  LatestPayloads latest;
  // Declared after the transaction: its workers are joined before it ends.
  HashChecks checks;
  std::optional<std::int64_t> broken_link;
  if (auto walked = walk_chain(conn, out, latest, checks, broken_link); !walked) return tl::unexpected(walked.error());

  std::string fact;
  for (std::string_view kind : kFactKinds) {
    auto ids = fact_ids(conn, kind);
    if (!ids) return tl::unexpected(ids.error());
    // Each fact's payload from one ordered pass per section, compared in id
    // order; what differs is then listed in the kind's own order.
    std::vector<std::string_view> sorted(ids->begin(), ids->end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      return tl::unexpected(HubError(HubErrorKind::Corrupt));
    }
    enum class Outcome : std::uint8_t { same, altered, missing };
    std::unordered_map<std::string_view, Outcome> differing;
    auto walked = each_payload(conn, kind, sorted, [&](std::size_t i, const std::string* current) {
      fact.assign(kind).append(":").append(sorted[i]);
      Outcome outcome = Outcome::missing;
      if (auto found = latest.find(fact); found != latest.end()) {
        outcome = current != nullptr && found->second == *current ? Outcome::same : Outcome::altered;
        latest.erase(found);
      }
      if (current == nullptr || outcome == Outcome::same) return;
      differing.emplace(sorted[i], outcome);
    });
    if (!walked) return tl::unexpected(walked.error());
    if (differing.empty()) continue;
    for (const std::string& id : *ids) {
      auto found = differing.find(id);
      if (found == differing.end()) continue;
      auto label = fact_label(conn, kind, id);
      if (!label) return tl::unexpected(label.error());
      (found->second == Outcome::altered ? out.altered : out.missing).push_back(std::move(*label));
    }
  }

  std::vector<std::string> gone;
  gone.reserve(latest.size());
  for (auto& entry : latest) gone.push_back(entry.first);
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
