/*
 * Pins the reading of tickets and order ends, and the writing of several answers down to escapes
 * and invalid text. Tickets are read directly through from_value, in a table of refusals, and
 * through read_argument, which adds the argument and command names to the message. write_answer
 * gives back either the text or an error: the table test uses the text, the UTF-8 test the error.
 * An order end is a choice of one variant out of three and is tested in both directions, read from
 * an object with one key and written back to it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/order_end.hpp"
#include "records/posting.hpp"
#include "records/ticket.hpp"
#include "records/writer.hpp"
#include "tests/records/read_table.hpp"

namespace {

using desktop::dto::from_value;
using desktop::dto::TicketDto;
using desktop::dto::write_answer;
using nlohmann::json;
using records_test::check_rows;

// The same order gives the positions in the array form, from number as the first element to lang
// as the tenth.
const char* kTicketKeys =
    "expected one of `number`, `date`, `lines`, `totals`, `payments`, `duplicate`, `title`, `party`, `rtl`, `lang`";

TEST(Ticket, DefaultsAndArrayForm) {
  json obj = json::parse(R"({"number": "N", "date": "D", "lines": [["a", "b", ""]], "totals": [["T", "1", true]],
                             "payments": [["Cash", "1"]], "duplicate": false})");
  auto a = from_value<TicketDto>(obj);
  ASSERT_TRUE(a) << a.error();
  // The object leaves out title, party, rtl and lang, so these four lines check the defaults. The
  // default language is "fr", not an empty text.
  EXPECT_EQ(a->title, "");
  EXPECT_TRUE(a->party.empty());
  EXPECT_FALSE(a->rtl);
  EXPECT_EQ(a->lang, "fr");
  EXPECT_EQ(a->lines.at(0).amount, "");
  EXPECT_EQ(a->totals.at(0), std::make_tuple(std::string("T"), std::string("1"), true));

  // Six elements, ending with duplicate, make the shortest array accepted. The same array then
  // grows between reads, so the order of the push_back calls matters: each new element lands in
  // the next optional field.
  json arr = json::array({"N", "D", obj["lines"], obj["totals"], obj["payments"], false});
  auto b = from_value<TicketDto>(arr);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->number, a->number);
  EXPECT_EQ(b->lines.at(0).description, "a");
  arr.push_back("  Title ");
  // party is a list of pairs. The explicit json::array calls keep nlohmann from turning a
  // two-element list that starts with a string into an object key and its value.
  arr.push_back(json::array({json::array({"Driver", "  "})}));
  arr.push_back(true);
  // With nine elements only lang is still missing, and it alone falls back to its default.
  auto c = from_value<TicketDto>(arr);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->title, "  Title ");  // kept as sent
  EXPECT_EQ(c->party.at(0).second, "  ");
  EXPECT_TRUE(c->rtl);
  EXPECT_EQ(c->lang, "fr");
  arr.push_back("en");
  auto d = from_value<TicketDto>(arr);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->lang, "en");
}

TEST(Ticket, RefusalTexts) {
  // The table takes a pointer into this string, so it has to live until check_rows returns.
  std::string footer = std::string("unknown field `footer`, ") + kTicketKeys;
  // Totals and payments are tuples while lines are structs, and their messages differ: a short
  // total speaks of a tuple of size 3, a short line names TicketLineDto. Five elements stop just
  // before duplicate, the last required one, yet the message quotes all 10. With number and date
  // both absent, number is named, as the first in field order.
  check_rows<TicketDto>({
      {"no duplicate", R"({"number": "N", "date": "D", "lines": [], "totals": [], "payments": []})",
       "missing field `duplicate`"},
      {"no number nor date", R"({"lines": [], "totals": [], "payments": [], "duplicate": true})",
       "missing field `number`"},
      {"extra key", R"({"footer": ""})", footer.c_str()},
      {"totals pair", R"({"totals": [["T", "1"]]})", "invalid length 2, expected a tuple of size 3"},
      {"totals bold as text", R"({"totals": [["T", "1", "yes"]]})",
       "invalid type: string \"yes\", expected a boolean"},
      {"totals element not array", R"({"totals": [5]})", "invalid type: integer `5`, expected a tuple of size 3"},
      {"payments triple", R"({"payments": [["a", "b", "c"]]})",
       "invalid length 3, expected fewer elements in array"},
      {"five elements", R"(["N", "D", [], [], []])", "invalid length 5, expected struct TicketDto with 10 elements"},
      {"eleven elements", R"(["N", "D", [], [], [], false, "", [], false, "en", 1])",
       "invalid length 11, expected fewer elements in array"},
      {"language as a flag", R"({"lang": true})", "invalid type: boolean `true`, expected a string"},
      {"line of two", R"({"lines": [["a", "b"]]})", "invalid length 2, expected struct TicketLineDto with 3 elements"},
      {"line unknown key", R"({"lines": [{"price": "1"}]})",
       "unknown field `price`, expected one of `description`, `detail`, `amount`"},
      {"line kind", R"({"lines": [true]})", "invalid type: boolean `true`, expected struct TicketLineDto"},
      {"duplicate as text", R"({"duplicate": "true"})", "invalid type: string \"true\", expected a boolean"},
  });
}

TEST(Ticket, MissingArgument) {
  auto got = desktop::dto::read_argument<TicketDto>("hub_ticket", "ticket", json::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `ticket` for command `hub_ticket`: command hub_ticket missing required key ticket");
  // A null argument is not treated as an absent one: the key was found, so the complaint is about
  // the kind of value.
  auto null_arg = desktop::dto::read_argument<TicketDto>("hub_ticket", "ticket", json{{"ticket", nullptr}});
  ASSERT_FALSE(null_arg);
  EXPECT_EQ(null_arg.error(),
            "invalid args `ticket` for command `hub_ticket`: invalid type: null, expected struct TicketDto");
}

TEST(Answers, GoldenCompactTexts) {
  using desktop::dto::TicketTextLineDto;
  // got owns its text because write_answer returns a temporary; the other two members point to
  // literals.
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"posted", *write_answer(desktop::dto::PostedDto{"DFA-DEMO1-2025-000001", true, false}),
       R"({"number":"DFA-DEMO1-2025-000001","replayed":true,"demo":false})"},
      {"collection", *write_answer(desktop::dto::CollectionReceivedDto{"RC-1", false, true}),
       R"({"number":"RC-1","replayed":false,"closed":true})"},
      {"claim not served keeps null", *write_answer(desktop::dto::OrderClaimDto{"c", std::nullopt}),
       R"({"command":"c","done":null})"},
      {"claim served", *write_answer(desktop::dto::OrderClaimDto{"c", "N1"}), R"({"command":"c","done":"N1"})"},
      {"48-column line", *write_answer(TicketTextLineDto{"  Total    1 500,00", false, std::nullopt, false, false}),
       R"({"text":"  Total    1 500,00","bold":false})"},
      {"rtl centred header", *write_answer(TicketTextLineDto{"شركة", true, std::nullopt, true, true}),
       R"({"text":"شركة","bold":true,"center":true,"rtl":true})"},
      {"rtl item with end", *write_answer(TicketTextLineDto{"x", false, "1.00", false, true}),
       R"({"text":"x","bold":false,"end":"1.00","rtl":true})"},
      {"escapes", *write_answer(TicketTextLineDto{"a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f é", false, {}, false, false}),
       "{\"text\":\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\",\"bold\":false}"},
      {"list of lines", *write_answer(std::vector<TicketTextLineDto>{{"a", true, {}, false, false}, {"-", false, {}, false, true}}),
       R"([{"text":"a","bold":true},{"text":"-","bold":false,"rtl":true}])"},
      {"order end", *write_answer(desktop::dto::OrderEnd{desktop::dto::OrderReleased{true}}), R"({"released":true})"},
      {"nothing", *write_answer(std::optional<std::string>{}), "null"},
  };
  for (const auto& c : cases) {
    // Puts the row's name in a failure message, since the rows share the one comparison below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Answers, InvalidUtf8IsAWriterError) {
  // The byte 0xff cannot occur in valid UTF-8. The failure has to come back as an error value, not
  // as an exception.
  auto got = write_answer(desktop::dto::PostedDto{"\xff", false, false});
  ASSERT_FALSE(got);
  // rfind returning 0 means the text starts with this prefix; the rest of the message is left
  // open.
  EXPECT_EQ(got.error().rfind("JSON error: ", 0), 0u);
}

TEST(Answers, GenericValuesWriteKeysInByteOrder) {
  // Byte order puts B, 0x42, ahead of z, and é, which starts with 0xC3 in UTF-8, after b. Array
  // elements keep their order.
  json v = json::parse(R"({"b": 1, "a": {"z": [true, null], "B": "x"}, "é": -2})");
  EXPECT_EQ(*write_answer(v), R"({"a":{"B":"x","z":[true,null]},"b":1,"é":-2})");
}

TEST(OrderEnd, RefusalTexts) {
  using desktop::dto::OrderEnd;
  // The first two rows expect no error. Exactly one key must pick the variant, so an empty object
  // and one with two keys get the same message, and a bare name is refused because a variant needs
  // its value. That value is then checked for the chosen variant: text for served, a boolean for
  // released.
  check_rows<OrderEnd>({
      {"released", R"({"released": true})", ""},
      {"served", R"({"served": "DFA-1"})", ""},
      {"bare name", R"("served")", "invalid type: unit variant, expected newtype variant"},
      {"two keys", R"({"served": "a", "released": true})", "invalid value: map, expected map with a single key"},
      {"empty", "{}", "invalid value: map, expected map with a single key"},
      {"unknown", R"({"cancelled": true})",
       "unknown variant `cancelled`, expected one of `served`, `refused`, `released`"},
      {"released text", R"({"released": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"served number", R"({"served": 5})", "invalid type: integer `5`, expected a string"},
      {"number", "5", "invalid type: integer `5`, expected string or map"},
  });
  auto end = from_value<OrderEnd>(json::parse(R"({"refused": "closed"})"));
  ASSERT_TRUE(end);
  // std::get throws if another variant was read, so this checks the choice and its value together.
  EXPECT_EQ(std::get<desktop::dto::OrderRefused>(end->value).value, "closed");
  EXPECT_EQ(*write_answer(*end), R"({"refused":"closed"})");
}

}  // namespace
