// Verification against a plain reading of what it answers: the chain walked
// line by line, each fact's latest payload kept, every fact read with its own
// queries. Seeded random books, big enough to be cut into several parts and
// ranges, with every kind of fact, rows out of order, orphans, later
// versions, then facts changed, removed and added behind the journal's back
// and lines edited; read alone and shared, the answer must be the reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hub/journal.hpp"
#include "hub/verify.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::exec;

// The verification as it reads, one step after the other.
HubResult<Verification> reference(Store& store) {
  Connection& conn = store.connection();
  // The chain and the facts are read in one transaction, so they describe the same moment even if
  // another connection writes meanwhile.
  exec(conn, "BEGIN");
  Verification out;
  out.head = std::string(kZeroHash);
  // The first line must link to the zero hash, which is also the head reported for an empty
  // journal.
  std::string expected(kZeroHash);
  // Keyed by kind and id joined with a colon. The facts found in the books are taken out below, so
  // what is left at the end is known to the journal alone.
  std::map<std::string, std::string> latest;
  // Failing returns go through here, or the connection would be left inside the transaction.
  const auto rolled_back = [&](HubError error) -> HubResult<Verification> {
    exec(conn, "ROLLBACK");
    return tl::unexpected(std::move(error));
  };
  {
    auto stmt = conn.prepare("SELECT seq, key, fact, payload, prev, hash FROM journal ORDER BY seq");
    if (!stmt) return rolled_back(map_sql_error(stmt.error()));
    for (;;) {
      auto more = stmt->step();
      if (!more) return rolled_back(map_sql_error(more.error()));
      if (!*more) break;
      auto row = read_columns<col::Integer, col::Text, col::OptText, col::Text, col::Text, col::Text>(*stmt);
      if (!row) return rolled_back(map_sql_error(row.error()));
      const auto& [seq, key, fact, payload, prev, hash] = *row;
      ++out.lines;
      // Keeps the first break and walks on. An edited payload fails on the hash, an edited prev on
      // the link.
      if (!out.broken_at && (prev != expected || hash != chain_hash(prev, key, payload))) out.broken_at = seq;
      // The stored hash is carried forward even when it is wrong, so one edited line is not held
      // against the lines after it.
      expected = hash;
      out.head = hash;
      // Lines come in seq order, so a later version of a fact replaces the earlier one. Lines
      // without a fact take part in the chain only.
      if (fact) latest[*fact] = payload;
    }
  }
  for (std::string_view kind : kFactKinds) {
    auto ids = fact_ids(conn, kind);
    if (!ids) return rolled_back(ids.error());
    // Sorted on a copy to find an id listed twice. The loop below keeps the order of the original
    // list, which sets the order of the answer.
    std::vector<std::string> sorted = *ids;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return rolled_back(HubError(HubErrorKind::Corrupt));
    for (const std::string& id : *ids) {
      auto current = fact_payload(store, kind, id);
      if (!current) return rolled_back(current.error());
      auto found = latest.find(std::string(kind) + ":" + id);
      const bool journalled = found != latest.end();
      // A fact is altered when the journal and the books both have a payload and the two differ.
      const bool differs = journalled && *current && found->second != **current;
      // Erased even when the payload differs or is absent, so the fact is not reported a second
      // time among the leftovers.
      if (journalled) latest.erase(found);
      // Passes over facts that agree, and those without a current payload. What goes on is either
      // altered, or present in the books but never journalled, which counts as missing.
      if (!differs && (journalled || !*current)) continue;
      auto label = fact_label(conn, kind, id);
      if (!label) return rolled_back(label.error());
      (differs ? out.altered : out.missing).push_back(*label);
    }
  }
  // Facts the journal names but the books do not list, given by their raw names in the map's
  // sorted order, after those already found missing.
  for (auto& [fact, payload] : latest) out.missing.push_back(fact);
  auto guarded = guards_present(conn);
  if (!guarded) return rolled_back(map_sql_error(guarded.error()));
  out.guarded = *guarded;
  exec(conn, "COMMIT");
  return out;
}

// Makes random books through one generator: fill() writes facts and journals most of them, then
// tamper() changes some without journalling it. tamper() picks from the ids that fill() collected,
// so it must come second.
class ReferenceTest : public testing::JournalBooks {
 protected:
  // Every draw shifts all later ones, so adding or moving a call changes the books that a given
  // seed produces.
  std::mt19937_64 random;
  // Gives each id and command its number. It runs on from one set of books to the next, so
  // replaying a seed means running the sets in the same order.
  int made = 0;
  // Documents of ids in the order they are journalled (time-ordered, as a
  // counter posts them), and now and then one journalled again soon after.
  bool ordered = false;
  // Has an effect together with the ids' order: some documents are journalled again while still
  // among the newest ten.
  bool near_versions = false;

  // From 0 up to below - 1. The bound must be above zero, as it divides.
  int pick(int below) { return static_cast<int>(random() % static_cast<std::uint64_t>(below)); }
  bool chance(int percent) { return pick(100) < percent; }

  // Ids of several forms, some time-ordered, most not, a few with texts JSON
  // escapes.
  std::string fresh_id() {
    // Counted up before use, so ids of every form stay distinct whatever the random parts turn out
    // to be.
    ++made;
    // About one id in ten is a short text, one in ten holds a quote and a backslash, and the rest
    // look like UUIDs.
    switch (pick(10)) {
      case 0: return "t" + std::to_string(100000 + made);
      case 1: return "q\"u\\o" + std::to_string(made);
      default: {
        char id[40];
        // The text takes 36 characters and its end mark, within the 40 given, as long as the
        // counter fits in five hex digits.
        std::snprintf(id, sizeof id, "019%05x-%04x-7%03x-8%03x-%012llx", made, pick(65536), pick(4096), pick(4096),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
        return id;
      }
    }
  }
  static std::string quoted(const std::string& text) {
    // An SQL literal with single quotes doubled, so a'b becomes 'a''b'. Double quotes and
    // backslashes need nothing here.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  void maybe_record(const std::string& kind, const std::string& id) {
    // Usually one fact in ten stays out of the journal and should come back as missing. With
    // ordered ids and no near versions all are recorded, but the draw is still made.
    if (chance(ordered && !near_versions ? 100 : 90)) record(kind, id);
  }
  void sent_lines(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(++made);
      // No fact is given, so these lines lengthen the chain and separate the facts without adding
      // anything to compare.
      auto done = append(conn(), "sent:command:" + n, std::nullopt, R"({"n":)" + n + "}");
      ASSERT_TRUE(done) << debug_text(done.error());
    }
  }

  std::string ordered_id() {
    char id[40];
    // The parts between the counter and the random tail are fixed, so ids sort as text in the
    // order they were made.
    std::snprintf(id, sizeof id, "019%05x-0000-7000-8000-%012llx", ++made, static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    return id;
  }

  // A document with rows of every section, in a random order.
  void document(std::vector<std::string>& into) {
    const std::string id = ordered ? ordered_id() : fresh_id();
    into.push_back(id);
    const std::string q = quoted(id);
    // The reason sometimes holds a tab and double quotes, which JSON must escape.
    exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, day, customer, reason) VALUES (" + q +
                     ", 'sale', 'N-" + std::to_string(made) + "', " + std::to_string(pick(100000)) + ", 'DZD', " +
                     std::to_string(20000 + pick(400)) + ", " + (chance(50) ? "'c1'" : "NULL") + ", " +
                     (chance(10) ? "'tab\tand \"quote\"'" : "NULL") + ")");
    std::vector<std::string> rows;
    for (int n = pick(3); n > 0; --n) {
      rows.push_back("INSERT INTO payments (document, line, method, amount_minor, currency) VALUES (" + q + ", " +
                     std::to_string(n * 3) + ", 'cash', " + std::to_string(pick(9999) + 1) + ", 'DZD')");
    }
    for (int n = pick(5); n > 0; --n) {
      rows.push_back("INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat) VALUES (" +
                     q + ", " + std::to_string(n) + ", 'p" + std::to_string(pick(50)) + "', 'U', 1000, 10, 10, 'std')");
    }
    if (chance(70)) rows.push_back("INSERT INTO sale_taxes VALUES (" + q + ", 'std', 1900, 100, 19)");
    if (chance(10)) rows.push_back("INSERT INTO sale_free VALUES (" + q + ", 1, 'p1', 'U', 1000)");
    if (chance(5)) rows.push_back("INSERT INTO credit_lines VALUES (" + q + ", 'o1', 2, 1000, 1)");
    if (chance(5)) rows.push_back("INSERT INTO refunds (credit_note, method, amount_minor, currency, day) VALUES (" + q +
                                  ", 'cash', 5, 'DZD', 20001)");
    for (int n = pick(5); n > 0; --n) {
      // Lines that repeat (ordered by the id then), and now and then a line
      // or an id SQLite orders its own way.
      const std::string line = chance(3) ? "'x'" : chance(3) ? "1.5" : std::to_string(pick(3));
      // Two movements in a thousand get no id, which can make the whole verification end in an
      // error instead of an answer.
      const std::string move_id = pick(1000) < 2 ? "NULL" : quoted(fresh_id());
      rows.push_back("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES (" + move_id +
                     ", 'p1', 'w1', 'sale', -1000, " + q + ", " + line + ")");
    }
    // Stored order then says nothing about line order, so a reader that forgets to sort gives a
    // different payload.
    std::shuffle(rows.begin(), rows.end(), random);
    // Some rows come later, after other documents.
    for (const std::string& row : rows) (chance(5) ? late_rows : now_rows).push_back(row);
    // Written before the document is journalled, so its recorded payload includes them. The rows
    // held back are not in it, and can make the document differ later.
    for (const std::string& row : now_rows) exec(conn(), row);
    now_rows.clear();
    maybe_record("document", id);
  }
  // The first list is emptied for each document; the second gathers rows across documents until
  // fill() writes them.
  std::vector<std::string> now_rows, late_rows;

  void other_facts(std::vector<std::pair<std::string, std::string>>& into) {
    const std::string id = fresh_id();
    const std::string q = quoted(id);
    const std::string day = std::to_string(20000 + pick(300));
    switch (pick(10)) {
      case 0:
        exec(conn(), "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES (" + q + ", 'c1', " + day + ", 5, 'DZD', 'cash')");
        into.emplace_back("receipt", id);
        break;
      case 1:
        exec(conn(), "INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method) VALUES (" + q + ", 's1', " + day + ", 5, 'DZD', 'cash')");
        into.emplace_back("supplier_payment", id);
        break;
      case 2:
        // One cheque in five has no state row and may have no debits either, so a cheque can be
        // named without any row behind it.
        if (chance(80)) exec(conn(), "INSERT INTO cheque_states (cheque, status, day, updated_ms) VALUES (" + q + ", 'in_hand', " + day + ", 1)");
        for (int s = pick(3); s > 0; --s) {
          exec(conn(), "INSERT INTO cheque_debits (cheque, seq, number, amount_minor, currency, day) VALUES (" + q + ", " + std::to_string(s) + ", '7', 5, 'DZD', " + day + ")");
        }
        into.emplace_back("cheque", id);
        break;
      case 3:
        exec(conn(), "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency, closed_at_ms) VALUES (" + q + ", 'd', 'u', 1, 0, 'DZD', 2)");
        into.emplace_back("cash", id);
        break;
      case 4:
        exec(conn(), "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES (" + q + ", " + day + ", 5, 'DZD', 1)");
        into.emplace_back("opening", id);
        break;
      case 5:
        exec(conn(), "INSERT INTO supplier_opening_balances (supplier, day, amount_minor, currency, at_ms) VALUES (" + q + ", " + day + ", 5, 'DZD', 1)");
        into.emplace_back("supplier_opening", id);
        break;
      case 6:
        exec(conn(), "INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, at_ms, digest) VALUES (" + q + ", " + day + ", 'rent', 'Loyer é', 5, 'DZD', 'cash', 1, 1)");
        into.emplace_back("expense", id);
        break;
      case 7:
        exec(conn(), "INSERT INTO returnable_moves (id, customer, returnable, qty, day, at_ms) VALUES (" + q + ", 'c1', 'r1', 2, " + day + ", 1)");
        into.emplace_back("returnable_move", id);
        break;
      default: {
        // A movement of no document (a source that names none, now and then a
        // blob), with lots now and then.
        const std::string source = chance(10) ? "CAST('b' AS BLOB)" : quoted(chance(50) ? fresh_id() : "adjust");
        // Its source is not a document of these books, so the movement has to be checked as a fact
        // of its own.
        exec(conn(), "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES (" + q + ", 'p1', 'w1', 'adjust', 1000, " + source + ", 0)");
        into.emplace_back("movement", id);
        if (chance(30)) {
          // One to three lots, numbered downwards, so they are not inserted in the order of their
          // names.
          for (int l = pick(3) + 1; l > 0; --l) {
            exec(conn(), "INSERT INTO lots (movement, lot, qty_milli, at_ms) VALUES (" + q + ", 'L" + std::to_string(l) + "', 10, 1)");
          }
          into.emplace_back("lots", id);
        }
      }
    }
    // Journals the last fact added, which is the lots when there are any.
    maybe_record(into.back().first, into.back().second);
    // With lots present the line above did not reach the movement itself, so it gets its own
    // chance here under the same id.
    if (into.back().first == "lots") maybe_record("movement", id);
  }

  void fill(int documents_wanted) {
    exec(conn(), "PRAGMA foreign_keys = OFF; BEGIN IMMEDIATE");
    for (int i = 0; i < documents_wanted; ++i) {
      document(documents);
      // More than ten documents are needed because the next line reaches back up to nine places
      // from the newest. The upper bound keeps these repeats in the early part of the chain.
      if (near_versions && documents.size() > 10 && documents.size() < 2000 && chance(2)) {
        const std::string& again = documents[documents.size() - 1 - static_cast<std::size_t>(pick(10))];
        exec(conn(), "UPDATE documents SET total_minor = total_minor + 1 WHERE id = " + quoted(again));
        // Journalled without a draw, so the new version is recorded even if the first one was
        // skipped.
        record("document", again);
      }
      if (chance(30)) other_facts(facts);
      if (chance(80)) sent_lines(pick(8));
    }
    // Before the later versions, so a document journalled again there takes in its late rows.
    for (const std::string& row : late_rows) exec(conn(), row);
    // Later versions, journalled.
    for (int i = 0; i < (ordered ? 0 : documents_wanted / 20); ++i) {
      // A twentieth as many as the documents, 250 for 5,000, drawn from anywhere. Ordered books
      // get none, since these lines would break the order of their ids.
      const std::string& id = documents[static_cast<std::size_t>(pick(static_cast<int>(documents.size())))];
      exec(conn(), "UPDATE documents SET total_minor = total_minor + 1 WHERE id = " + quoted(id));
      record("document", id);
    }
    exec(conn(), "COMMIT");
  }
  // Ids of the documents made, kept for later versions and for tampering.
  std::vector<std::string> documents;
  // Kind and id of the other facts. A movement with lots appears twice, once under each kind.
  std::vector<std::pair<std::string, std::string>> facts;

  // Behind the journal's back.
  void tamper() {
    exec(conn(), "BEGIN IMMEDIATE");
    // Documents are drawn with repeats, so one may be changed more than once or already be gone,
    // and a statement may then touch no row.
    for (int i = 0; i < 30; ++i) {
      const std::string& id = documents[static_cast<std::size_t>(pick(static_cast<int>(documents.size())))];
      switch (pick(5)) {
        case 0: exec(conn(), "UPDATE documents SET currency = 'EUR' WHERE id = " + quoted(id)); break;
        // With foreign keys off, the document's payments and movements stay behind as orphans.
        case 1: exec(conn(), "DELETE FROM documents WHERE id = " + quoted(id)); break;
        case 2: exec(conn(), "UPDATE stock_movements SET qty_milli = 1 WHERE source = " + quoted(id)); break;
        case 3: exec(conn(), "DELETE FROM payments WHERE document = " + quoted(id)); break;
        default: exec(conn(), "INSERT OR IGNORE INTO payments (document, line, method, amount_minor, currency) VALUES (" + quoted(id) + ", 99, 'cash', 1, 'DZD')");
      }
    }
    // The check for an empty list protects the draw, which would divide by zero. Kinds not named
    // below are left as they are.
    for (int i = 0; i < 10 && !facts.empty(); ++i) {
      const auto& [kind, id] = facts[static_cast<std::size_t>(pick(static_cast<int>(facts.size())))];
      if (kind == "receipt") exec(conn(), "DELETE FROM customer_receipts WHERE id = " + quoted(id));
      if (kind == "cheque") exec(conn(), "DELETE FROM cheque_states WHERE cheque = " + quoted(id));
      if (kind == "movement") exec(conn(), "UPDATE stock_movements SET line = 7 WHERE id = " + quoted(id));
      if (kind == "lots") exec(conn(), "DELETE FROM lots WHERE movement = " + quoted(id));
      if (kind == "expense") exec(conn(), "UPDATE expenses SET label = 'x' WHERE id = " + quoted(id));
    }
    // Facts never journalled, and lines of facts the books never had.
    std::vector<std::pair<std::string, std::string>> unjournalled;
    for (int i = 0; i < 5; ++i) other_facts(unjournalled);
    // A missing id, an empty id, an unknown kind, a name without a colon and a short id: none
    // matches a fact of the books, so the reference reports them by these raw names.
    for (const char* fact : {"document:zz-gone", "receipt:", "nothing:1", "cash", "movement:a"}) {
      auto done = append(conn(), "fact:" + std::string(fact) + "#1", std::string_view(fact), "[]");
      ASSERT_TRUE(done) << debug_text(done.error());
    }
    exec(conn(), "COMMIT");
  }
};

TEST_F(ReferenceTest, RandomBooksAnswerAsTheReferenceAloneAndShared) {
  struct Books {
    const char* name;
    bool ordered, near_versions;
  };
  // A new seed on each run, shown in the trace so that a failure can be repeated by putting its
  // value here.
  const std::uint64_t seed = std::random_device{}();
  for (const Books books : {Books{"ids in no order", false, false}, Books{"ids in their lines' order", true, false},
                            Books{"in order, some journalled again soon after", true, true}}) {
    SCOPED_TRACE(std::string(books.name) + ", seed " + std::to_string(seed));
    ordered = books.ordered;
    near_versions = books.near_versions;
    reopen_fresh();
    // All three sets start from the same seed; they differ through the flags, which change which
    // draws are made.
    random.seed(seed);
    documents.clear();
    facts.clear();
    fill(5000);
    tamper();
    // Half of the books keep an intact chain, so differences in the facts are also tried without a
    // break.
    if (chance(50)) {
      // Lines edited: a payload here, a link there.
      const std::int64_t lines = testing::int_of(conn(), "SELECT max(seq) FROM journal");
      // The trigger has to go first, as it refuses updates. Lines are drawn from 1 to the last,
      // and a line whose prev is its own hash cannot link to the one before it.
      exec(conn(), "DROP TRIGGER journal_no_update; UPDATE journal SET payload = payload || ' ' WHERE seq = " +
                       std::to_string(1 + pick(static_cast<int>(lines))) + "; UPDATE journal SET prev = hash WHERE seq = " +
                       std::to_string(1 + pick(static_cast<int>(lines))));
    }
    // At least 18,023 lines. Documents and sent lines alone bring about 4,500 + 14,000 on average,
    // and the other facts add more than 1,000.
    ASSERT_GT(testing::int_of(conn(), "SELECT count(*) FROM journal"), 16384 * 1.1);  // parts of the chain
    auto own = open_store(path());
    ASSERT_TRUE(own);
    // A movement of a removed document may have no id: then both fail alike.
    const auto expected = reference(*own);
    if (expected) {
      // After the tampering an answer that finds nothing would mean that the comparison below
      // proves little.
      EXPECT_GT(expected->altered.size() + expected->missing.size(), 0u);
    }
    for (unsigned helpers : {0u, 2u, 5u}) {
      // The whole result is compared, including the order of the altered and missing lists, or the
      // error when the reference failed. None, two and five helpers must all agree with it.
      const auto got = verify(*own, helpers);
      EXPECT_EQ(got, expected) << helpers << " helpers: " << (got ? "an answer" : debug_text(got.error()));
    }
  }
}

}  // namespace
}  // namespace hub::journal
