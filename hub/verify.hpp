#pragma once
// The journal as evidence: the whole chain walked and every fact of the books
// compared with its latest journalled payload, and the relay's points checked
// against the local chain. Both only read; the integrity command runs them on
// a store of its own opened on the books file, while the main store may keep
// writing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/points.hpp"
#include "hub/store.hpp"

namespace hub::journal {

struct Verification {
  std::optional<std::int64_t> broken_at;  // seq of the first line whose prev or hash does not hold
  std::string head;                       // stored hash of the last line; 64 "0" when empty
  std::vector<std::string> altered;       // labels of facts whose payload changed without a line
  std::vector<std::string> missing;       // labels of unjournalled facts, then journalled facts gone from the books
  std::uint64_t lines = 0;                // journal lines
  bool guarded = false;                   // both guard triggers are in the schema

  // No broken line, nothing altered or missing, and guarded.
  bool intact() const { return !broken_at && altered.empty() && missing.empty() && guarded; }
  bool operator==(const Verification&) const = default;
};

// Walks the chain and every fact of the eleven kinds on one state of the
// file, inside a deferred transaction of the store's connection. Any failure
// ends it with the error the walk in seq order, then kind by kind, meets
// first; no partial answer. The work is shared with threads of its own, each
// reading on a connection of its own opened read-only on the books file and
// held on the same state: while their transactions begin, one more connection
// holds the write lock for a moment (waiting a second at most for a writer;
// past that, or for books in memory, the store's connection reads alone).
// The connections are closed, and the threads joined, before it returns.
// The answer never depends on how the work was shared.
HubResult<Verification> verify(Store& store);
// The helpers the plain form takes: one fewer than the processors the
// calling thread may run on (not the machine's: a program pinned to one has
// nothing to share the work with), five at most, and none for a journal too
// short to share; a failed read of the journal's length is none.
unsigned helpers_for(Store& store);
// The same with at most `helpers` threads and connections beside the store's.
// `between`, for tests, runs while the lock is held, after the store's
// transaction began and before the helpers' do.
HubResult<Verification> verify(Store& store, unsigned helpers, const std::function<void()>& between = {});

// A document's number; for a document without a row or number, and for every
// other kind, kind + ":" + id.
HubResult<std::string> fact_label(Connection& conn, std::string_view kind, std::string_view id);

struct CloudComparison {
  std::optional<std::int64_t> latest;  // highest seq among the points; none without points
  std::vector<std::int64_t> rewritten;  // ascending: points whose prev differs from the local chain
  std::vector<std::int64_t> removed;    // ascending: points the local chain cannot show
  std::uint64_t points = 0;             // distinct points compared
  std::int64_t last_line = 0;           // the books' last journal line when compared; 0 for none
  bool complete = false;                // the relay gave every point it holds past where the walk began
  bool none_kept = false;               // no point at all, though the relay took some of these books' lines

  bool differs() const { return !rewritten.empty() || !removed.empty() || none_kept; }
  // Only a walk that reached the relay's last point can agree: agreement
  // over the points read says nothing of the points never read.
  bool agrees() const { return complete && !differs(); }
  bool operator==(const CloudComparison&) const = default;
};

// Checks each point against the hash of the line before it, a seq given
// more than once counted once (and rewritten when any of its prevs
// differs). `complete`: the points are all the relay holds past where they
// were asked from. Reads without a transaction, one lookup per point.
HubResult<CloudComparison> compare_points(Store& store, const std::vector<Point>& points, bool complete);

}  // namespace hub::journal
