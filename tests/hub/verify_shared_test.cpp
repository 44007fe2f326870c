// Verification shared between the store's connection and helpers of its own:
// books big enough to be cut into several parts of the chain and ranges of
// facts give the same answer read alone and shared, a writer beside it never
// shows two states of the file, and a writer holding the lock leaves it to
// read alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/verify.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::exec;
using testing::int_of;
using testing::raw_open;

constexpr int kDocuments = 10'000;  // three ranges of facts
constexpr int kMoreLines = 4'000;   // with the documents' lines, three parts of the chain

std::string doc_id(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "d%05d", n);
  return id;
}

class SharedVerifyTest : public testing::JournalBooks {
 protected:
  // Documents d00000..d09999, added out of their id order, each journalled
  // and followed by two sent lines (lines 3i+1, 3i+2, 3i+3 for the i-th),
  // then more sent lines.
  void fill() {
    exec(conn(), "BEGIN IMMEDIATE");
    for (int i = 0; i < kDocuments; ++i) {
      const int n = (i * 7919) % kDocuments;
      add_document(doc_id(n), "N-" + std::to_string(n), 100 + n);
      record("document", doc_id(n));
      for (int k = 0; k < 2; ++k) sent_line(2 * i + k);
    }
    for (int i = 0; i < kMoreLines; ++i) sent_line(2 * kDocuments + i);
    exec(conn(), "COMMIT");
  }
  void sent_line(int n) {
    auto done = append(conn(), "sent:command:" + std::to_string(n), std::nullopt, R"({"n":)" + std::to_string(n) + "}");
    ASSERT_TRUE(done) << debug_text(done.error());
  }

  // Verified alone and shared: the two answers, which must agree.
  Verification both_ways() {
    auto own = open_store(path());
    EXPECT_TRUE(own) << debug_text(own.error());
    if (!own) return {};
    auto alone = verify(*own, 0);
    auto shared = verify(*own, 3);
    EXPECT_TRUE(alone) << debug_text(alone.error());
    EXPECT_TRUE(shared) << debug_text(shared.error());
    if (!alone || !shared) return {};
    EXPECT_EQ(*alone, *shared);
    return *shared;
  }
};

TEST_F(SharedVerifyTest, FactsAtTheEdgesOfRangesAndPartsAreFoundAloneAndShared) {
  fill();
  const std::int64_t lines = int_of(conn(), "SELECT count(*) FROM journal");
  {
    const Verification v = both_ways();
    EXPECT_TRUE(v.intact());
    EXPECT_EQ(v.lines, static_cast<std::uint64_t>(lines));
  }

  // Altered: the first and last facts of each range (sorted ids 0, 4095,
  // 4096, 8191, 8192, 9999), listed in the order the documents were added.
  const int edges[] = {0, 4095, 4096, 8191, 8192, 9999};
  for (int n : edges) exec(conn(), "UPDATE documents SET total_minor = 1 WHERE id = '" + doc_id(n) + "'");
  // Missing: documents never journalled, before, between and after the others.
  for (const char* id : {"a0", "d04095x", "e9"}) add_document(id, std::string("M-") + id, 5);
  exec(conn(), "DELETE FROM documents WHERE id = 'd08192'");
  add_document("d08192", "M-d08192", 5);  // gone from the books, then back unjournalled: altered
  // Gone: lines of facts the books do not list, inside each kind's texts and
  // outside every kind's.
  exec(conn(), "BEGIN IMMEDIATE");
  for (const char* fact : {"document:c", "document:d04095a", "document:z", "cash:s1", "zzz:1", "document", "documentx:1"}) {
    auto done = append(conn(), std::string("fact:") + fact + "#1", std::string_view(fact), "[]");
    ASSERT_TRUE(done) << debug_text(done.error());
  }
  exec(conn(), "COMMIT");

  std::vector<std::string> altered;
  for (int i = 0; i < kDocuments; ++i) {
    const int n = (i * 7919) % kDocuments;
    if (std::find(std::begin(edges), std::end(edges), n) != std::end(edges)) altered.push_back("N-" + std::to_string(n));
  }
  altered.erase(std::find(altered.begin(), altered.end(), "N-8192"));
  altered.push_back("M-d08192");
  const Verification v = both_ways();
  EXPECT_EQ(v.broken_at, std::nullopt);
  EXPECT_EQ(v.altered, altered);
  EXPECT_EQ(v.missing, (std::vector<std::string>{"M-a0", "M-d04095x", "M-e9", "cash:s1", "document", "document:c",
                                                 "document:d04095a", "document:z", "documentx:1", "zzz:1"}));
  EXPECT_EQ(v.lines, static_cast<std::uint64_t>(lines + 7));
}

TEST_F(SharedVerifyTest, TheFirstBrokenLineAndTheFirstUnreadableOneWinWhereverTheyFall) {
  fill();
  // The same books again for each case, from a copy.
  exec(conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
  store.reset();
  const std::filesystem::path copy = dir.file("filled.sqlite");
  std::filesystem::copy_file(path(), copy);

  const std::int64_t fact_mid = 3 * 5000 + 1;  // the 5001st document's line
  const std::int64_t sent_mid = fact_mid + 1;
  const std::int64_t last_fact = 3 * (kDocuments - 1) + 1;
  const std::int64_t last_sent = 3 * kDocuments + kMoreLines;
  const std::string blob = "payload = CAST(x'7b7d' AS BLOB)";
  const std::string not_utf8 = "payload = CAST(x'7b22ff7d' AS TEXT)";
  const std::string spaced = "payload = payload || ' '";
  const std::string as_blob = "Invalid column type Blob at index: 3, name: payload";
  const std::string as_utf8 = "Invalid UTF-8 text at index: 3";
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> edits;  // seq, SET clause
    bool unlisted;  // a document that cannot be listed
    std::optional<std::int64_t> broken_at;
    std::string error;  // empty: an answer
  };
  const Case cases[] = {
      {"a fact line's payload", {{last_fact, spaced}}, false, last_fact, ""},
      {"a late sent line, an earlier fact line's prev", {{last_sent, spaced}, {fact_mid, "prev = hash"}}, false, fact_mid, ""},
      {"a fact line unreadable, then a sent line", {{fact_mid, blob}, {last_sent, not_utf8}}, false, std::nullopt, as_blob},
      {"a sent line unreadable, then a fact line", {{sent_mid, not_utf8}, {last_fact, blob}}, false, std::nullopt, as_utf8},
      {"a fact that cannot be listed after an unreadable line", {{last_sent, blob}}, true, std::nullopt, as_blob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(copy, path(), std::filesystem::copy_options::overwrite_existing);
    SetUp();
    exec(conn(), "DROP TRIGGER journal_no_update; DROP TRIGGER journal_no_delete");
    for (const auto& [seq, set] : c.edits) exec(conn(), "UPDATE journal SET " + set + " WHERE seq = " + std::to_string(seq));
    if (c.unlisted) {
      exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES (NULL, 'sale', 'X', 1, 'DZD')");
    }
    for (unsigned helpers : {0u, 3u}) {
      auto v = verify(*store, helpers);
      if (c.error.empty()) {
        ASSERT_TRUE(v) << debug_text(v.error());
        EXPECT_EQ(v->broken_at, c.broken_at) << helpers << " helpers";
      } else {
        ASSERT_FALSE(v) << helpers << " helpers";
        EXPECT_EQ(v.error(), HubError::sqlite(c.error)) << helpers << " helpers";
      }
    }
    exec(conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
    store.reset();
  }
}

// The movements that belong to no document are found while the documents'
// own are read: the same facts, in the same order, as their id list gives.
TEST_F(SharedVerifyTest, MovementsOfNoDocumentAreTheMovementFactsWhereverTheirSourcesFall) {
  fill();
  struct Move {
    const char* id;
    std::string source;  // SQL
  };
  const Move moves[] = {
      {"m01", "'zz'"},      {"m02", "'d00100'"},   {"m03", "'a-before'"}, {"m04", "'d04095z'"},
      {"m05", "x'00'"},     {"m06", "''"},         {"m07", "'d09999z'"},  {"m08", "'a-before'"},
      {"m09", "'d08192'"},  {"m10", "'d04096'"},   {"m11", "'d0'"},       {"m12", "'zz'"},
  };
  for (const Move& m : moves) {
    exec(conn(), std::string("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) "
                             "VALUES ('") + m.id + "', 'p1', 'w1', 'adjust', 1000, " + m.source + ", 1)");
  }
  for (int n : {100, 8192, 4096}) record("document", doc_id(n));  // their movements journalled with them
  auto listed = fact_ids(conn(), "movement");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 9u);  // all but those of d00100, d08192 and d04096
  // Every other one journalled; the rest are missing, in the list's order.
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    if (i % 2 == 0) {
      record("movement", (*listed)[i]);
    } else {
      missing.push_back("movement:" + (*listed)[i]);
    }
  }
  const Verification v = both_ways();
  EXPECT_TRUE(v.altered.empty());
  EXPECT_EQ(v.missing, missing);

  // An id that is no text fails it as the list's read does, the first in
  // rowid order winning.
  exec(conn(), "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES "
               "(CAST('b1' AS BLOB), 'p1', 'w1', 'adjust', 1, 'e0', 1), (NULL, 'p1', 'w1', 'adjust', 1, 'a-before', 1)");
  auto own = open_store(path());
  ASSERT_TRUE(own);
  const auto expected = fact_ids(conn(), "movement");
  ASSERT_FALSE(expected);
  for (unsigned helpers : {0u, 3u}) {
    auto failed = verify(*own, helpers);
    ASSERT_FALSE(failed) << helpers << " helpers";
    EXPECT_EQ(failed.error(), expected.error()) << helpers << " helpers";
  }
}

TEST_F(SharedVerifyTest, AWriterBesideItNeverShowsTwoStates) {
  fill();
  // Nothing can be committed while the transactions begin, even a writer
  // that waits for nothing.
  {
    auto own = open_store(path());
    ASSERT_TRUE(own);
    bool asked = false;
    auto v = verify(*own, 3, [&] {
      asked = true;
      Connection other = raw_open(path());
      sqlite3_busy_timeout(other.handle(), 0);
      auto begun = other.execute_batch("BEGIN IMMEDIATE");
      EXPECT_FALSE(begun) << "a writer could commit between the transactions' starts";
      if (begun) exec(other, "ROLLBACK");
    });
    ASSERT_TRUE(v) << debug_text(v.error());
    EXPECT_TRUE(asked);
  }
  std::atomic<bool> done{false};
  std::atomic<int> posted{0};
  // Each posting as the books write one: its rows, its fact and an outbox
  // entry, in one transaction.
  std::thread writer([&] {
    for (int n = 0; !done; ++n) {
      auto tx = begin_immediate(*store);
      ASSERT_TRUE(tx);
      const std::string id = "w" + std::to_string(n);
      add_document(id, "W-" + std::to_string(n), n);
      exec(conn(), "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('" + id +
                       "', 0, 'cash', 1, 'DZD')");
      record("document", id);
      auto queued = enqueue_outbox(*store, "command:0190f5c2-7b1e-7a3c-8d4e-" + std::to_string(100000000000 + n),
                                   "sales:A", n, "{}");
      ASSERT_TRUE(queued) << debug_text(queued.error());
      ASSERT_TRUE(commit(std::move(*tx)));
      ++posted;
    }
  });
  // Verifications until several postings fell beside them.
  auto own = open_store(path());
  ASSERT_TRUE(own);
  for (int round = 0; round < 20 && (round < 4 || posted < 8); ++round) {
    auto v = verify(*own, 3);
    ASSERT_TRUE(v) << debug_text(v.error());
    EXPECT_TRUE(v->intact()) << "altered " << v->altered.size() << ", missing " << v->missing.size();
  }
  done = true;
  writer.join();
}

TEST_F(SharedVerifyTest, AWriterHoldingTheLockLeavesItToReadAlone) {
  add_document(testing::kDoc1, "T-1", 100);
  record("document", testing::kDoc1);
  Connection writer = raw_open(path());
  exec(writer, "BEGIN IMMEDIATE; INSERT INTO documents (id, kind, number, total_minor, currency) "
               "VALUES ('late', 'sale', 'L', 1, 'DZD')");
  auto own = open_store(path());
  ASSERT_TRUE(own);
  auto v = verify(*own, 3);
  ASSERT_TRUE(v) << debug_text(v.error());
  EXPECT_TRUE(v->intact());  // the uncommitted document is not seen
  exec(writer, "ROLLBACK");
}

}  // namespace
}  // namespace hub::journal
