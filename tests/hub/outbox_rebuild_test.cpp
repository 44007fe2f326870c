// Payloads rebuilt from the books for entries stored with the placeholder "{}".
#include <gtest/gtest.h>

#include <string>

#include "hub/outbox_rebuild.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using testing::exec;

const std::string kCommand = "0190f5c2-7b1e-7a3c-8d4e-0000000000c1";
const std::string kDoc = "0190f5c2-7b1e-7a3c-8d4e-0000000000d1";
const std::string kMove1 = "0190f5c2-7b1e-7a3c-8d4e-0000000000a1";
const std::string kMove2 = "0190f5c2-7b1e-7a3c-8d4e-0000000000a2";
const std::string kLone = "0190f5c2-7b1e-7a3c-8d4e-0000000000a3";

// Turns success and failure into one string, so both kinds of case compare the same way. On
// success it shows the lane, digest and payload that would be sent.
std::string outcome(const HubResult<OutboxEntry>& r) {
  if (!r) return debug_text(r.error());
  return r->lane + " " + std::to_string(r->digest) + " " + r->payload;
}

// The rows are inserted with plain SQL, not through the hub's own writers, so a test can set up
// books with parts absent.
class RebuildTest : public testing::FreshBooks {
 protected:
  // The digest -9 is arbitrary and belongs to no payload. Each expected text repeats it, which
  // shows that a rebuild hands on the stored digest and does not compute a new one.
  void entry(const std::string& id, const std::string& payload) {
    exec(conn(), "INSERT INTO outbox (id, lane, digest, state, payload) VALUES ('" + id + "', 'sales:A', -9, 'pending', '" +
                     payload + "')");
  }
  // A sale posted by kCommand, with its receipt.
  void sale(const std::string& day, const std::string& currency) {
    // The receipt does not hold the document's id; the number 'T-7' is what links the two rows.
    // The day is passed as SQL text so that a test can give NULL.
    exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" + kDoc +
                     "', 'sale', 'T-7', 12345, '" + currency + "', " + day + ");"
                     "INSERT INTO command_receipts VALUES ('" + kCommand + "', 1, 'T-7');");
  }
  // Quantities are in thousandths: 1500 is sent as "1.5" and -250 as "-0.25".
  void movement(const std::string& id, const std::string& source, int line, int qty_milli) {
    exec(conn(), "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('" + id +
                     "', 'p', 'w', 'sale', " + std::to_string(qty_milli) + ", '" + source + "', " +
                     std::to_string(line) + ")");
  }

};

// The placeholder is recognised by its exact text, so "{ }" with a space already counts as a
// stored payload.
TEST_F(RebuildTest, StoredPayloadsOtherThanThePlaceholderAreSentAsStored) {
  for (const std::string& payload : {std::string("{ }"), std::string("[]"), std::string(R"({"a":1,"journal":[3,"x"]})")}) {
    exec(conn(), "DELETE FROM outbox");
    // A transfer with the placeholder is refused as Corrupt further down, so getting the text back
    // here shows that no rebuild was tried.
    entry("transfer:" + kLone, payload);
    EXPECT_EQ(outcome(rebuild_outbox_payload(*store, "transfer:" + kLone)), "sales:A -9 " + payload);
  }
}

TEST_F(RebuildTest, DocumentPayload) {
  // Day 20089, counted from 1970-01-01, is the 2025-01-01 of the payload.
  sale("20089", "DZD");
  movement(kMove2, kDoc, 2, -250);
  movement(kMove1, kDoc, 1, 1500);
  entry("command:" + kCommand, "{}");
  EXPECT_EQ(outcome(rebuild_outbox_payload(*store, "command:" + kCommand)),
            "sales:A -9 "
            R"({"date":"2025-01-01","document":")" + kDoc + R"(","kind":"sale","movements":[)"
            R"({"kind":"sale","movement":")" + kMove1 + R"(","product":"p","qty":"1.5","warehouse":"w"},)"
            R"({"kind":"sale","movement":")" + kMove2 + R"(","product":"p","qty":"-0.25","warehouse":"w"}],)"
            R"("number":"T-7","rebuilt":true,"total":{"amount":"123.45","currency":"DZD"}})");
}

// Absent data keeps its key: a NULL day becomes null and a document without movements gets an
// empty list.
TEST_F(RebuildTest, DocumentWithoutDayOrMovements) {
  sale("NULL", "DZD");
  entry("command:" + kCommand, "{}");
  EXPECT_EQ(outcome(rebuild_outbox_payload(*store, "command:" + kCommand)),
            "sales:A -9 "
            R"({"date":null,"document":")" + kDoc + R"(","kind":"sale","movements":[],)"
            R"("number":"T-7","rebuilt":true,"total":{"amount":"123.45","currency":"DZD"}})");
}

// The stored row has the kind 'sale', but the payload says "receipt": a single movement's payload
// does not copy the row's kind, as a document's list of movements does. The source is passed on as
// it stands.
TEST_F(RebuildTest, MovementPayload) {
  movement(kLone, "src-1", 0, 1500);
  entry("movement:" + kLone, "{}");
  EXPECT_EQ(outcome(rebuild_outbox_payload(*store, "movement:" + kLone)),
            "sales:A -9 "
            R"({"kind":"receipt","movement":")" + kLone +
                R"(","product":"p","qty":"1.5","rebuilt":true,"source":"src-1","warehouse":"w"})");
}

TEST_F(RebuildTest, Refusals) {
  struct Case {
    const char* name;
    std::string setup;  // SQL run first
    std::string id;
    std::string expected;
  };
  // A row that is not found gives this text, while an entry that is there but cannot be rebuilt
  // gives Corrupt.
  const std::string no_row = "Sqlite(\"Query returned no rows\")";
  // The payload column is left out, so these entries depend on its default being the placeholder.
  const auto placeholder = [](const std::string& id) {
    return "INSERT INTO outbox (id, lane, digest, state) VALUES ('" + id + "', 'l', 0, 'pending');";
  };
  // A colon alone is not enough: transfer and count entries have one and are still Corrupt, as is
  // a sale in euros. When the entry, the receipt or the movement is absent, the error is that of
  // the query.
  const Case cases[] = {
      {"no entry", "", "command:" + kCommand, no_row},
      {"id without a colon", placeholder("plain"), "plain", "Corrupt"},
      {"transfer", placeholder("transfer:" + kLone), "transfer:" + kLone, "Corrupt"},
      {"count", placeholder("count:" + kLone), "count:" + kLone, "Corrupt"},
      {"command without receipt", placeholder("command:" + kCommand), "command:" + kCommand, no_row},
      {"document in euros",
       placeholder("command:" + kCommand) + "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('" +
           kDoc + "', 'sale', 'T-7', 1, 'EUR'); INSERT INTO command_receipts VALUES ('" + kCommand + "', 1, 'T-7');",
       "command:" + kCommand, "Corrupt"},
      {"movement gone", placeholder("movement:" + kLone), "movement:" + kLone, no_row},
  };
  for (const Case& c : cases) {
    // stock_movements is not cleared because no case fills it; the last case relies on it being
    // empty.
    exec(conn(), "DELETE FROM outbox; DELETE FROM documents; DELETE FROM command_receipts;" + c.setup);
    EXPECT_EQ(outcome(rebuild_outbox_payload(*store, c.id)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace hub
