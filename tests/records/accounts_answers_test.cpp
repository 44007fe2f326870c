/*
 * Fixes the exact JSON text written for the accounting answers: cheques, statements, expenses,
 * reminders, partners, drawers and monthly tax. Records are filled by position, passed through
 * answer(), and compared with a literal as whole strings, so key order, nulls and number
 * formatting all count. If writing fails, answer() returns a text starting with "<error>", which
 * then shows up as a mismatch in the row concerned. Amounts are ready-made strings in the records,
 * while counts and times are integers written without quotes.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/accounts_answers.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;
using records_test::check_goldens;

// One table for the whole set, in which each row is traced by its name. A renamed, added or
// reordered key changes the text and breaks its row.
TEST(AccountsAnswers, GoldenCompactTexts) {
  // An absent due date is written as null, whereas the empty number and bank are written as "".
  // The last three flags are debited, overdue and traite, in that order.
  ChequeDto from_receipt{"receipt:r1", "", "", std::nullopt, "5000.00", "Amine", "r1", "2025-03-01",
                         "in_hand", "2025-03-01", "", false, false, true};
  // The opposite case, with a due date, a bank and a note filled in. Here the customer name is the
  // empty one, and debited is the flag that is set.
  ChequeDto bounced{"sale:s1:2", "0012345", "BNA", "2025-02-28", "500.00", "", "DFA-DEMO1-2025-000001",
                    "2025-02-01", "bounced", "2025-03-02", "sans provision", true, false, false};

  // Neither limit nor used has a value, and both keys must still appear as null. The balance is
  // negative and keeps its sign inside the string.
  PartnerDto cash_only{"c1", "customer", "Amine", "0550", "Oran", "", "", "", "", "cash_only", std::nullopt,
                       true, "-20.00", std::nullopt, false};
  // The balance of 1500.00 is above the limit of 1000.00, matching the over flag. The limit is
  // text and keeps its decimals, but used is an integer and is written as a bare 1000.
  PartnerDto over_limit{"c2", "customer", "Baya", "", "", "0016", "0017", "RC", "AI", "limit", "1000.00",
                        false, "1500.00", 1000, true};

  // The figures agree with each other: float 1000.00 + cash 3000.00 + receipts 300.00 - payouts
  // 200.00 - refunds 0.00 gives the expected 4100.00, and 4050.00 counted leaves a difference of
  // -50.00. Many neighbouring fields are strings, so two swapped values would still compile;
  // distinct amounts make such a swap visible in the text.
  SessionReportDto z{"cs1", "COMPTOIR-1", "Nadia", 1741000000000, "Karim", 1741030000000, 12,
                     "3000.00", "500.00", "200.00", "100.00", "1000.00", "4100.00", "4050.00",
                     "-50.00", "300.00", "200.00", "0.00"};

  // No rates must give an empty array, not null or a missing key. The csv ends in a real line
  // break here, while the raw literal in the table holds a backslash and an n, the way JSON
  // escapes it.
  VatMonthDto empty_month{"2025-02", {}, "0.00", "0.00", 0, 0, "0.00", 0, "0.00", 0, "0.00",
                          "section;code;taux_bps;base_ht;tva;ttc;nombre\n"};

  // Absence is written differently by level: an empty optional session makes the whole answer
  // null, an empty reminders record keeps both keys with [], and a missing field inside a record
  // is null. The first debt has a limit, a start day and a day count; the second has none of them,
  // so both forms are covered.
  check_goldens({
      {"cheques", answer(std::vector<ChequeDto>{from_receipt, bounced}),
       R"([{"key":"receipt:r1","number":"","bank":"","due":null,"amount":"5000.00","customer_name":"Amine",)"
       R"("origin":"r1","received":"2025-03-01","status":"in_hand","status_day":"2025-03-01","note":"",)"
       R"("debited":false,"overdue":false,"traite":true},)"
       R"({"key":"sale:s1:2","number":"0012345","bank":"BNA","due":"2025-02-28","amount":"500.00","customer_name":"",)"
       R"("origin":"DFA-DEMO1-2025-000001","received":"2025-02-01","status":"bounced","status_day":"2025-03-02",)"
       R"("note":"sans provision","debited":true,"overdue":false,"traite":false}])"},
      {"statement", answer(std::vector<StatementLineDto>{{"2025-01-01", "", "100.00", "0.00", "100.00", "opening"},
                                                          {"2025-01-02", "DFA-1", "50.00", "0.00", "150.00", std::nullopt}}),
       R"([{"date":"2025-01-01","reference":"","debit":"100.00","credit":"0.00","balance":"100.00","method":"opening"},)"
       R"({"date":"2025-01-02","reference":"DFA-1","debit":"50.00","credit":"0.00","balance":"150.00","method":null}])"},
      {"expenses", answer(std::vector<ExpenseDto>{{"e1", "2025-03-01", "fuel", "Gasoil", "800.00", "cash", std::nullopt, true}}),
       R"([{"id":"e1","date":"2025-03-01","category":"fuel","label":"Gasoil","amount":"800.00","method":"cash",)"
       R"("reference":null,"from_drawer":true}])"},
      {"reminders",
       answer(RemindersDto{{{"c2", "Baya", "", "1500.00", "1000.00", true, "2025-01-10", 53},
                            {"c1", "Amine", "0550", "20.00", std::nullopt, false, std::nullopt, std::nullopt}},
                           {{"c9", "c9", "", "77", "CPA", "2025-03-05", "300.00", "due_soon", false}}}),
       R"({"debts":[{"customer":"c2","name":"Baya","phone":"","balance":"1500.00","limit":"1000.00","over":true,)"
       R"("since":"2025-01-10","days":53},{"customer":"c1","name":"Amine","phone":"0550","balance":"20.00",)"
       R"("limit":null,"over":false,"since":null,"days":null}],"cheques":[{"customer":"c9","name":"c9","phone":"",)"
       R"("number":"77","bank":"CPA","due":"2025-03-05","amount":"300.00","kind":"due_soon","traite":false}]})"},
      {"nothing to remind", answer(RemindersDto{}), R"({"debts":[],"cheques":[]})"},
      {"partner paying cash", answer(cash_only),
       R"({"id":"c1","kind":"customer","name":"Amine","phone":"0550","address":"Oran","nif":"","nis":"","rc":"",)"
       R"("ai":"","terms":"cash_only","limit":null,"active":true,"balance":"-20.00","used":null,"over":false})"},
      {"partner over its limit", answer(over_limit),
       R"({"id":"c2","kind":"customer","name":"Baya","phone":"","address":"","nif":"0016","nis":"0017","rc":"RC",)"
       R"("ai":"AI","terms":"limit","limit":"1000.00","active":false,"balance":"1500.00","used":1000,"over":true})"},
      {"credit", answer(CreditDto{"Amine", "unlimited", std::nullopt, "0.00"}),
       R"({"name":"Amine","terms":"unlimited","limit":null,"balance":"0.00"})"},
      {"open drawer", answer(CashSessionDto{"cs1", "COMPTOIR-1", "Nadia", 1741000000000, "1000.00", "4100.00"}),
       R"({"session":"cs1","drawer":"COMPTOIR-1","opened_by":"Nadia","opened_at_ms":1741000000000,"float":"1000.00",)"
       R"("expected":"4100.00"})"},
      {"no open drawer", answer(std::optional<CashSessionDto>{}), "null"},
      {"Z report", answer(z),
       R"({"session":"cs1","drawer":"COMPTOIR-1","opened_by":"Nadia","opened_at_ms":1741000000000,)"
       R"("closed_by":"Karim","closed_at_ms":1741030000000,"sales_count":12,"cash":"3000.00","cheques":"500.00",)"
       R"("transfers":"200.00","on_account":"100.00","float":"1000.00","expected":"4100.00","counted":"4050.00",)"
       R"("difference":"-50.00","receipts":"300.00","payouts":"200.00","refunds":"0.00"})"},
      {"month without sales", answer(empty_month),
       R"({"month":"2025-02","rates":[],"base":"0.00","tax":"0.00","priced_sales":0,"unpriced_sales":0,)"
       R"("unpriced_total":"0.00","credit_notes":0,"credited_total":"0.00","purchases":0,"purchases_total":"0.00",)"
       R"("csv":"section;code;taux_bps;base_ht;tva;ttc;nombre\n"})"},
      {"month rate", answer(VatMonthRateDto{"std", 1900, "1000.00", "190.00", "1190.00"}),
       R"({"code":"std","bps":1900,"base":"1000.00","tax":"190.00","total":"1190.00"})"},
  });
}

}  // namespace
