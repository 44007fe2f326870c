/*
 * Checks how JSON sent by a form is read into typed records, and the exact error text when it is
 * refused. Tables of accepted input pair a JSON text with the compact text of the record read from
 * it; tables of refused input pair it with the message. A record may arrive as an object or as an
 * array of its fields in declared order, and both shapes are covered. The reader checks shape and
 * types, not meaning, so odd dates, methods and amounts pass through unchanged. The last test goes
 * through the command argument entry, which adds its own prefix to the same messages.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/account_forms.hpp"
#include "records/argument.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

TEST(AccountForms, ChequeMove) {
  // The first day is not in the ISO form of the second, yet both come back as typed, since the
  // reader does not interpret them.
  check_reads<ChequeMoveDto>({
      {"object, content not checked", R"({"key": "sale:x:1", "to": "in_hand", "day": "31/12/2025", "note": ""})",
       R"({"key":"sale:x:1","to":"in_hand","day":"31/12/2025","note":""})"},
      {"array", R"(["receipt:r", "bounced", "2025-12-31", "no funds"])",
       R"({"key":"receipt:r","to":"bounced","day":"2025-12-31","note":"no funds"})"},
  });
  // An unknown key is reported ahead of missing fields: the first row also lacks `to`, but the
  // message is about `status`. Arrays have two different messages, one for too few elements,
  // naming the record and its size, and one for too many.
  check_rows<ChequeMoveDto>({
      {"status instead of to", R"({"key": "k", "status": "cleared", "day": "d", "note": ""})",
       "unknown field `status`, expected one of `key`, `to`, `day`, `note`"},
      {"without note", R"({"key": "k", "to": "cleared", "day": "d"})", "missing field `note`"},
      {"three elements", R"(["k", "cleared", "d"])", "invalid length 3, expected struct ChequeMoveDto with 4 elements"},
      {"five elements", R"(["k", "cleared", "d", "", ""])", "invalid length 5, expected fewer elements in array"},
  });
}

TEST(AccountForms, PaymentMethodFieldsAreAlwaysSent) {
  // Cash has no use for a bank or due date, but the keys must still be present, with empty strings
  // as their values.
  check_reads<AccountPaymentDto>({
      {"cash with unused fields empty",
       R"({"command": "c", "partner": "p", "amount": "1500.00", "method": "cash", "reference": "", "bank": "", "due": ""})",
       R"({"command":"c","partner":"p","amount":"1500.00","method":"cash","reference":"","bank":"","due":""})"},
      {"array of seven, method word not checked", R"(["c", "p", "0", "card", "r", "b", "d"])",
       R"({"command":"c","partner":"p","amount":"0","method":"card","reference":"r","bank":"b","due":"d"})"},
  });
  // The first row leaves out both `bank` and `due`; the message names `bank`, the earlier of the
  // two in field order.
  check_rows<AccountPaymentDto>({
      {"cash without bank and due",
       R"({"command": "c", "partner": "p", "amount": "1", "method": "cash", "reference": ""})", "missing field `bank`"},
      {"six elements", R"(["c", "p", "1", "cash", "", ""])",
       "invalid length 6, expected struct AccountPaymentDto with 7 elements"},
      {"eight elements", R"(["c", "p", "1", "cash", "", "", "", ""])",
       "invalid length 8, expected fewer elements in array"},
      {"unknown", R"({"note": ""})",
       "unknown field `note`, expected one of `command`, `partner`, `amount`, `method`, `reference`, `bank`, `due`"},
  });
  // The line break inside the raw string is JSON white space between two keys, so it leaves no
  // trace in the compact result.
  check_reads<ExpenseFormDto>({
      {"object", R"({"command": "c", "category": "fuel", "label": "Gasoil", "amount": "2000", "method": "cash",
           "reference": "", "bank": "", "due": ""})",
       R"({"command":"c","category":"fuel","label":"Gasoil","amount":"2000","method":"cash","reference":"","bank":"","due":""})"},
  });
  // The wrong type of `amount` is reported although the other fields are absent, because missing
  // fields are looked for after the values present have been read.
  check_rows<ExpenseFormDto>({
      {"amount as a number", R"({"amount": 1500})", "invalid type: integer `1500`, expected a string"},
      {"seven elements", R"(["c", "fuel", "l", "1", "cash", "", ""])",
       "invalid length 7, expected struct ExpenseFormDto with 8 elements"},
      {"unknown", R"({"kind": "fuel"})",
       "unknown field `kind`, expected one of `command`, `category`, `label`, `amount`, `method`, `reference`, "
       "`bank`, `due`"},
  });
}

// Shared result of three inputs below: keys left out, extra keys present, and a full array must
// all give this same record.
const char* kNewPartner =
    R"({"id":null,"kind":"customer","name":"Épicerie","phone":"","address":"","nif":"","nis":"","rc":"","ai":"",)"
    R"("terms":"cash_only","limit":null,"active":true})";

TEST(AccountForms, PartnerSkipsUnknownKeysAndMayLeaveOutIdAndLimit) {
  // Leaving out `id` and `limit` works for objects. An array has no names to go by, so it must
  // hold twelve elements, with null in those two places. The limit " 50000 " keeps its spaces
  // because it is text that is not parsed here.
  check_reads<PartnerFormDto>({
      {"without id and limit", R"({"kind": "customer", "name": "Épicerie", "phone": "", "address": "", "nif": "",
           "nis": "", "rc": "", "ai": "", "terms": "cash_only", "active": true})",
       kNewPartner},
      {"a row read back: balance, used, over skipped", R"({"id": null, "kind": "customer", "name": "Épicerie",
           "phone": "", "address": "", "nif": "", "nis": "", "rc": "", "ai": "", "terms": "cash_only", "limit": null,
           "active": true, "balance": "0.00", "used": "0.00", "over": false})",
       kNewPartner},
      {"twelve elements with nulls",
       R"([null, "customer", "Épicerie", "", "", "", "", "", "", "cash_only", null, true])", kNewPartner},
      {"limit kept as sent", R"(["p", "supplier", "S", "", "", "", "", "", "", "limit", " 50000 ", false])",
       R"({"id":"p","kind":"supplier","name":"S","phone":"","address":"","nif":"","nis":"","rc":"","ai":"",)"
       R"("terms":"limit","limit":" 50000 ","active":false})"},
  });
  // Leaving `id` out of the array shifts the values by one: "customer" becomes the id, "cash_only"
  // lands in `ai`, and the null meets `terms`, which must be text. That type error comes before
  // the array's length of 11 is noticed. For objects, the first missing required field is named in
  // declared order, passing over `id`, which may be absent.
  check_rows<PartnerFormDto>({
      {"eleven elements", R"([null, "customer", "n", "", "", "", "", "", "", "cash_only", null])",
       "invalid length 11, expected struct PartnerFormDto with 12 elements"},
      {"thirteen elements", R"([null, "customer", "n", "", "", "", "", "", "", "cash_only", null, true, 0])",
       "invalid length 13, expected fewer elements in array"},
      {"id left out of the array", R"(["customer", "n", "", "", "", "", "", "", "cash_only", null, true])",
       "invalid type: null, expected a string"},
      {"a string", R"("customer")", "invalid type: string \"customer\", expected struct PartnerFormDto"},
      {"active null", R"({"active": null})", "invalid type: null, expected a boolean"},
      {"active a text", R"({"active": "true"})", "invalid type: string \"true\", expected a boolean"},
      {"limit a number", R"({"limit": 50000})", "invalid type: integer `50000`, expected a string"},
      {"id a number", R"({"id": 1})", "invalid type: integer `1`, expected a string"},
      {"first missing is kind", R"({"phone": "", "balance": {}})", "missing field `kind`"},
      {"then terms before active", R"({"kind": "", "name": "", "phone": "", "address": "", "nif": "", "nis": "",
           "rc": "", "ai": "", "limit": null})",
       "missing field `terms`"},
      {"a skipped key is not read", R"({"aa": [1, {"a": null}], "kind": 5})",
       "invalid type: integer `5`, expected a string"},
  });
}

TEST(AccountForms, ThroughTheArgumentEntry) {
  // `command` and `partner` are given, so `amount` is the first field found missing. The argument
  // name and command name are wrapped around the reader's own message.
  auto got = read_argument<AccountPaymentDto>("hub_receive_payment", "form",
                                              json::parse(R"({"form": {"command": "c", "partner": "p"}})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid args `form` for command `hub_receive_payment`: missing field `amount`");
}

}  // namespace
