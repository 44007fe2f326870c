/*
 * Pins how stock forms are read from JSON, as keyed objects and as positional arrays, and how bad
 * input is refused. Warehouses and lots skip unknown keys and may leave some fields out, while
 * purchases, transfers, van counts and returnables handed back refuse a key they do not know. Rows
 * of check_reads pair an input with the text it gives when written back, rows of check_rows with
 * the error text. The last test goes through read_argument, where the message gains the argument
 * and command names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/stock_forms.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

TEST(StockForms, WarehouseSkipsUnknownKeysAndDefaultsItsFlags) {
  // counter and van become false when left out. An array can only lack its tail, so a fourth
  // element sets counter and van still defaults. In the last row the key Name holds 5 without
  // causing an error: keys match by case, and the value of a skipped key is not checked.
  check_reads<WarehouseDto>({
      {"three keys", R"({"id": "", "name": "Dépôt", "active": true})",
       R"({"id":"","name":"Dépôt","active":true,"counter":false,"van":false})"},
      {"three elements", R"(["", "Dépôt", true])",
       R"({"id":"","name":"Dépôt","active":true,"counter":false,"van":false})"},
      {"four elements", R"(["w", "V1", false, true])",
       R"({"id":"w","name":"V1","active":false,"counter":true,"van":false})"},
      {"five elements", R"(["w", "V1", true, false, true])",
       R"({"id":"w","name":"V1","active":true,"counter":false,"van":true})"},
      {"extra keys of any kind", R"({"kind": null, "zone": {"a": [1, 2.5]}, "id": "w", "name": "n", "active": true,
         "van": true, "Name": 5})",
       R"({"id":"w","name":"n","active":true,"counter":false,"van":true})"},
  });
  // Three elements are enough, yet the length message quotes the full size of 5. Missing keys are
  // named in field order, so with only active present the report is about id. A default covers an
  // absent key only; counter sent as null is an error.
  check_rows<WarehouseDto>({
      {"two elements", R"(["", "n"])", "invalid length 2, expected struct WarehouseDto with 5 elements"},
      {"empty array", "[]", "invalid length 0, expected struct WarehouseDto with 5 elements"},
      {"six elements", R"(["", "n", true, false, false, 1])", "invalid length 6, expected fewer elements in array"},
      {"missing active", R"({"id": "", "name": "n", "extra": 1})", "missing field `active`"},
      {"missing id first", R"({"active": true})", "missing field `id`"},
      {"counter null", R"({"id": "", "name": "n", "active": true, "counter": null})",
       "invalid type: null, expected a boolean"},
      {"id null", R"({"id": null, "name": "n", "active": true})", "invalid type: null, expected a string"},
      {"a string", R"("w")", "invalid type: string \"w\", expected struct WarehouseDto"},
  });
}

TEST(StockForms, LotSkipsUnknownKeysAndMayLeaveOutExpiry) {
  // An absent expiry and a null one both end up as null, but a blank text stays a text.
  check_reads<LotDto>({
      {"code and qty only", R"({"code": "L1", "qty": "12"})", R"({"code":"L1","expiry":null,"qty":"12"})"},
      {"extra key product", R"({"code": "L1", "qty": "12", "product": 7, "expiry": "2026-01-31"})",
       R"({"code":"L1","expiry":"2026-01-31","qty":"12"})"},
      {"array with null expiry", R"(["L1", null, "12"])", R"({"code":"L1","expiry":null,"qty":"12"})"},
      {"blank expiry kept as sent", R"(["L1", " ", "12"])", R"({"code":"L1","expiry":" ","qty":"12"})"},
  });
  // Leaving out expiry works by key only. In an array the position decides, so the "12" of a
  // two-element lot would stand in the place of expiry; the null has to be sent. An expiry of the
  // wrong kind is reported as wanting a string, although null is accepted too.
  check_rows<LotDto>({
      {"array of two, even missing the expiry", R"(["L1", "12"])",
       "invalid length 2, expected struct LotDto with 3 elements"},
      {"array of four", R"(["L1", null, "12", "x"])", "invalid length 4, expected fewer elements in array"},
      {"missing qty", R"({"code": "L1"})", "missing field `qty`"},
      {"expiry as a number", R"({"code": "L1", "qty": "1", "expiry": 20260131})",
       "invalid type: integer `20260131`, expected a string"},
  });
}

TEST(StockForms, RejectingFormsReadByKeyAndByPosition) {
  // One list may mix both spellings of a line: the first is an object, the second an array, and
  // both come back as objects. The second row shows that only shape and kind are checked, since a
  // date in another style and a total of -1 are read as sent.
  check_reads<PurchaseFormDto>({
      {"object", R"({"command": "c", "supplier": "s", "number": "F-1", "date": "2025-03-01", "total": "119.00",
         "lines": [{"product": "p", "level": "pack", "count": "2", "price": "50.00"}, ["q", "u", "1", "0"]]})",
       R"({"command":"c","supplier":"s","number":"F-1","date":"2025-03-01","total":"119.00",)"
       R"("lines":[{"product":"p","level":"pack","count":"2","price":"50.00"},)"
       R"({"product":"q","level":"u","count":"1","price":"0"}]})"},
      {"array, content not checked", R"(["", "", "", "01/03/2025", "-1", []])",
       R"({"command":"","supplier":"","number":"","date":"01/03/2025","total":"-1","lines":[]})"},
  });
  check_reads<TransferDto>({
      {"object", R"({"command": "c", "from": "a", "to": "b", "lines": [["p", "u", "3"]], "note": ""})",
       R"({"command":"c","from":"a","to":"b","lines":[{"product":"p","level":"u","count":"3"}],"note":""})"},
  });
  check_reads<VanCountDto>({
      {"array", R"(["c", "v", [{"product": "p", "level": "u", "count": "0", "expected": "4"}], "n"])",
       R"({"command":"c","van":"v","lines":[{"product":"p","level":"u","count":"0","expected":"4"}],"note":"n"})"},
  });
  // qty is text on this form, so "-2" is read, while the number -2 is refused further down.
  check_reads<ReturnablesBackDto>({
      {"signed qty kept as sent", R"({"command": "c", "customer": "k", "returnable": "r", "qty": "-2", "note": "x"})",
       R"({"command":"c","customer":"k","returnable":"r","qty":"-2","note":"x"})"},
  });
}

TEST(StockForms, RefusalTexts) {
  // With total and date both wrong, the report is about date although total was sent first,
  // because keys are visited in sorted order. An unknown key is reported before any missing field.
  // A line that is too short names the line's struct and its size of 4, not the purchase form
  // around it.
  check_rows<PurchaseFormDto>({
      {"five elements", R"(["c", "s", "n", "d", "t"])",
       "invalid length 5, expected struct PurchaseFormDto with 6 elements"},
      {"seven elements", R"(["c", "s", "n", "d", "t", [], 1])", "invalid length 7, expected fewer elements in array"},
      {"short line names the line form", R"(["c", "s", "n", "d", "t", [["p", "u", "1", "1"], ["p", "u"]]])",
       "invalid length 2, expected struct PurchaseLineFormDto with 4 elements"},
      {"unknown key listed", R"({"supplier_id": "s"})",
       "unknown field `supplier_id`, expected one of `command`, `supplier`, `number`, `date`, `total`, `lines`"},
      {"first of two bad keys in byte order", R"({"total": 5, "date": 1})",
       "invalid type: integer `1`, expected a string"},
      {"unknown key beats missing", R"({"zz": 1})",
       "unknown field `zz`, expected one of `command`, `supplier`, `number`, `date`, `total`, `lines`"},
  });
  // Counts and prices travel as text; a JSON number is refused and not converted.
  check_rows<PurchaseLineFormDto>({
      {"count as a number", R"({"product": "p", "level": "u", "count": 3, "price": "1"})",
       "invalid type: integer `3`, expected a string"},
      {"price as a float", R"(["p", "u", "1", 1.5])", "invalid type: floating point `1.5`, expected a string"},
      {"unknown", R"({"qty": "1"})", "unknown field `qty`, expected one of `product`, `level`, `count`, `price`"},
      {"missing price", R"({"product": "p", "level": "u", "count": "1"})", "missing field `price`"},
  });
  // An empty text in the last column marks an input that must read without error: an empty list of
  // lines is accepted, null is not. The line with the unknown key also lacks level and count, and
  // the unknown key still wins.
  check_rows<TransferDto>({
      {"lines null", R"({"command": "c", "from": "a", "to": "b", "lines": null, "note": ""})",
       "invalid type: null, expected a sequence"},
      {"empty lines read", R"({"command": "c", "from": "a", "to": "b", "lines": [], "note": ""})", ""},
      {"line with four elements", R"(["c", "a", "b", [["p", "u", "1", "x"]], ""])",
       "invalid length 4, expected fewer elements in array"},
      {"line with an unknown key", R"(["c", "a", "b", [{"product": "p", "qty": "1"}], ""])",
       "unknown field `qty`, expected one of `product`, `level`, `count`"},
      {"four elements", R"(["c", "a", "b", []])", "invalid length 4, expected struct TransferDto with 5 elements"},
  });
  // Three elements make a complete transfer line but are one short here, because a van count line
  // also carries expected.
  check_rows<VanCountDto>({
      {"line of three", R"(["c", "v", [["p", "u", "1"]], ""])",
       "invalid length 3, expected struct VanCountLineDto with 4 elements"},
      {"missing note", R"({"command": "c", "van": "v", "lines": []})", "missing field `note`"},
      {"unknown", R"({"warehouse": "v"})",
       "unknown field `warehouse`, expected one of `command`, `van`, `lines`, `note`"},
  });
  check_rows<ReturnablesBackDto>({
      {"qty as a number", R"({"command": "c", "customer": "k", "returnable": "r", "qty": -2, "note": ""})",
       "invalid type: integer `-2`, expected a string"},
      {"four elements", R"(["c", "k", "r", "1"])",
       "invalid length 4, expected struct ReturnablesBackDto with 5 elements"},
      {"six elements", R"(["c", "k", "r", "1", "", ""])", "invalid length 6, expected fewer elements in array"},
  });
}

TEST(StockForms, ThroughTheArgumentEntry) {
  // Both helpers parse a whole argument map and read one key from it. Other keys, such as movement
  // below, raise no error.
  auto transfer = [](const char* args) {
    return read_argument<TransferDto>("hub_transfer", "form", json::parse(args));
  };
  auto lots = [](const char* args) {
    return read_argument<std::vector<LotDto>>("hub_record_lots", "lots", json::parse(args));
  };
  EXPECT_EQ(transfer(R"({"form": {"command": "c", "from": "a", "to": "b", "lines": []}})").error(),
            "invalid args `form` for command `hub_transfer`: missing field `note`");
  // A single lot outside a list is refused; it is not wrapped into a list of one.
  EXPECT_EQ(lots(R"({"movement": "m", "lots": {"code": "L1", "qty": "1"}})").error(),
            "invalid args `lots` for command `hub_record_lots`: invalid type: map, expected a sequence");
  // An absent argument has its own wording, which repeats the command name after the usual prefix.
  EXPECT_EQ(lots(R"({"movement": "m"})").error(),
            "invalid args `lots` for command `hub_record_lots`: command hub_record_lots missing required key lots");
  // One bad lot fails the whole list, even after a good one, and the message does not say which
  // element it was.
  EXPECT_EQ(lots(R"({"lots": [{"code": "L1", "qty": "1"}, ["L1", null]]})").error(),
            "invalid args `lots` for command `hub_record_lots`: invalid length 2, expected struct LotDto with 3 "
            "elements");

  auto empty = lots(R"({"lots": []})");
  // The streamed error() is evaluated only when the assertion fails, and ASSERT then leaves the
  // test before the dereference below.
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  auto two = lots(R"({"lots": [{"code": "A", "qty": "1"}, ["B", "2026-05-01", "2"]]})");
  ASSERT_TRUE(two) << two.error();
  // The size has to be settled first, because the index on the next line is not bounds-checked.
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].expiry, std::optional<std::string>("2026-05-01"));
}

}  // namespace
