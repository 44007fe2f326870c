/*
 * Checks the journal in two ways. verify queues tasks that list the facts and walk parts of the
 * chain, lets the helpers and the calling thread work them off, then merges what they left on the
 * calling thread alone. That merge puts parts and kinds back in a fixed order, so the answer does
 * not depend on which thread finished first. compare_points is separate: it looks up local hashes
 * for a list of points on the store's connection.
 */
#include "hub/verify.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hub/journal.hpp"
#include "hub/query.hpp"
#include "hub/verify_detail.hpp"

namespace hub::journal {

// The number passes through three layers: the result, the row and the nullable column. A missing
// row and a NULL number both fall back to the plain form, while a failed read is an error.
HubResult<std::string> fact_label(Connection& conn, std::string_view kind, std::string_view id) {
  std::string plain;
  plain.append(kind).append(":").append(id);
  if (kind != "document") return plain;
  auto number = absent(query_row<col::OptText>(conn, "SELECT number FROM documents WHERE id = ?1", {id}));
  if (!number) return tl::unexpected(std::move(number.error()));
  if (*number && **number) return std::move(***number);
  return plain;
}

unsigned helpers_for(Store& store) { return detail::helpers_wanted(store.connection()); }

HubResult<Verification> verify(Store& store) { return verify(store, helpers_for(store)); }

HubResult<Verification> verify(Store& store, unsigned helpers_at_most, const std::function<void()>& between) {
  using namespace detail;  // the parts of the check
  Connection& conn = store.connection();
  std::optional<ReadTransaction> own;
  Helpers helpers;
  auto bounds = begin_reads(conn, own, helpers, std::min(helpers_at_most, kMostHelpers), between);
  if (!bounds) return tl::unexpected(bounds.error());
  const auto& [low, high] = *bounds;

  // What the tasks fill in; each writes only its own.
  LowestBreak lowest;
  // Deques, because tasks and the listing hold references to elements, and adding at the end of a
  // deque leaves those valid where a vector could move them.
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
    // The calling thread takes tasks too, so the work is completed even with no helper at all.
    tasks.work(conn);
  }  // the helpers' threads are done here

  // The chain: each part's first line linked to the last line before it.
  Verification out;
  // Starting from the zero hash makes the first line's prev subject to the same link test as later
  // parts, and is also the head of an empty journal.
  out.head = std::string(kZeroHash);
  std::optional<LineFailure> failure = strays.line_failure;
  std::int64_t broken = strays.broken.value_or(kNoSeq);
  std::vector<ChainPart*> in_order;
  for (ChainPart& part : parts) in_order.push_back(&part);
  // Linking needs the parts in seq order, whatever order they were added in.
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
  // The ranges index the sorted ids, while the output follows facts.ids, so the outcomes are
  // looked up by id. The keys are views of the kind's own ids, and the map is emptied before each
  // kind.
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
  // Gone facts come from several ranges and the strays; sorting them makes their order independent
  // of how the ranges were cut.
  std::sort(gone.begin(), gone.end());
  out.missing.insert(out.missing.end(), std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()));

  auto guarded = guards_present(conn);
  if (!guarded) return tl::unexpected(map_sql_error(guarded.error()));
  out.guarded = *guarded;

  if (auto done = own->commit(); !done) return tl::unexpected(done.error());
  return out;
}

HubResult<CloudComparison> compare_points(Store& store, const std::vector<Point>& points, bool complete) {
  Connection& conn = store.connection();
  auto top_row = absent(query_row<col::Integer>(conn, "SELECT seq FROM journal ORDER BY seq DESC LIMIT 1"));
  if (!top_row) return tl::unexpected(top_row.error());
  const std::int64_t top = top_row->value_or(0);

  CloudComparison out;
  out.last_line = top;
  out.complete = complete;
  if (points.empty()) {
    // Every line the relay acknowledged left it a point.
    auto taken = required(query_row<col::Flag>(
        conn,
        "SELECT EXISTS (SELECT 1 FROM outbox_tombstones t JOIN journal j ON j.key = 'sent:' || t.id "
        "WHERE t.rejected = 0)"));
    if (!taken) return tl::unexpected(taken.error());
    out.none_kept = *taken;
    return out;
  }

  std::vector<const Point*> by_seq;
  by_seq.reserve(points.size());
  for (const Point& point : points) by_seq.push_back(&point);
  // Ascending order puts equal seqs side by side, lets latest end on the highest, and fills both
  // result lists in order.
  std::stable_sort(by_seq.begin(), by_seq.end(), [](const Point* a, const Point* b) { return a->seq < b->seq; });

  auto lookup = conn.prepare("SELECT hash FROM journal WHERE seq = ?1");
  if (!lookup) return tl::unexpected(map_sql_error(lookup.error()));
  for (std::size_t i = 0; i < by_seq.size();) {
    const std::int64_t seq = by_seq[i]->seq;
    std::size_t end = i;
    while (end < by_seq.size() && by_seq[end]->seq == seq) ++end;
    ++out.points;
    out.latest = seq;
    const auto any_prev_differs = [&](std::string_view expected) {
      for (std::size_t k = i; k < end; ++k) {
        if (by_seq[k]->prev != expected) return true;
      }
      return false;
    };
    if (seq < 1 || seq > top) {
      out.removed.push_back(seq);
    } else if (seq == 1) {
      if (any_prev_differs(kZeroHash)) out.rewritten.push_back(seq);
    } else {
      const Param at[] = {seq - 1};
      auto found = step_to_row(*lookup, at);
      if (!found) {
        lookup->reset();
        // Having no row means a gap in the local chain and counts as removed; any other error ends
        // the comparison.
        if (!is_no_row(found.error())) return tl::unexpected(map_sql_error(found.error()));
        out.removed.push_back(seq);
      } else {
        // The column is read before the reset, which ends the current row and readies the
        // statement for the next seq.
        auto hash = col::Text::read(*lookup, 0);
        lookup->reset();
        if (!hash) return tl::unexpected(map_sql_error(hash.error()));
        if (any_prev_differs(*hash)) out.rewritten.push_back(seq);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace hub::journal
