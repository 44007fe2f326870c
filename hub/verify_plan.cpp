// The work of the journal's check cut into tasks: each kind's ids listed and
// cut into ranges, the documents' ranges matched with the seqs of their
// lines, and the chain cut into parts around them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hub/journal.hpp"
#include "hub/verify_detail.hpp"

namespace hub::journal::detail {

namespace {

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

}  // namespace

void list_kind(Connection& conn, KindFacts& facts, Listing& listing) {
  IdList list;
  auto read = each_fact_id(conn, facts.kind, [&](std::string_view id) { list.add(id); });
  cut_kind(facts, read ? HubResult<IdList>(std::move(list)) : tl::unexpected(read.error()), listing);
}

}  // namespace hub::journal::detail
