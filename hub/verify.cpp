#include "hub/verify.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "hub/journal.hpp"
#include "hub/query.hpp"

namespace hub::journal {

namespace {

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

// Reads every line once, in seq order: the chain check, and the latest
// payload of each journalled fact into `latest`.
HubResult<void> walk_chain(Connection& conn, Verification& out,
                           std::unordered_map<std::string, std::string>& latest) {
  std::string expected(kZeroHash);
  out.head = std::string(kZeroHash);
  auto stmt = conn.prepare("SELECT seq, key, fact, payload, prev, hash FROM journal ORDER BY seq");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    if (!*more) break;
    auto row = read_columns<col::Integer, col::Text, col::OptText, col::Text, col::Text, col::Text>(*stmt);
    if (!row) return tl::unexpected(map_sql_error(row.error()));
    auto& [seq, key, fact, payload, prev, hash] = *row;
    ++out.lines;
    if (!out.broken_at && (prev != expected || hash != chain_hash(prev, key, payload))) out.broken_at = seq;
    expected = hash;
    if (fact) latest.insert_or_assign(std::move(*fact), std::move(payload));
    out.head = std::move(hash);
  }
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
  std::unordered_map<std::string, std::string> latest;  // fact text -> its latest journalled payload
  if (auto walked = walk_chain(conn, out, latest); !walked) return tl::unexpected(walked.error());

  std::string fact;
  for (std::string_view kind : kFactKinds) {
    auto ids = fact_ids(conn, kind);
    if (!ids) return tl::unexpected(ids.error());
    for (const std::string& id : *ids) {
      auto current = fact_payload(store, kind, id);
      if (!current) return tl::unexpected(current.error());
      fact.assign(kind).append(":").append(id);
      std::optional<std::string> journalled;
      if (auto found = latest.find(fact); found != latest.end()) {
        journalled = std::move(found->second);
        latest.erase(found);
      }
      if (!*current) continue;
      if (journalled && *journalled == **current) continue;
      auto label = fact_label(conn, kind, id);
      if (!label) return tl::unexpected(label.error());
      (journalled ? out.altered : out.missing).push_back(std::move(*label));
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
