// The payloads of the ordered pass over each section (each_payload) against
// the fact's own queries (fact_payload), for movements whose order within a
// document the pass works out itself.
#include <gtest/gtest.h>

#include "hub/journal.hpp"
#include "hub/verify.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::exec;

class FactPayloadsTest : public testing::JournalBooks {};

TEST_F(FactPayloadsTest, MovementsOfADocumentInTheirOwnOrder) {
  struct Case {
    const char* name;
    const char* movements;  // (id, line) values for one document, in insertion order
  };
  const Case cases[] = {
      {"in order", "('m1', 1), ('m2', 2), ('m3', 3)"},
      {"lines backwards", "('m1', 3), ('m2', 2), ('m3', 1)"},
      {"one line, ids backwards", "('m3', 1), ('m2', 1), ('m1', 1)"},
      {"ids of several lengths", "('mb', 1), ('m', 1), ('ma', 1), ('M', 1)"},
      {"negative and large lines", "('m1', 9007199254740993), ('m2', -4), ('m3', 0)"},
      {"a text line after the numbers", "('m1', 'x'), ('m2', 2), ('m3', 1)"},
      {"a real line", "('m1', 2), ('m2', 1.5), ('m3', 1)"},
      {"a NULL id", "(NULL, 2), ('m2', 2), ('m3', 1)"},
      {"two NULL ids on one line", "(NULL, 1), (NULL, 1), ('m3', 1)"},
      {"a blob id", "(x'6d31', 1), ('m2', 1)"},
      {"a lone movement", "('m1', 1)"},
  };
  std::vector<std::string> ids;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const std::string doc = "d" + std::to_string(n);
    ids.push_back(doc);
    add_document(doc, "T-" + std::to_string(n), 100);
    std::string values = cases[n].movements;
    // Each movement's other columns differ, so that an order change shows.
    exec(conn(), "CREATE TEMP TABLE IF NOT EXISTS moves (id, line); DELETE FROM moves; INSERT INTO moves VALUES " +
                     values + ";"
                     "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) "
                     "SELECT CASE typeof(id) WHEN 'text' THEN '" + doc + "-' || id ELSE id END, 'p' || rowid, 'w1', "
                     "'sale', -rowid, '" + doc + "', line FROM moves ORDER BY rowid");
  }
  std::sort(ids.begin(), ids.end());
  const std::vector<std::string_view> sorted(ids.begin(), ids.end());
  std::vector<std::string> whole(ids.size());
  auto walked = each_payload(conn(), "document", sorted, std::nullopt, std::nullopt, [&](std::size_t i, std::optional<std::string_view> payload) {
    ASSERT_TRUE(payload);
    whole[i] = *payload;
  });
  ASSERT_TRUE(walked) << debug_text(walked.error());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[std::stoul(ids[i].substr(1))].name);
    auto own = fact_payload(*store, "document", ids[i]);
    ASSERT_TRUE(own && *own);
    EXPECT_EQ(whole[i], **own);
  }

  // Journalled from their own queries, the same books verify intact.
  for (const std::string& id : ids) record("document", id);
  const Verification v = verify_apart();
  EXPECT_TRUE(v.altered.empty());
  EXPECT_TRUE(v.missing.empty());
}

TEST_F(FactPayloadsTest, ValuesOfEveryTypeWriteTheSameText) {
  // Values of every type and the texts JSON escapes, as altered books may
  // hold them.
  exec(conn(), R"sql(
    INSERT INTO documents (id, kind, number, total_minor, currency, day, reason, supplier_number)
      VALUES ('d1', 'sale', 'N1', 2.5, x'00ff10', NULL, 'quote " back \ tab' || char(9) || char(1), 'x');
    UPDATE documents SET supplier_number = CAST(x'61ff62c3' AS TEXT) || '€' WHERE id = 'd1';
    INSERT INTO payments (document, line, method, amount_minor, currency, due_day)
      VALUES ('d1', 1, 'cash', -9223372036854775808, 'DZD', 1e300), ('d1', 2, 'cheque', 9223372036854775807, '', -0.0),
             (CAST('d1' AS BLOB), 3, 'a key that is no text', 1, 'DZD', NULL);
  )sql");
  const std::vector<std::string_view> sorted = {"d1"};
  std::string whole;
  auto walked = each_payload(conn(), "document", sorted, std::nullopt, std::nullopt, [&](std::size_t, std::optional<std::string_view> payload) {
    ASSERT_TRUE(payload);
    whole = *payload;
  });
  ASSERT_TRUE(walked) << debug_text(walked.error());
  auto own = fact_payload(*store, "document", "d1");
  ASSERT_TRUE(own && *own);
  EXPECT_EQ(whole, **own);
}

}  // namespace
}  // namespace hub::journal
