/*
 * Checks the journal, a table of lines in which every hash covers the previous line's hash, the
 * line's key and its payload. The tests go from the hash and the bare append, through the JSON
 * text of single values and of whole facts, to the two callers that add lines: one for changed
 * facts, one for sent messages. The fixture reads the table back with plain SQL and recomputes the
 * chain, so the results do not rest on the journal's own reading code. The last tests build books
 * of an older schema and open them, which makes the migration write the first lines.
 */
#include "hub/journal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/kernel/hex.hpp"
#include "hub/digest.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::HubError;
using hub::testing::exec;
using hub::testing::int_of;
using hub::testing::TempDir;
using hub::testing::text_of;

// Stands in as prev for the first line, which has no predecessor. It has the length of a SHA-256
// digest in hex, so prev is 64 characters there too.
const std::string kZero(64, '0');

std::string hex(const hub::Sha256Digest& d) {
  std::string out;
  kernel::hex::append(out, d);
  return out;
}

class JournalBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(dir_.file("hub.sqlite"));
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  hub::Store& store() { return *store_; }
  hub::Connection& conn() { return store_->connection(); }

  // A journal row copied out of the database. A null fact reads as "-", which keeps lines that
  // belong to no fact apart from an empty string.
  struct Line {
    std::int64_t seq;
    std::string key, fact, payload, prev, hash;
  };
  std::vector<Line> lines() {
    std::vector<Line> out;
    auto stmt = conn().prepare("SELECT seq, key, coalesce(fact, '-'), payload, prev, hash FROM journal ORDER BY seq");
    EXPECT_TRUE(stmt);
    while (stmt->step().value_or(false)) {
      // The texts are copied at once because SQLite keeps column text only until the next step of
      // the statement.
      out.push_back({stmt->column_int64(0), std::string(stmt->column_text(1)), std::string(stmt->column_text(2)),
                     std::string(stmt->column_text(3)), std::string(stmt->column_text(4)),
                     std::string(stmt->column_text(5))});
    }
    return out;
  }
  // Every line's prev is its predecessor's hash and its hash is recomputed.
  void expect_chain_sound() {
    // Numbering must run 1, 2, 3 with no gap, and the first prev must be the zeros. An empty
    // journal passes, so tests that expect lines check their number separately.
    std::string prev = kZero;
    std::int64_t seq = 0;
    for (const auto& l : lines()) {
      EXPECT_EQ(l.seq, ++seq);
      EXPECT_EQ(l.prev, prev) << l.key;
      // The hash is recomputed from the line's own stored prev, so a wrong link and a wrong hash
      // show up as separate failures.
      EXPECT_EQ(l.hash, hub::journal::chain_hash(l.prev, l.key, l.payload)) << l.key;
      prev = l.hash;
    }
  }

  // Declared before the store so that it is destroyed after it: the database is closed before its
  // directory goes away.
  TempDir dir_;
  std::optional<hub::Store> store_;
};

TEST(ChainHash, IsSha256OfPrevKeyAndPayloadJoinedByLineFeeds) {
  const std::string h = hub::journal::chain_hash(kZero, "fact:cash:s1#1", R"(["cash"])");
  // The expected value is built by hand from the joined text, which pins the separators and their
  // order. A change to either would make the hashes of existing books impossible to recompute.
  EXPECT_EQ(h, hex(hub::sha256(kZero + "\nfact:cash:s1#1\n[\"cash\"]")));
  EXPECT_EQ(h.size(), 64u);
  // A change in any one byte of any part moves the hash.
  EXPECT_NE(h, hub::journal::chain_hash("1" + kZero.substr(1), "fact:cash:s1#1", R"(["cash"])"));
  EXPECT_NE(h, hub::journal::chain_hash(kZero, "fact:cash:s1#2", R"(["cash"])"));
  // Only a space after the closing bracket differs. Both texts are the same JSON, but the hash
  // covers the bytes, so a payload must be stored exactly as it was hashed.
  EXPECT_NE(h, hub::journal::chain_hash(kZero, "fact:cash:s1#1", R"(["cash"] )"));
}

TEST_F(JournalBooks, FirstLineStartsFromZerosAndHeadFollowsTheChain) {
  auto empty = hub::journal::head(conn());
  ASSERT_TRUE(empty);
  // With no lines the head is sequence 0 and the zeros, the very values from which the first line
  // takes its number and prev.
  EXPECT_EQ(*empty, (hub::journal::Head{0, kZero}));

  ASSERT_TRUE(hub::journal::append(conn(), "sent:a", std::nullopt, "[]"));
  ASSERT_TRUE(hub::journal::append(conn(), "fact:x:1#1", "x:1", "[1]"));
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].seq, 1);
  EXPECT_EQ(all[0].prev, kZero);
  EXPECT_EQ(all[0].fact, "-");
  EXPECT_EQ(all[1].fact, "x:1");
  expect_chain_sound();
  EXPECT_EQ(*hub::journal::head(conn()), (hub::journal::Head{2, all[1].hash}));

  // The key is unique over the whole journal: a second "sent:a" is refused even though it would
  // have another place in the chain and so another hash.
  auto again = hub::journal::append(conn(), "sent:a", std::nullopt, "[]");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), HubError::conflict());
}

TEST_F(JournalBooks, TheJournalRefusesEveryUpdateAndDelete) {
  // A line has to exist first. SQLite triggers fire per row, so on an empty table these updates
  // and deletes would touch nothing and succeed.
  ASSERT_TRUE(hub::journal::append(conn(), "sent:a", std::nullopt, "[]"));
  for (const char* sql : {"UPDATE journal SET payload = '[1]'", "UPDATE journal SET fact = 'x'", "DELETE FROM journal",
                          "DELETE FROM journal WHERE seq = 1"}) {
    auto done = conn().execute_batch(sql);
    ASSERT_FALSE(done) << sql;
    EXPECT_EQ(hub::debug_text(hub::map_sql_error(done.error())), R"(Sqlite("the journal is never changed"))") << sql;
  }
  EXPECT_EQ(lines().size(), 1u);

  EXPECT_EQ(hub::journal::guards_present(conn()), true);
  // One missing trigger is enough for the guards to count as absent, even with the other
  // protection still in place.
  exec(conn(), "DROP TRIGGER journal_no_delete");
  EXPECT_EQ(hub::journal::guards_present(conn()), false);
}

// Integers are written bare, while reals go in quotes, so the integer 3 and the real 3.0 give 3
// and "3". Reals are spelled out without an exponent, as 1e-7 shows, and 9e999 is too large for a
// double and becomes "inf". Blobs turn into lowercase hex. These texts are hashed, so any change
// in the formatting would give an unchanged fact a new payload.
TEST_F(JournalBooks, ColumnValuesAreWrittenByStorageClass) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Row {
    const char* expr;
    std::string json;
  };
  // In the invalid texts, e2 82 is the start of a three-byte character cut short, so both bytes
  // give one U+FFFD and the following 41 survives as A. In ed a0 80, a surrogate, a0 may not
  // follow ed, so each byte is a part of its own and three marks come out. The same rule gives two
  // for c0 af and four for f4 90 80 80, which would lie above U+10FFFF.
  const std::vector<Row> rows = {
      {"NULL", "null"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"2.5", R"("2.5")"},
      {"3.0", R"("3")"},
      {"-0.0", R"("-0")"},
      {"1e-7", R"("0.0000001")"},
      {"1e21", R"("1000000000000000000000")"},
      {"0.1 + 0.2", R"("0.30000000000000004")"},
      {"9e999", R"("inf")"},
      {"-9e999", R"("-inf")"},
      {"x'00ab'", R"("00ab")"},
      {"x''", R"("")"},
      {"'a\"b\\c/d'", R"("a\"b\\c/d")"},
      {"char(8, 9, 10, 12, 13, 1, 31, 127)", "\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\""},
      {"'é ع €😀'", "\"é ع €😀\""},
      // Not UTF-8: each maximal invalid part becomes one U+FFFD, never dropped.
      {"CAST(x'61ff62' AS TEXT)", "\"a" + kFffd + "b\""},
      {"CAST(x'e28241' AS TEXT)", "\"" + kFffd + "A\""},
      {"CAST(x'eda080' AS TEXT)", "\"" + kFffd + kFffd + kFffd + "\""},
      {"CAST(x'c0af' AS TEXT)", "\"" + kFffd + kFffd + "\""},
      {"CAST(x'f4908080' AS TEXT)", "\"" + kFffd + kFffd + kFffd + kFffd + "\""},
      {"CAST(x'41f09f98' AS TEXT)", "\"A" + kFffd + "\""},
  };
  for (const auto& row : rows) {
    auto stmt = conn().prepare(std::string("SELECT ") + row.expr);
    ASSERT_TRUE(stmt) << row.expr;
    ASSERT_TRUE(stmt->step().value_or(false)) << row.expr;
    std::string out;
    hub::journal::sql_value_json(*stmt, 0, out);
    EXPECT_EQ(out, row.json) << row.expr;
  }
}

TEST_F(JournalBooks, ADocumentPayloadHoldsEverySectionInOrder) {
  exec(conn(), R"sql(
    INSERT INTO documents (id, kind, number, total_minor, currency, customer, day, correction)
      VALUES ('d1', 'sale', 'N1', 1250, 'DZD', 'c1', 20154, 0);
    INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day, session)
      VALUES ('d1', 2, 'cheque', 250, 'DZD', 'CH-7', 'BNA', 20160, NULL),
             ('d1', 1, 'cash', 1000, 'DZD', NULL, NULL, NULL, 's1');
    INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat)
      VALUES ('d1', 1, 'p1', 'unit', 2000, 625, 1250, 'A');
    INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor)
      VALUES ('d1', 'B', 0, 0, 0), ('d1', 'A', 1900, 1050, 200);
    INSERT INTO sale_free (document, n, product, level, count_milli) VALUES ('d1', 1, 'p1', 'unit', 1000);
    INSERT INTO credit_lines (document, original, original_line, qty_milli, returned) VALUES ('d1', 'd0', 3, 2000, 1);
    INSERT INTO refunds (credit_note, method, amount_minor, currency, session, customer, day, from_cheque)
      VALUES ('d1', 'cash', 100, 'DZD', 's1', 'c1', 20154, 0);
    INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, reason)
      VALUES ('m2', 'p1', 'w1', 'sale', -1000, 'd1', 1, 'free'),
             ('m1', 'p1', 'w1', 'sale', -2000, 'd1', 1, NULL),
             ('m0', 'p1', 'w1', 'sale', -5, 'd1', 0, NULL);
  )sql");
  auto payload = hub::journal::fact_payload(store(), "document", "d1");
  ASSERT_TRUE(payload) << payload.error();
  // The header comes first, then payments, prices, taxes, free lines, credits, refunds and
  // movements. Payments are sorted by line, taxes by code, and the movements come out as m0, m1,
  // m2. A movement belongs to the document through its source column, and columns without a value
  // stay as null so that the positions hold.
  EXPECT_EQ(payload->value_or("none"),
            R"(["document",["doc","sale","N1",1250,"DZD",20154,"c1",null,null,null,null,0],)"
            R"(["pay",1,"cash",1000,"DZD",null,null,null,"s1"],["pay",2,"cheque",250,"DZD","CH-7","BNA",20160,null],)"
            R"(["price",1,"p1","unit",2000,625,1250,"A"],["tax","A",1900,1050,200],["tax","B",0,0,0],)"
            R"(["free",1,"p1","unit",1000],["credit",3,2000,1],["refund","cash",100,"DZD","s1","c1",20154,0],)"
            R"(["move","m0","p1","w1","sale",-5,0,null],["move","m1","p1","w1","sale",-2000,1,null],)"
            R"(["move","m2","p1","w1","sale",-1000,1,"free"]])");
}

TEST_F(JournalBooks, EachFactKindReadsItsSections) {
  // Some columns are filled only to show that they stay out of the payload: updated_ms of the
  // cheque state, at_ms of the opening balances, and by_user, at_ms and digest of the expense. A
  // returnable move does carry its at_ms, here 8.
  exec(conn(), R"sql(
    INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('d2', 'sale', 'N2', 5, 'DZD');
    INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, reference, bank, due_day, session, correction)
      VALUES ('r1', 'c1', 20154, 5000, 'DZD', 'cheque', 'CH-1', 'BNA', 20160, 's1', 1);
    INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method, reference, bank, due_day, session, correction)
      VALUES ('sp1', 'f1', 20154, 700, 'DZD', 'transfer', 'VIR', NULL, NULL, NULL, 0);
    INSERT INTO cheque_states (cheque, status, day, note, debited, updated_ms) VALUES ('k1', 'bounced', 20155, 'no funds', 1, 5);
    INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day, correction)
      VALUES ('k1', 2, 'CH-1', 'c1', 10, 'DZD', 20156, 0), ('k1', 1, 'CH-1', 'c1', 5000, 'DZD', 20155, 1),
             ('k2', 1, 'CH-2', NULL, 1, 'DZD', 20155, 0);
    INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency)
      VALUES ('s1', 'main', 'u1', 1741300000000, 10000, 'DZD');
    INSERT INTO opening_balances (customer, day, amount_minor, currency, by_user, at_ms, correction)
      VALUES ('c1', 20000, -300, 'DZD', 'u1', 9, 0);
    INSERT INTO supplier_opening_balances (supplier, day, amount_minor, currency, by_user, at_ms, correction)
      VALUES ('f1', 20001, 400, 'DZD', 'u2', 9, 1);
    INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, reference, bank, due_day, session, by_user, at_ms, correction, digest)
      VALUES ('e1', 20154, 'rent', 'March', 9000, 'DZD', 'cash', NULL, NULL, NULL, 's1', 'u1', 9, 0, 77);
    INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, reason)
      VALUES ('mv', 'p1', 'w1', 'count', 1500, 'vc1', 2, 'found');
    INSERT INTO lots (movement, lot, expiry, qty_milli, by_user, at_ms)
      VALUES ('mv', 'L2', NULL, 500, 'u1', 1), ('mv', 'L1', 20500, 1000, 'u1', 1);
    INSERT INTO returnables (id, name_fr, name_ar) VALUES ('crate', 'Caisse', 'صندوق');
    INSERT INTO returnable_moves (id, customer, returnable, qty, source, day, by_user, at_ms, note)
      VALUES ('rm1', 'c1', 'crate', -2, NULL, 20154, 'u1', 8, 'back');
  )sql");
  struct Row {
    const char* kind;
    const char* id;
    const char* expected;  // the payload, "none", or the failure's debug text
  };
  // An id that is not there gives no payload, whereas a kind that is not known is a Corrupt error.
  // A cheque exists for the journal only once it has a state, so k2 gives none despite its debit.
  // The movement payload leaves out its own id, unlike the movement entries inside a document.
  const std::vector<Row> rows = {
      {"document", "d2", R"(["document",["doc","sale","N2",5,"DZD",null,null,null,null,null,null,0]])"},
      {"document", "nope", "none"},
      {"receipt", "r1", R"(["receipt",["receipt","c1",20154,5000,"DZD","cheque","CH-1","BNA",20160,"s1",1]])"},
      {"supplier_payment", "sp1",
       R"(["supplier_payment",["payment","f1",20154,700,"DZD","transfer","VIR",null,null,null,0]])"},
      {"cheque", "k1",
       R"(["cheque",["state","bounced",20155,"no funds",1],["debit",1,"CH-1","c1",5000,"DZD",20155,1],)"
       R"(["debit",2,"CH-1","c1",10,"DZD",20156,0]])"},
      {"cheque", "k2", "none"},  // debits without a state
      {"cash", "s1", R"(["cash",["session","main","u1",1741300000000,10000,"DZD",null,null,null,null]])"},
      {"opening", "c1", R"(["opening",["balance",20000,-300,"DZD","u1",0]])"},
      {"supplier_opening", "f1", R"(["supplier_opening",["balance",20001,400,"DZD","u2",1]])"},
      {"expense", "e1", R"(["expense",["expense",20154,"rent","March",9000,"DZD","cash",null,null,null,"s1",0]])"},
      {"lots", "mv", R"(["lots",["lot","L1",20500,1000],["lot","L2",null,500]])"},
      {"movement", "mv", R"(["movement",["move","p1","w1","count",1500,"vc1",2,"found"]])"},
      {"returnable_move", "rm1", R"(["returnable_move",["move","c1","crate",-2,null,20154,"u1",8,"back"]])"},
      {"documents", "d2", "Corrupt"},
      {"", "d2", "Corrupt"},
  };
  for (const auto& row : rows) {
    auto payload = hub::journal::fact_payload(store(), row.kind, row.id);
    // Folds the three outcomes, a payload, no fact and a failure, into one string so that a single
    // table covers them all.
    const std::string got = payload ? payload->value_or("none") : hub::debug_text(payload.error());
    EXPECT_EQ(got, row.expected) << row.kind << " " << row.id;
  }
}

TEST_F(JournalBooks, AFactIsJournalledOncePerChangeAndChainsToWhateverCameBefore) {
  exec(conn(),
       "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) "
       "VALUES ('s1', 'main', 'u1', 100, 10000, 'DZD')");
  ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s1"));
  // The same fact again, unchanged: its payload equals the last one journalled, so no second line
  // appears and callers may record without checking first.
  ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s1"));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].key, "fact:cash:s1#1");
  EXPECT_EQ(lines()[0].fact, "cash:s1");

  // A line of something else comes between the two versions.
  ASSERT_TRUE(hub::journal::record_sent(conn(), "cash:s1:open", "[]"));
  // Closing the session fills the four columns that were null, which changes the payload and so
  // calls for a new version.
  exec(conn(),
       "UPDATE cash_sessions SET closed_by = 'u1', closed_at_ms = 200, counted_minor = 9000, "
       "expected_minor = 10000 WHERE id = 's1'");
  ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s1"));
  ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s1"));
  // A fact that does not exist writes nothing and is no error.
  ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s9"));

  const auto all = lines();
  ASSERT_EQ(all.size(), 3u);
  // The number after # counts versions of this fact, not lines of the journal: the line is third
  // in the chain but version 2. Its prev is the hash of the sent line in between, not that of
  // version 1.
  EXPECT_EQ(all[2].key, "fact:cash:s1#2");
  EXPECT_EQ(all[2].prev, all[1].hash);
  EXPECT_EQ(all[2].payload, R"(["cash",["session","main","u1",100,10000,"DZD","u1",200,9000,10000]])");
  expect_chain_sound();

  // An unknown kind is an error, in contrast to the unknown id s9 above, which is accepted and
  // leaves no line.
  auto bad = hub::journal::record_fact(store(), "cashes", "s1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), HubError(hub::HubErrorKind::Corrupt));
}

TEST_F(JournalBooks, ASentLineCarriesItsOwnPlaceInTheChain) {
  // Takes sequence 1, so the first sent message lands on 2 and its prev, h1, is known before the
  // table below is built.
  ASSERT_TRUE(hub::journal::append(conn(), "fact:x:1#1", "x:1", "[1]"));
  const std::string h1 = lines()[0].hash;
  struct Row {
    const char* id;
    std::string payload;
    std::string journalled;
  };
  // A JSON object is rewritten with sorted keys, no spare spaces and a "journal" entry of its
  // sequence number and the previous hash; a "journal" already there is replaced. Anything else,
  // whether an array, a number, broken text or nothing, has no place for the entry and is kept
  // byte for byte, even the trailing space of o3. The order of the rows matters, as each one takes
  // the next sequence number.
  const std::vector<Row> rows = {
      {"o1", R"({"b":1,"a":"é"})", R"({"a":"é","b":1,"journal":[2,")" + h1 + R"("]})"},
      {"o2", R"({ "journal": "old", "z": [true, null] })", ""},  // filled below: prev is o1's hash
      {"o3", R"([{"b":1,"a":2}] )", R"([{"b":1,"a":2}] )"},
      {"o4", "42", "42"},
      {"o5", "{not json", "{not json"},
      {"o6", "{\"a\":\"\xff\"}", "{\"a\":\"\xff\"}"},  // not UTF-8, so not JSON: kept as it is
      {"o7", "", ""},
  };
  for (const auto& row : rows) {
    auto out = hub::journal::record_sent(conn(), row.id, row.payload);
    ASSERT_TRUE(out) << row.id << ": " << out.error();
    const auto all = lines();
    const auto& line = all.back();
    EXPECT_EQ(line.key, std::string("sent:") + row.id);
    EXPECT_EQ(line.fact, "-");
    // The returned text is the one stored and hashed, so a caller that sends it sends exactly what
    // the journal holds.
    EXPECT_EQ(line.payload, *out) << row.id;
    if (std::string(row.id) == "o2") {
      // The expected text needs the hash of o1's line, which exists only once that row has run. It
      // is read from the line before the last.
      EXPECT_EQ(*out, R"({"journal":[3,")" + all[all.size() - 2].hash + R"("],"z":[true,null]})");
    } else {
      EXPECT_EQ(*out, row.journalled) << row.id;
    }
  }
  expect_chain_sound();

  const auto before = lines().size();
  // The same id is refused even with a different payload, and the line count shows that the
  // refusal leaves nothing behind.
  auto again = hub::journal::record_sent(conn(), "o1", "{}");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), HubError::conflict());
  EXPECT_EQ(lines().size(), before);
}

TEST_F(JournalBooks, AFailedPostingLeavesNoLine) {
  exec(conn(),
       "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) "
       "VALUES ('s1', 'main', 'u1', 100, 10000, 'DZD')");
  {
    // The inner scope ends the transaction before the lines are counted. On this same connection
    // uncommitted lines would still be visible, so counting inside it would prove nothing about
    // the rollback.
    auto tx = hub::begin_immediate(store());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(hub::journal::record_fact(store(), "cash", "s1"));
    ASSERT_TRUE(hub::journal::record_sent(conn(), "x", "{}"));
  }  // dropped without commit
  EXPECT_TRUE(lines().empty());
}

// Books made before the journal existed get one first line per fact, kind by
// kind, in the migration that creates the journal.
TEST(Backfill, AVersion24BookIsJournalledInKindOrderWhenMigrated) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  // Builds the books at schema 24, the last one without a journal. The rows then go in through a
  // raw connection, because open_store would migrate the file before they were there.
  hub::testing::build_books(path, 24);
  {
    auto raw = hub::testing::raw_open(path);
    exec(raw, R"sql(
      INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('d2', 'sale', 'N2', 300, 'DZD', 20154);
      INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('d1', 'sale', 'N1', 100, 'DZD', 20153);
      INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('d2', 1, 'cash', 300, 'DZD');
      INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)
        VALUES ('m1', 'p1', 'w1', 'sale', -1000, 'd2', 1), ('m2', 'p1', 'w1', 'count', 4000, 'vc1', 1);
      INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES ('r1', 'c1', 20154, 50, 'DZD', 'cash');
      INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method) VALUES ('sp1', 'f1', 20154, 70, 'DZD', 'cash');
      INSERT INTO cheque_debits (cheque, seq, number, amount_minor, currency, day) VALUES ('k1', 1, 'C1', 5, 'DZD', 20154);
      INSERT INTO cheque_states (cheque, status, day, updated_ms) VALUES ('k2', 'in_hand', 20154, 1);
      INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('s1', 'main', 'u1', 1, 0, 'DZD');
    )sql");
  }
  {
    auto opened = hub::open_store(path);
    ASSERT_TRUE(opened) << opened.error();
    auto& conn = opened->connection();
    auto stmt = conn.prepare("SELECT key, payload FROM journal ORDER BY seq");
    ASSERT_TRUE(stmt);
    std::vector<std::string> keys;
    while (stmt->step().value_or(false)) keys.emplace_back(stmt->column_text(0));
    // Kinds follow a fixed order, but d2 comes before d1 because it was inserted first. Two rows
    // get no line of their own: cheque k1 has a debit but no state, and movement m1 has d2 as its
    // source, so it is already inside that document's payload. Movement m2 names a source that is
    // not a document here and is journalled by itself.
    EXPECT_EQ(keys, (std::vector<std::string>{"fact:document:d2#1", "fact:document:d1#1", "fact:receipt:r1#1",
                                              "fact:supplier_payment:sp1#1", "fact:cheque:k2#1", "fact:cash:s1#1",
                                              "fact:movement:m2#1"}));
    EXPECT_EQ(text_of(conn, "SELECT payload FROM journal WHERE seq = 1"),
              R"(["document",["doc","sale","N2",300,"DZD",20154,null,null,null,null,null,0],)"
              R"(["pay",1,"cash",300,"DZD",null,null,null,null],["move","m1","p1","w1","sale",-1000,1,null]])");
    EXPECT_EQ(text_of(conn, "SELECT prev FROM journal WHERE seq = 1"), kZero);
    // Pairs each line with the one before it and counts links that do not match. The first line
    // has no partner in this join, which is why its prev is checked separately.
    EXPECT_EQ(int_of(conn, "SELECT count(*) FROM journal j JOIN journal p ON p.seq = j.seq - 1 WHERE j.prev <> p.hash"),
              0);
  }
  // Opening again adds nothing.
  auto reopened = hub::open_store(path);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(int_of(reopened->connection(), "SELECT count(*) FROM journal"), 7);
}

TEST(Backfill, BooksThatAlreadyHadTheJournalAreNotBackfilled) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  // At version 25 the journal table is already there, so the step that fills it does not run. The
  // document added behind its back must stay without a line when the store opens.
  hub::testing::build_books(path, 25);
  {
    auto raw = hub::testing::raw_open(path);
    exec(raw, "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('d1', 'sale', 'N1', 1, 'DZD')");
  }
  auto opened = hub::open_store(path);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(int_of(opened->connection(), "SELECT count(*) FROM journal"), 0);
}

TEST(Backfill, AFailureFailsTheWholeMigration) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  hub::testing::build_books(path, 24);
  {
    auto raw = hub::testing::raw_open(path);
    // SQLite keeps a blob as a blob even in a text column, so this id goes in without complaint
    // and fails only when the backfill reads it as text.
    exec(raw, "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES (x'01', 'sale', 'N1', 1, 'DZD')");
  }
  auto opened = hub::open_store(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(hub::debug_text(opened.error()), R"(Sqlite("Invalid column type Blob at index: 0, name: id"))");
  // A raw connection is needed here, since open_store would try the migration again and fail the
  // same way. Version 24 and the absent journal table show that the schema change and the lines
  // are undone together.
  auto raw = hub::testing::raw_open(path);
  EXPECT_EQ(int_of(raw, "PRAGMA user_version"), 24);
  EXPECT_EQ(int_of(raw, "SELECT count(*) FROM sqlite_master WHERE name = 'journal'"), 0);
}

}  // namespace
