/*
 * Checks how the delivery plan, the delivery move and the captured entry fields are read from
 * JSON, as an object or as an array in declaration order. Rows that must read go through
 * check_reads, which writes the form back and compares the text; check_rows handles the rows that
 * must fail and compares the message. A failed ASSERT leaves the helper, so the later rows of that
 * table do not run. The last test goes through read_argument, which puts the argument and command
 * names in front of the reader's message.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/capture_forms.hpp"
#include "records/delivery_forms.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

// All seven keys are required, but their content is not judged: the leading space in the day and
// the blank driver come back unchanged.
TEST(DeliveryForms, Plan) {
  check_reads<DeliveryFormDto>({
      {"object", R"({"command": "c", "sale": "s", "day": " 2025-03-01", "driver": " ", "vehicle": "",
           "address": "", "note": ""})",
       R"({"command":"c","sale":"s","day":" 2025-03-01","driver":" ","vehicle":"","address":"","note":""})"},
      {"array of seven", R"(["c", "s", "d", "Ali", "", "", ""])",
       R"({"command":"c","sale":"s","day":"d","driver":"Ali","vehicle":"","address":"","note":""})"},
  });
  // A bad value or an unknown key is reported before missing keys, which is why one-key objects
  // are enough for those rows. When several keys are missing, the first in declaration order is
  // named: with sale alone, that is command.
  check_rows<DeliveryFormDto>({
      {"address null", R"({"address": null})", "invalid type: null, expected a string"},
      {"eighth key customer", R"({"customer": "k"})",
       "unknown field `customer`, expected one of `command`, `sale`, `day`, `driver`, `vehicle`, `address`, `note`"},
      {"six elements", R"(["c", "s", "d", "Ali", "", ""])",
       "invalid length 6, expected struct DeliveryFormDto with 7 elements"},
      {"eight elements", R"(["c", "s", "d", "Ali", "", "", "", ""])",
       "invalid length 8, expected fewer elements in array"},
      {"first missing", R"({"sale": "s"})", "missing field `command`"},
  });
}

// The driver is the last field and falls back to an empty string, so an object may omit it and an
// array may stop at four values.
TEST(DeliveryForms, MoveMayLeaveOutTheDriver) {
  check_reads<DeliveryMoveDto>({
      {"object without driver", R"({"id": "d", "to": "delivered", "reason": "", "day": ""})",
       R"({"id":"d","to":"delivered","reason":"","day":"","driver":""})"},
      {"array of four", R"(["d", "delivered", "", ""])",
       R"({"id":"d","to":"delivered","reason":"","day":"","driver":""})"},
      {"array of five", R"(["d", "planned", "", "2025-03-02", "Omar"])",
       R"({"id":"d","to":"planned","reason":"","day":"2025-03-02","driver":"Omar"})"},
  });
  // Leaving the driver out is allowed, but an explicit null is refused. A short array is measured
  // against all five fields in the message, even though four would read.
  check_rows<DeliveryMoveDto>({
      {"driver null", R"({"id": "d", "to": "planned", "reason": "", "day": "", "driver": null})",
       "invalid type: null, expected a string"},
      {"status instead of to", R"({"id": "d", "status": "planned"})",
       "unknown field `status`, expected one of `id`, `to`, `reason`, `day`, `driver`"},
      {"without day", R"({"id": "d", "to": "delivered", "reason": ""})", "missing field `day`"},
      {"three elements", R"(["d", "delivered", ""])",
       "invalid length 3, expected struct DeliveryMoveDto with 5 elements"},
      {"empty array", "[]", "invalid length 0, expected struct DeliveryMoveDto with 5 elements"},
      {"six elements", R"(["d", "delivered", "", "", "", ""])", "invalid length 6, expected fewer elements in array"},
  });
}

// Unlike the delivery forms, this one passes over unknown keys: the numeric currency raises no
// type error and is absent from the text written back.
TEST(CaptureForms, EntryFieldsSkipUnknownKeys) {
  const char* read = R"({"supplier_name":"SARL X","supplier_tax_id":"","number":"F9","date":"2025-02-01",)"
                     R"("net":"100.00","vat":"19.00","stamp":"","total":"119.00"})";
  check_reads<EntryFieldsDto>({
      {"object with extra currency", R"({"supplier_name": "SARL X", "supplier_tax_id": "", "number": "F9",
           "date": "2025-02-01", "net": "100.00", "vat": "19.00", "stamp": "", "total": "119.00", "currency": 5})",
       read},
      {"array of eight", R"(["SARL X", "", "F9", "2025-02-01", "100.00", "19.00", "", "119.00"])", read},
  });
  // Skipping extra keys does not relax the rest: the eight known fields stay required, numbers are
  // not turned into strings, and a ninth array element is an error.
  check_rows<EntryFieldsDto>({
      {"without stamp", R"({"supplier_name": "", "supplier_tax_id": "", "number": "", "date": "", "net": "",
           "vat": "", "total": ""})",
       "missing field `stamp`"},
      {"net a number", R"({"net": 100})", "invalid type: integer `100`, expected a string"},
      {"seven elements", R"(["", "", "", "", "", "", ""])",
       "invalid length 7, expected struct EntryFieldsDto with 8 elements"},
      {"nine elements", R"(["", "", "", "", "", "", "", "", ""])",
       "invalid length 9, expected fewer elements in array"},
  });
}

TEST(DeliveryForms, ThroughTheArgumentEntry) {
  // The whole argument object is passed in and the reader picks the value under the named key,
  // here a string where a record is needed.
  auto move = read_argument<DeliveryMoveDto>("hub_move_delivery", "form", json::parse(R"({"form": "delivered"})"));
  ASSERT_FALSE(move);
  EXPECT_EQ(move.error(),
            "invalid args `form` for command `hub_move_delivery`: invalid type: string \"delivered\", expected "
            "struct DeliveryMoveDto");
  // The capture key beside fields plays no part in the result; the null inside fields is what gets
  // reported.
  auto entry = read_argument<EntryFieldsDto>("hub_submit_entry", "fields",
                                             json::parse(R"({"capture": "c", "fields": {"net": null}})"));
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(),
            "invalid args `fields` for command `hub_submit_entry`: invalid type: null, expected a string");
}

}  // namespace
