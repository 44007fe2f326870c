// The payload a sent line journals: the text parsed, given its "journal"
// member and written again compactly with sorted keys. Texts already in that
// written form take a shorter way; both ways must give the same bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hub/journal.hpp"
#include "hub/values.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

class SentPayloadTest : public testing::JournalBooks {};

// What the line must hold: the parsed object with the member, written by
// json_text; any other text as it came.
std::string expected_line(const std::string& payload, std::int64_t seq, const std::string& prev) {
  nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return payload;
  parsed["journal"] = nlohmann::json::array({seq, prev});
  return json_text(parsed);
}

TEST_F(SentPayloadTest, EveryTextIsJournalledAsWrittenFromItsParse) {
  const char* payloads[] = {
      // Already written form: the member goes first, between, last, or alone.
      "{}",
      R"({"a":1})",
      R"({"z":[1,2]})",
      R"({"customer":null,"date":"2024-03-18","kind":"sale","lines":[{"movement":"m","qty":"3"}],"total":-5})",
      R"({"jo":true,"journals":false})",
      R"({"journa":0,"journal0":{"a":{}}})",
      "{\"a\":\"\xc3\xa9\",\"b\":\"\x7f\",\"z\":\"\xe6\x97\xa5\xf0\x9f\x98\x80\"}",
      R"({"a":[[],[[]],{}],"b":{"journal":1}})",
      R"({"n":123456789012345678,"m":-123456789012345678})",
      // A member of that name already there: replaced.
      R"({"journal":[1,"x"],"z":1})",
      R"({"a":1,"journal":"old"})",
      // Not in the written form: parsed and written again.
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({ "a" : 1 })",
      "{\"a\":1}\n",
      R"({"a":{"c":1,"b":2}})",
      R"({"a":[{"c":1,"b":2}]})",
      R"({"a":1.5,"b":1e3,"c":1.0,"d":-0,"e":0})",
      R"({"a":007})",
      R"({"a":1234567890123456789,"b":12345678901234567890,"c":123456789012345678901234})",
      R"({"a":-9223372036854775808,"b":-9223372036854775809})",
      R"({"a":"\"q\"","b":"\\","c":"\/","d":"\u00e9","e":"\t"})",
      R"({"é":1,"z":2})",
      R"({"z":2,"é":1})",
      R"({"a":tru})",
      R"({"a":1,})",
      R"({"a":[1,]})",
      // Not an object, or not JSON: journalled as it came.
      "[1,2]",
      R"("text")",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      R"({"a":1}x)",
      "{",
      "",
  };
  std::vector<std::string> texts(std::begin(payloads), std::end(payloads));
  // Nested deeper than the short way follows, and just as deep as it does.
  for (int depth : {63, 200}) {
    texts.push_back(R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
  }
  for (const std::string& payload : texts) {
    const Head before = head(conn()).value();
    auto out = record_sent(conn(), "o" + std::to_string(before.seq), payload);
    ASSERT_TRUE(out) << payload << ": " << debug_text(out.error());
    EXPECT_EQ(*out, expected_line(payload, before.seq + 1, before.hash)) << payload;
  }
}

// At the last possible seq no line can follow: the entry is refused, after
// the check of its key, and nothing is written.
TEST_F(SentPayloadTest, NoLineAfterTheLastSeq) {
  testing::exec(conn(),
                "INSERT INTO journal (seq, key, fact, payload, prev, hash) VALUES "
                "(9223372036854775807, 'sent:o1', NULL, '{}', '" + std::string(kZeroHash) + "', 'h')");
  struct Case {
    const char* id;
    const char* payload;
    HubError want;
  };
  const Case cases[] = {
      {"o2", R"({"a":1})", HubError(HubErrorKind::Exhausted)},
      {"o3", "not json", HubError(HubErrorKind::Exhausted)},
      {"o1", R"({"a":1})", HubError::conflict()},
  };
  for (const Case& c : cases) {
    auto out = record_sent(conn(), c.id, c.payload);
    ASSERT_FALSE(out) << c.id;
    EXPECT_EQ(out.error(), c.want) << c.id;
  }
  EXPECT_EQ(head(conn()).value().seq, std::numeric_limits<std::int64_t>::max());
  auto count = query_int64(conn(), "SELECT count(*) FROM journal");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
}

}  // namespace
}  // namespace hub::journal
