/*
 * Checks how document numbers are drawn from the series table and how command receipts keep a
 * repeated posting from being made twice. Each test opens its own store, asks for numbers or
 * receipts, and compares the answers, and mostly the rows left behind as well. post_sale joins the
 * two halves in one transaction: it looks for a receipt before it draws a number, and saves that
 * number in the receipt before the commit. A replay therefore returns before it can use up a
 * number.
 */
#include "hub/series.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/journal.hpp"
#include "hub/receipts.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"
#include "tests/hub/scheme.hpp"

namespace {

using hub::HubError;
using hub::HubErrorKind;
using hub::testing::exec;
using hub::testing::TempDir;
using trade_docs::DocKind;

using hub::testing::default_scheme;

class SeriesBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(dir_.file("hub.sqlite"));
    // A fatal failure here makes GoogleTest skip the test body, so store() is not reached while
    // store_ is still empty.
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  hub::Store& store() { return *store_; }

  // Gives the number or the error's debug text, so one string comparison covers both outcomes.
  std::string next(const trade_docs::NumberingScheme& scheme, DocKind kind, const char* site, std::int32_t year) {
    auto n = hub::next_document_number(store(), scheme, kind, site, year);
    return n ? *n : hub::debug_text(n.error());
  }
  // kind|site|year|last per row.
  std::string series_rows() {
    std::string out;
    // Sorting by the joined text makes the result independent of insertion order. Each row is
    // followed by a space, so expected strings end in one too. A failed step ends the loop just as
    // the last row does.
    auto stmt = store().prepare("SELECT kind || '|' || site || '|' || year || '|' || last FROM series ORDER BY 1");
    while (stmt && stmt->step().value_or(false)) out.append(stmt->column_text(0)).append(" ");
    return out;
  }

  // Declared before store_, so the store is destroyed first and the directory object outlives it.
  TempDir dir_;
  std::optional<hub::Store> store_;
};

TEST_F(SeriesBooks, NumbersComeFromTheSeriesOfTheirPrefix) {
  const auto scheme = default_scheme();
  struct Step {
    DocKind kind;
    const char* site;
    std::int32_t year;
    const char* expected;
  };
  // The steps share one set of books, so their order matters. Once a sale has moved the DFA series
  // of DEMO1 to 2026, 2025 is refused for it, while the DAV series of the same site still counts
  // on in 2025.
  const std::vector<Step> steps = {
      {DocKind::Sale, "DEMO1", 2025, "DFA-DEMO1-2025-000001"},
      {DocKind::Invoice, "DEMO1", 2025, "DFA-DEMO1-2025-000002"},  // same prefix, same series
      {DocKind::CreditNote, "DEMO1", 2025, "DAV-DEMO1-2025-000001"},
      {DocKind::Sale, "SITE2", 2025, "DFA-SITE2-2025-000001"},
      {DocKind::Sale, "DEMO1", 2026, "DFA-DEMO1-2026-000001"},  // yearly reset
      {DocKind::Sale, "DEMO1", 2025, "YearBackwards"},
      {DocKind::CreditNote, "DEMO1", 2025, "DAV-DEMO1-2025-000002"},
      {DocKind::Sale, "demo1", 2026, "Number(Site)"},
      {DocKind::Sale, "DEMO1", 10000, "Number(Year)"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(next(scheme, s.kind, s.site, s.year), s.expected) << trade_docs::kind_text(s.kind) << " " << s.year;
  }
  // Sales are counted in the invoice row, whose prefix they share. The refused steps leave no
  // trace: the 2025 row stays at 2, and there is no row for demo1 or for year 10000.
  EXPECT_EQ(series_rows(), "credit_note|DEMO1|2025|2 invoice|DEMO1|2025|2 invoice|DEMO1|2026|1 invoice|SITE2|2025|1 ");
}

TEST_F(SeriesBooks, WithoutYearlyResetTheCountRunsOn) {
  auto scheme = default_scheme();
  scheme.reset_yearly = false;
  EXPECT_EQ(next(scheme, DocKind::Sale, "DEMO1", 2025), "DFA-DEMO1-2025-000001");
  EXPECT_EQ(next(scheme, DocKind::Sale, "DEMO1", 2026), "DFA-DEMO1-2026-000002");
  EXPECT_EQ(next(scheme, DocKind::Sale, "DEMO1", 2026), "DFA-DEMO1-2026-000003");
  // The new year still gets its own row, which carries on from the old count: 2025 stays at 1 and
  // 2026 goes from 2 to 3.
  EXPECT_EQ(series_rows(), "invoice|DEMO1|2025|1 invoice|DEMO1|2026|3 ");
}

TEST_F(SeriesBooks, StoredCountsAtTheEdges) {
  const auto scheme = default_scheme();
  struct Row {
    const char* name;
    std::int64_t last;
    const char* expected;
    const char* rows_after;
  };
  // Six digits end at 999999: a stored 999998 still gives one number, while 999999 is refused
  // instead of growing to seven digits. Both refusals leave the stored count as it was.
  const std::vector<Row> rows = {
      {"last number that fits width 6", 999998, "DFA-DEMO1-2025-999999", "invoice|DEMO1|2025|999999 "},
      {"width 6 exhausted", 999999, "Number(SequenceWidth)", "invoice|DEMO1|2025|999999 "},
      {"negative count", -1, "Corrupt", "invoice|DEMO1|2025|-1 "},
  };
  for (const auto& row : rows) {
    // Clears the table first, so each case sees just its own row.
    exec(store().connection(),
         "DELETE FROM series; INSERT INTO series VALUES ('invoice', 'DEMO1', 2025, " + std::to_string(row.last) + ")");
    EXPECT_EQ(next(scheme, DocKind::Sale, "DEMO1", 2025), row.expected) << row.name;
    EXPECT_EQ(series_rows(), row.rows_after) << row.name;
  }
}

// The number, "none", or the failure's debug text.
std::string shown(const hub::HubResult<std::optional<std::string>>& r) {
  return r ? r->value_or("none") : hub::debug_text(r.error());
}

TEST_F(SeriesBooks, CommandReceiptsAnswerReplaysAndRefuseOtherContent) {
  const std::string cmd = "0190a8e4-5b1c-7000-8000-000000000001";
  // The same id as cmd, as its 16 raw bytes: the text 0190a8e4 becomes 01 90 a8 e4.
  const hub::IdBytes cmd_bytes{0x01, 0x90, 0xa8, 0xe4, 0x5b, 0x1c, 0x70, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(shown(hub::find_command_receipt(store(), cmd, 7)), "none");
  EXPECT_EQ(shown(hub::receipt_number_of_command(store(), cmd_bytes)), "none");

  ASSERT_TRUE(hub::save_command_receipt(store(), cmd, 7, "N1"));
  EXPECT_EQ(shown(hub::find_command_receipt(store(), cmd, 7)), "N1");
  // The digest tells a replay from a reuse: the same command with 8 in place of 7 is a conflict,
  // not an unknown command.
  EXPECT_EQ(shown(hub::find_command_receipt(store(), cmd, 8)), "Conflict");
  EXPECT_EQ(shown(hub::receipt_number_of_command(store(), cmd_bytes)), "N1");
  // A second save is refused even with the same digest, so a caller must look for the receipt
  // before it saves one.
  auto again = hub::save_command_receipt(store(), cmd, 7, "N2");
  EXPECT_EQ(again ? "ok" : hub::debug_text(again.error()), "Conflict");
}

// A posting as every writer makes it: replay check, number, rows, journal,
// outbox line, receipt, in one immediate transaction.
hub::HubResult<hub::PostingReceipt> post_sale(hub::Store& store, const std::string& command, std::int64_t digest,
                                              std::int64_t total_minor) {
  // An immediate transaction takes SQLite's write lock at its start, so no other connection can
  // post the same command between the receipt lookup and the save.
  auto tx = hub::begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto seen = hub::find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(seen.error());
  // The outer result holds an optional number: an error, such as a digest conflict, has already
  // returned above, and an empty optional means a new command.
  if (*seen) return hub::PostingReceipt{**seen, true};

  auto number = hub::next_document_number(store, default_scheme(), DocKind::Sale, "DEMO1", 2025);
  if (!number) return tl::unexpected(number.error());
  const std::string doc = "doc-" + command;
  auto insert = store.prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES (?1, 'sale', ?2, ?3, 'DZD')");
  if (!insert || !insert->bind(1, doc) || !insert->bind(2, *number) || !insert->bind(3, total_minor) ||
      !insert->run()) {
    return tl::unexpected(HubError::sqlite("insert"));
  }
  // Lets go of the finished insert before the journal writes and the commit.
  insert = hub::Statement();
  if (auto f = hub::journal::record_fact(store, "document", doc); !f) return tl::unexpected(f.error());
  if (auto s = hub::journal::record_sent(store.connection(), "sale:" + doc, R"({"kind":"sale"})"); !s) {
    return tl::unexpected(s.error());
  }
  if (auto r = hub::save_command_receipt(store, command, digest, *number); !r) return tl::unexpected(r.error());
  if (auto done = hub::commit(std::move(*tx)); !done) return tl::unexpected(hub::map_sql_error(done.error()));
  return hub::PostingReceipt{*number, false};
}

TEST_F(SeriesBooks, ARepeatedPostingIsAnsweredFromItsReceipt) {
  const std::string cmd = "0190a8e4-5b1c-7000-8000-00000000000a";
  auto first = post_sale(store(), cmd, 11, 500);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (hub::PostingReceipt{"DFA-DEMO1-2025-000001", false}));
  const std::string after_first = hub::testing::content_dump(store().connection());

  EXPECT_EQ(post_sale(store(), cmd, 11, 500), (hub::PostingReceipt{"DFA-DEMO1-2025-000001", true}));
  EXPECT_EQ(post_sale(store(), cmd, 12, 600), tl::unexpected(HubError::conflict()));
  EXPECT_EQ(hub::testing::content_dump(store().connection()), after_first);

  // A new command with an old digest is a new posting. Its number ending in 000002 also shows that
  // neither the replay nor the conflict used one up.
  auto second = post_sale(store(), "0190a8e4-5b1c-7000-8000-00000000000b", 11, 500);
  EXPECT_EQ(second, (hub::PostingReceipt{"DFA-DEMO1-2025-000002", false}));
}

}  // namespace
