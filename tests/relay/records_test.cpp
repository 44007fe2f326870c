/*
 * Pins down which JSON texts the relay record types accept and how they are written back. A table
 * row gives a body and either the compact answer or refused; check_records sends the body through
 * round_trip, which reads it as the record type and writes the result. A record may come as an
 * object in any key order or as an array in field order, unknown keys are skipped, and the answer
 * has a fixed field order with absent optional values filled in. Pages are compared field by field
 * instead, and lists go through list_round_trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "relay/records.hpp"

namespace relay {
namespace {

// Reads T and writes it back: the answer text, or "refused".
template <class T>
std::string round_trip(std::string_view body) {
  // The bare word refused cannot be mistaken for an answer, since no JSON text starts that way, so
  // one string comparison covers both results.
  auto got = read_record_text<T>(body);
  return got ? write_record(*got) : std::string("refused");
}

// Reads a list inside the envelope that belongs to T and writes the bare list:
// {"retailers":[],"count":0} comes back as []. One unreadable element refuses the whole list.
template <class T>
std::string list_round_trip(std::string_view body) {
  auto got = read_list_text<T>(body);
  return got ? write_record(*got) : std::string("refused");
}

struct Case {
  const char* name;
  const char* body;
  const char* want;  // compact answer, or "refused"
};

// T is named by the caller and N is deduced, which works because the table is passed by reference
// and keeps its length.
template <class T, std::size_t N>
void check_records(const Case (&cases)[N]) {
  for (const Case& c : cases) EXPECT_EQ(round_trip<T>(c.body), c.want) << c.name << ": " << c.body;
}

// Both fields are required. A known key may not repeat even when the values agree, while an
// unknown key may. Case matters in keys, and text after the record other than white space refuses
// it.
TEST(RelayRecords, PairingCode) {
  // The number must be written as a plain integer: 600.0 and 6e2 have the value 600 and are still
  // refused, as is the quoted form. The range is that of a signed 64-bit integer, so
  // 9223372036854775807 passes and the next number, 2^63, does not. The array form must have
  // exactly two values.
  const Case cases[] = {
      {"object", R"({"code":"AB12","expires_in_secs":600})", R"({"code":"AB12","expires_in_secs":600})"},
      {"any key order, white space, line feed after", " \t\r\n{\"expires_in_secs\": -5, \"code\":\"x\"}\n",
       R"({"code":"x","expires_in_secs":-5})"},
      {"extra nested key", R"({"code":"A","meta":{"x":[1,{"y":null}]},"expires_in_secs":1})",
       R"({"code":"A","expires_in_secs":1})"},
      {"extra key twice", R"({"n":1,"code":"A","n":2,"expires_in_secs":1})", R"({"code":"A","expires_in_secs":1})"},
      {"array", R"(["A",9])", R"({"code":"A","expires_in_secs":9})"},
      {"i64 max", R"({"code":"A","expires_in_secs":9223372036854775807})",
       R"({"code":"A","expires_in_secs":9223372036854775807})"},
      {"i64 min", R"({"code":"A","expires_in_secs":-9223372036854775808})",
       R"({"code":"A","expires_in_secs":-9223372036854775808})"},
      {"code twice, equal", R"({"code":"A","code":"A","expires_in_secs":1})", "refused"},
      {"capital key", R"({"Code":"A","expires_in_secs":1})", "refused"},
      {"missing expiry", R"({"code":"A"})", "refused"},
      {"fraction", R"({"code":"A","expires_in_secs":600.0})", "refused"},
      {"exponent", R"({"code":"A","expires_in_secs":6e2})", "refused"},
      {"quoted", R"({"code":"A","expires_in_secs":"600"})", "refused"},
      {"2^63", R"({"code":"A","expires_in_secs":9223372036854775808})", "refused"},
      {"null code", R"({"code":null,"expires_in_secs":1})", "refused"},
      {"number code", R"({"code":7,"expires_in_secs":1})", "refused"},
      {"array of one", R"(["A"])", "refused"},
      {"array of three", R"(["A",1,null])", "refused"},
      {"trailing text", R"({"code":"A","expires_in_secs":1} x)", "refused"},
      {"two records", R"({"code":"A","expires_in_secs":1}{})", "refused"},
      {"cut", R"({"code":"A","expires_in_secs":1)", "refused"},
      {"empty", "", "refused"},
      {"string", R"("A")", "refused"},
      {"null", "null", "refused"},
  };
  check_records<PairingCode>(cases);
}

TEST(RelayRecords, ClaimedAndRetailerInviteMayDropTheirLastValue) {
  // The last field may be left off the end of the array as well as out of the object:
  // ["receiving"] fills state and leaves sale_number null. An empty array lacks the required
  // state, and a third value has no field to go to.
  const Case claimed[] = {
      {"state only", R"({"state":"receiving"})", R"({"state":"receiving","sale_number":null})"},
      {"with number", R"({"sale_number":"T-1","state":"served"})", R"({"state":"served","sale_number":"T-1"})"},
      {"array of one", R"(["receiving"])", R"({"state":"receiving","sale_number":null})"},
      {"array of two", R"(["served","T-9"])", R"({"state":"served","sale_number":"T-9"})"},
      {"empty array", "[]", "refused"},
      {"array of three", R"(["served",null,1])", "refused"},
      {"no state", R"({"sale_number":null})", "refused"},
  };
  check_records<Claimed>(claimed);
  // A second link is refused although both are null, so a repeat is judged by the key being
  // present and not by its value.
  const Case invite[] = {
      {"no link", R"({"code":"R1","expires_in_secs":60})", R"({"code":"R1","expires_in_secs":60,"link":null})"},
      {"link", R"({"code":"R1","expires_in_secs":60,"link":"x"})", R"({"code":"R1","expires_in_secs":60,"link":"x"})"},
      {"array of two", R"(["R1",60])", R"({"code":"R1","expires_in_secs":60,"link":null})"},
      {"array of one", R"(["R1"])", "refused"},
      {"link twice", R"({"code":"R1","expires_in_secs":60,"link":null,"link":null})", "refused"},
  };
  check_records<RetailerInvite>(invite);
}

TEST(RelayRecords, Collection) {
  // The keys inside method arrive as reference, kind, network and are written as kind, network,
  // reference. The record's own fields are not sorted; they keep a fixed order that starts with
  // id.
  const char* full =
      R"({"id":"c1","phone":"p1","customer_id":"u1","customer":"Sarl A","amount":"1500.00","taken_on":"2024-05-02",)"
      R"("method":{"reference":"x","kind":"card","network":"cib"},"note":"","state":"pending",)"
      R"("receipt_number":null,"reason":null,"received_at":"2024-05-02T10:00:00Z"})";
  // method may be null but its key must be there, whereas phone, receipt_number and reason may be
  // absent and are then written as null. An array has no such leeway: null holds the place of an
  // empty value, and eleven values leave received_at unfilled. The amount is text, so 1500 without
  // quotes is refused.
  const Case cases[] = {
      {"full, method keys sorted", full,
       R"({"id":"c1","phone":"p1","customer_id":"u1","customer":"Sarl A","amount":"1500.00","taken_on":"2024-05-02",)"
       R"("method":{"kind":"card","network":"cib","reference":"x"},"note":"","state":"pending",)"
       R"("receipt_number":null,"reason":null,"received_at":"2024-05-02T10:00:00Z"})"},
      {"null method, optional keys absent",
       R"({"id":"c1","customer_id":"u1","customer":"A","amount":"1","taken_on":"d","method":null,"note":"n",)"
       R"("state":"received","received_at":"t"})",
       R"({"id":"c1","phone":null,"customer_id":"u1","customer":"A","amount":"1","taken_on":"d","method":null,)"
       R"("note":"n","state":"received","receipt_number":null,"reason":null,"received_at":"t"})"},
      {"array of twelve", R"(["c1",null,"u1","A","1","d",{"kind":"cash"},"n","pending",null,null,"t"])",
       R"({"id":"c1","phone":null,"customer_id":"u1","customer":"A","amount":"1","taken_on":"d",)"
       R"("method":{"kind":"cash"},"note":"n","state":"pending","receipt_number":null,"reason":null,"received_at":"t"})"},
      {"array of eleven", R"(["c1",null,"u1","A","1","d",{"kind":"cash"},"n","pending",null,null])", "refused"},
      {"no method key",
       R"({"id":"c1","customer_id":"u1","customer":"A","amount":"1","taken_on":"d","note":"n",)"
       R"("state":"pending","received_at":"t"})",
       "refused"},
      {"amount as number",
       R"({"id":"c1","customer_id":"u1","customer":"A","amount":1500,"taken_on":"d","method":null,"note":"n",)"
       R"("state":"pending","received_at":"t"})",
       "refused"},
  };
  check_records<Collection>(cases);
}

TEST(RelayRecords, RetailerPointAndPage) {
  // The extra count is dropped from the answer. revoked takes true or false, not 1, and four array
  // values leave the required created_at unfilled.
  const Case retailer[] = {
      {"object", R"({"id":"r","customer_id":"u","customer":"C","revoked":false,"created_at":"t","count":3})",
       R"({"id":"r","customer_id":"u","customer":"C","revoked":false,"created_at":"t"})"},
      {"revoked as 1", R"({"id":"r","customer_id":"u","customer":"C","revoked":1,"created_at":"t"})", "refused"},
      {"array of four", R"(["r","u","C",true])", "refused"},
  };
  check_records<Retailer>(retailer);

  // Pages are compared as values, which shows that an absent or null prev is read as an empty
  // string and such a next as an empty optional. When reads is false, points and next are not
  // looked at.
  struct PageCase {
    const char* name;
    const char* body;
    bool reads;
    std::vector<hub::Point> points;
    std::optional<std::int64_t> next;
  };
  // Objects and arrays differ in what may be missing. {"seq":2} is a point with an empty prev, but
  // [5] is refused, and a page may omit the next key but not the second array value. In the arrays
  // row the outer array is the page, its first value the list of points and its second a null
  // next.
  const PageCase pages[] = {
      {"object", R"({"points":[{"seq":1,"prev":"00ab"},{"seq":2}],"next":2})", true, {{1, "00ab"}, {2, ""}}, 2},
      {"no next, null prev", R"({"points":[{"seq":-3,"prev":null}]})", true, {{-3, ""}}, std::nullopt},
      {"arrays", R"([[[5,"h"],[6,null]],null])", true, {{5, "h"}, {6, ""}}, std::nullopt},
      {"empty list", R"({"points":[],"next":null})", true, {}, std::nullopt},
      {"point of seq only", R"({"points":[[5]]})", false, {}, std::nullopt},
      {"page array of one", R"([[]])", false, {}, std::nullopt},
      {"points null", R"({"points":null})", false, {}, std::nullopt},
      {"seq as text", R"({"points":[{"seq":"1"}]})", false, {}, std::nullopt},
      {"next fraction", R"({"points":[],"next":1.5})", false, {}, std::nullopt},
  };
  for (const PageCase& c : pages) {
    auto got = read_record_text<Page>(c.body);
    ASSERT_EQ(got.has_value(), c.reads) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->points, c.points) << c.name;
    EXPECT_EQ(got->next, c.next) << c.name;
  }
}

// An object may leave out received_at, result, issues and foreign_currency. An array needs its
// first five values, and just the last two fields fall back to null and false, so five or six
// values read while four are refused.
TEST(RelayRecords, EntryItem) {
  // result and issues hold free JSON, written with sorted keys. There a repeated key keeps its
  // last value, {"b":1,"b":2} giving {"b":2}, where a repeated field of PairingCode is refused.
  // The number 1.50 becomes 1.5 while the text "1.50" is untouched, and 1e400 refuses the record
  // because it is out of range for a double.
  const Case cases[] = {
      {"only required", R"({"id":"e","type":"expense","status":"new"})",
       R"({"id":"e","type":"expense","status":"new","received_at":null,"result":null,"issues":null,)"
       R"("foreign_currency":false})"},
      {"result null and absent alike", R"({"id":"e","type":"t","status":"s","result":null})",
       R"({"id":"e","type":"t","status":"s","received_at":null,"result":null,"issues":null,"foreign_currency":false})"},
      {"result keys sorted, numbers kept",
       R"({"id":"e","type":"t","status":"s","received_at":"2024-01-01T09:00:00Z",)"
       R"("result":{"total":"1.50","date":"d","net":1.50,"n":{"b":1,"b":2},"big":18446744073709551615},)"
       R"("issues":["x",{"z":0,"a":-1}],"foreign_currency":true})",
       R"({"id":"e","type":"t","status":"s","received_at":"2024-01-01T09:00:00Z",)"
       R"("result":{"big":18446744073709551615,"date":"d","n":{"b":2},"net":1.5,"total":"1.50"},)"
       R"("issues":["x",{"a":-1,"z":0}],"foreign_currency":true})"},
      {"array of five", R"(["e","t","s",null,{"a":1}])",
       R"({"id":"e","type":"t","status":"s","received_at":null,"result":{"a":1},"issues":null,"foreign_currency":false})"},
      {"array of six", R"(["e","t","s",null,null,[]])",
       R"({"id":"e","type":"t","status":"s","received_at":null,"result":null,"issues":[],"foreign_currency":false})"},
      {"array of four", R"(["e","t","s",null])", "refused"},
      {"number beyond a double", R"({"id":"e","type":"t","status":"s","result":{"x":1e400}})", "refused"},
      {"array of eight", R"(["e","t","s",null,null,null,false,1])", "refused"},
      {"foreign_currency null", R"({"id":"e","type":"t","status":"s","foreign_currency":null})", "refused"},
      {"Type capital", R"({"id":"e","Type":"t","status":"s"})", "refused"},
  };
  check_records<EntryItemDto>(cases);
}

TEST(RelayRecords, PhoneAccountantAndInvite) {
  // An absent role becomes staff, also when the array stops after three values, but a null role is
  // refused: the default covers absence, not null. name may be absent or null, while revoked must
  // be given.
  const Case phones[] = {
      {"no role", R"({"id":"p","name":"Ali","revoked":false})",
       R"({"id":"p","name":"Ali","revoked":false,"role":"staff"})"},
      {"owner, no name", R"({"role":"owner","revoked":true,"id":"p"})",
       R"({"id":"p","name":null,"revoked":true,"role":"owner"})"},
      {"array of three", R"(["p",null,false])", R"({"id":"p","name":null,"revoked":false,"role":"staff"})"},
      {"extra key twice", R"({"id":"p","x":1,"revoked":false,"x":[2]})",
       R"({"id":"p","name":null,"revoked":false,"role":"staff"})"},
      {"role null", R"({"id":"p","revoked":false,"role":null})", "refused"},
      {"no revoked", R"({"id":"p","name":"A"})", "refused"},
      {"array of two", R"(["p",null])", "refused"},
  };
  check_records<Phone>(phones);
  // Unlike the name of a phone, this one is required and may not be null.
  const Case accountants[] = {
      {"object", R"({"name":"M. B","id":"a"})", R"({"id":"a","name":"M. B"})"},
      {"array of one", R"(["a"])", "refused"},
      {"name null", R"({"id":"a","name":null})", "refused"},
  };
  check_records<Accountant>(accountants);
  const Case invites[] = {
      {"object", R"({"code":"K","expires_in_secs":600})", R"({"code":"K","expires_in_secs":600})"},
      {"code only", R"({"code":"K"})", "refused"},
      {"600.0", R"({"code":"K","expires_in_secs":600.0})", "refused"},
      {"\"600\"", R"({"code":"K","expires_in_secs":"600"})", "refused"},
  };
  check_records<AccountantInvite>(invites);
}

TEST(RelayRecords, Order) {
  // id, customer, note, lines, state and received_at are required, though note may be an empty
  // string and lines an empty list. An absent online becomes false, yet null is refused for it. In
  // the full row the order lines use both forms, ["y","unit","1.5"] filling product, level and
  // count. A line's count is text, so a bare 2 refuses the whole order.
  const Case cases[] = {
      {"defaults",
       R"({"id":"o","customer":"C","note":"","lines":[],"state":"pending","received_at":"t"})",
       R"({"id":"o","phone":null,"customer":"C","customer_id":null,"online":false,"van_id":null,"collected":null,)"
       R"("note":"","lines":[],"state":"pending","sale_number":null,"reason":null,"received_at":"t"})"},
      {"full, collected keys sorted",
       R"({"id":"o","phone":"p","customer":"C","customer_id":"u","online":true,"van_id":"v",)"
       R"("collected":{"method":"cash","amount":"10"},"note":"vite",)"
       R"("lines":[{"count":"2","level":"box","product":"x"},["y","unit","1.5"]],)"
       R"("state":"served","sale_number":"T-1","reason":null,"received_at":"t"})",
       R"({"id":"o","phone":"p","customer":"C","customer_id":"u","online":true,"van_id":"v",)"
       R"("collected":{"amount":"10","method":"cash"},"note":"vite",)"
       R"("lines":[{"product":"x","level":"box","count":"2"},{"product":"y","level":"unit","count":"1.5"}],)"
       R"("state":"served","sale_number":"T-1","reason":null,"received_at":"t"})"},
      {"array of thirteen", R"(["o",null,"C",null,false,null,null,"",[],"pending",null,null,"t"])",
       R"({"id":"o","phone":null,"customer":"C","customer_id":null,"online":false,"van_id":null,"collected":null,)"
       R"("note":"","lines":[],"state":"pending","sale_number":null,"reason":null,"received_at":"t"})"},
      {"array of twelve", R"(["o",null,"C",null,false,null,null,"",[],"pending",null,null])", "refused"},
      {"note null", R"({"id":"o","customer":"C","note":null,"lines":[],"state":"s","received_at":"t"})", "refused"},
      {"no lines", R"({"id":"o","customer":"C","note":"","state":"s","received_at":"t"})", "refused"},
      {"online null", R"({"id":"o","customer":"C","note":"","lines":[],"online":null,"state":"s","received_at":"t"})",
       "refused"},
      {"count as number",
       R"({"id":"o","customer":"C","note":"","lines":[{"product":"x","level":"u","count":2}],"state":"s",)"
       R"("received_at":"t"})",
       "refused"},
  };
  check_records<Order>(cases);
}

// The envelope key depends on the element type, so a phones list is no answer for retailers. The
// key must be present once and hold a list, not null; an extra key such as count is skipped.
TEST(RelayRecords, ListEnvelopesAnswerToTheirOwnKeyOnly) {
  struct ListCase {
    const char* name;
    // Holds a finished result, since the record type differs by row and must be fixed at compile
    // time; the reading happens while the table is built.
    std::string got;
    const char* want;
  };
  // In the array form the outer array is the envelope and its single value the list. A fault deep
  // inside counts too: the number 2 as a line's count refuses the list of orders.
  const ListCase cases[] = {
      {"retailers empty", list_round_trip<Retailer>(R"({"retailers":[],"count":0})"), "[]"},
      {"retailers null", list_round_trip<Retailer>(R"({"retailers":null})"), "refused"},
      {"empty object", list_round_trip<Retailer>("{}"), "refused"},
      {"phones key on retailers", list_round_trip<Retailer>(R"({"phones":[]})"), "refused"},
      {"retailers twice", list_round_trip<Retailer>(R"({"retailers":[],"retailers":[]})"), "refused"},
      {"array form", list_round_trip<Accountant>(R"([[{"id":"a","name":"n"}]])"), R"([{"id":"a","name":"n"}])"},
      {"phones", list_round_trip<Phone>(R"({"phones":[["p",null,false],{"id":"q","revoked":true,"role":"owner"}]})"),
       R"([{"id":"p","name":null,"revoked":false,"role":"staff"},{"id":"q","name":null,"revoked":true,"role":"owner"}])"},
      {"one bad phone", list_round_trip<Phone>(R"({"phones":[["p",null,false],{"id":"q"}]})"), "refused"},
      {"captures", list_round_trip<EntryItemDto>(R"({"captures":[["e","t","s",null,null]]})"),
       R"([{"id":"e","type":"t","status":"s","received_at":null,"result":null,"issues":null,"foreign_currency":false}])"},
      {"bad capture", list_round_trip<EntryItemDto>(R"({"captures":[{"id":"e","type":"t","status":"s","foreign_currency":null}]})"),
       "refused"},
      {"orders with a bad line",
       list_round_trip<Order>(R"({"orders":[{"id":"o","customer":"C","note":"","lines":[["x","u",2]],"state":"s",)"
                              R"("received_at":"t"}]})"),
       "refused"},
      {"collections", list_round_trip<Collection>(R"({"collections":[]})"), "[]"},
  };
  for (const ListCase& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace relay
