/*
 * Runs payment requests through settle_json as JSON text and compares the JSON text that comes
 * back. Three kinds of answer are kept apart: a settlement with its amounts, a named error for a
 * request that can be read but not settled, and bad_request for one that cannot be read. The
 * helper wraps tenders in an otherwise sound request, so most rows state just what differs.
 */
#include "domain/payment/settle_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A request around the given tenders, terms and balance.
std::string request(const std::string& due, const std::string& tenders, const std::string& terms = R"("cash_only")",
                    const std::string& balance = R"("0")", const std::string& approved = "false") {
  // Only due and the tenders' brackets are supplied here. The terms and balance arguments are
  // pasted as raw JSON and must bring their own quotes, approved must be a bare true or false, and
  // tenders is a comma-separated run of objects, with empty text giving an empty array.
  return R"({"due":")" + due + R"(","currency":{"code":"DZD","exponent":2},"tenders":[)" + tenders +
         R"(],"terms":)" + terms + R"(,"balance":)" + balance + R"(,"approved":)" + approved + "}";
}

}  // namespace

TEST(SettleJson, Answers) {
  struct Row {
    const char* name;
    std::string request;
    // Compared as exact text, so the alphabetical key order, the lack of spaces and the two
    // decimals are all part of the contract.
    std::string answer;
  };
  // Over the limit: a balance of 4800.00 plus 300.00 on account passes 5000.00 by 100.00, which
  // needs approval until approved is true. Under cash_only terms the whole 300.00 is over, and the
  // cash_only flag is set only when something goes on account. A negative due or limit is
  // readable, so it gets amount or credit and not bad_request. In the overflow row the first cash
  // amount is already the largest int64 count of hundredths. The cheque row has a real leap day,
  // leaving the blank bank as its one fault.
  const Row rows[] = {
      {"change", request("1000.00", R"({"cash":{"amount":"1200.00"}})"),
       R"({"cash_kept":"1000.00","cash_only":false,"change":"200.00","needs_approval":false,"on_account":"0.00",)"
       R"("over_limit":"0.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"1000.00"})"},
      {"short", request("1000.00", R"({"cheque":{"amount":"600.00","number":"77","bank":"CPA","due":[2024,7,1]}},)"
                                   R"({"cash":{"amount":"300.00"}})"),
       R"({"error":"short","missing":"100.00"})"},
      {"noncashover", request("1000.00", R"({"card":{"amount":"1200.00","network":"edahabia","reference":"r"}})"),
       R"({"error":"noncashover"})"},
      {"overallocated", request("1000.00", R"({"card":{"amount":"600.00","network":"cib","reference":"r"}},)"
                                           R"({"on_account":{"amount":"500.00"}})"),
       R"({"error":"overallocated"})"},
      {"over limit", request("1000.00", R"({"cash":{"amount":"700.00"}},{"on_account":{"amount":"300.00"}})",
                             R"("5000.00")", R"("4800.00")"),
       R"({"cash_kept":"700.00","cash_only":false,"change":"0.00","needs_approval":true,"on_account":"300.00",)"
       R"("over_limit":"100.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"1000.00"})"},
      {"over limit approved", request("1000.00", R"({"cash":{"amount":"700.00"}},{"on_account":{"amount":"300.00"}})",
                                      R"("5 000,00")", R"("4800")", "true"),
       R"({"cash_kept":"700.00","cash_only":false,"change":"0.00","needs_approval":false,"on_account":"300.00",)"
       R"("over_limit":"100.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"1000.00"})"},
      {"cash only", request("1000.00", R"({"cash":{"amount":"700.00"}},{"on_account":{"amount":"300.00"}})"),
       R"({"cash_kept":"700.00","cash_only":true,"change":"0.00","needs_approval":true,"on_account":"300.00",)"
       R"("over_limit":"300.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"1000.00"})"},
      {"unlimited", request("10", R"({"on_account":{"amount":"10"}})", R"("unlimited")"),
       R"({"cash_kept":"0.00","cash_only":false,"change":"0.00","needs_approval":false,"on_account":"10.00",)"
       R"("over_limit":"0.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"10.00"})"},
      {"changewithcredit", request("1000.00", R"({"cash":{"amount":"800.00"}},{"on_account":{"amount":"300.00"}})",
                                   R"("unlimited")"),
       R"({"error":"changewithcredit"})"},
      {"amount", request("1000.00", R"({"cash":{"amount":"0.00"}})"), R"({"error":"amount"})"},
      {"negative due", request("-1.00", ""), R"({"error":"amount"})"},
      {"cheque", request("1000.00", R"({"cheque":{"amount":"1000","number":"1","bank":"  ","due":[2024,2,29]}})"),
       R"({"error":"cheque"})"},
      {"card", request("1000.00", R"({"card":{"amount":"1000","network":"baridimob","reference":""}})"),
       R"({"error":"card"})"},
      {"onaccounttwice", request("1000.00", R"({"on_account":{"amount":"1"}},{"on_account":{"amount":"1"}})"),
       R"({"error":"onaccounttwice"})"},
      {"credit", request("1000.00", R"({"on_account":{"amount":"1000"}})", R"("-5.00")"), R"({"error":"credit"})"},
      {"overflow", request("1000.00", R"({"cash":{"amount":"92233720368547758.07"}},{"cash":{"amount":"1"}})"),
       R"({"error":"overflow"})"},
      {"nothing due", request("0.00", ""),
       R"({"cash_kept":"0.00","cash_only":false,"change":"0.00","needs_approval":false,"on_account":"0.00",)"
       R"("over_limit":"0.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"0.00"})"},
      {"unknown keys are skipped", R"({"note":[1,{"x":null}],"due":"5","currency":{"code":"DZD","exponent":2,"name":"dinar"},)"
                                   R"("tenders":[{"cash":{"amount":"5","memo":"x"}}],"terms":"cash_only","balance":"0","approved":false})",
       R"({"cash_kept":"5.00","cash_only":false,"change":"0.00","needs_approval":false,"on_account":"0.00",)"
       R"("over_limit":"0.00","stamp":"0.00","stamp_duty":"to_verify","total_due":"5.00"})"},
  };
  for (const auto& r : rows) EXPECT_EQ(payment::settle_json(r.request), r.answer) << r.name;
}

TEST(SettleJson, BadRequests) {
  const std::string bad = R"({"error":"bad_request"})";
  const std::string ok_tender = R"({"cash":{"amount":"1"}})";
  // Types are strict: an exponent of 2.0 or "2", an approved of 0 and a due of 1 without quotes
  // are refused although their meaning seems plain. Words are case-sensitive, so Unlimited fails,
  // and 1.234 has one decimal too many for exponent 2. A null text means that the request is built
  // from the next entry of tenders.
  const char* rows[][2] = {
      {"not json", "settle please"},
      {"empty", ""},
      {"array", "[]"},
      {"truncated", R"({"due":"1")"},
      {"visa", nullptr},
      {"missing approved", R"({"due":"1","currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"cash_only","balance":"0"})"},
      {"approved not bool", R"({"due":"1","currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"cash_only","balance":"0","approved":0})"},
      {"lower-case currency", R"({"due":"1","currency":{"code":"dzd","exponent":2},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"exponent 4", R"({"due":"1","currency":{"code":"DZD","exponent":4},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"exponent as text", R"({"due":"1","currency":{"code":"DZD","exponent":"2"},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"exponent fraction", R"({"due":"1","currency":{"code":"DZD","exponent":2.0},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"due as number", R"({"due":1,"currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"unreadable due", R"({"due":"1.234","currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"cash_only","balance":"0","approved":false})"},
      {"unreadable terms", R"({"due":"1","currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"Unlimited","balance":"0","approved":false})"},
      {"unreadable balance", R"({"due":"1","currency":{"code":"DZD","exponent":2},"tenders":[],"terms":"cash_only","balance":"","approved":false})"},
      {"tenders null", R"({"due":"1","currency":{"code":"DZD","exponent":2},"tenders":null,"terms":"cash_only","balance":"0","approved":false})"},
      {"unknown tender", nullptr},
      {"two kinds in one tender", nullptr},
      {"impossible cheque date", nullptr},
      {"cheque date of two numbers", nullptr},
      {"negative cheque year", nullptr},
  };
  // Kept in the order of the null rows above, visa first; a new null row and its tender must be
  // added at matching positions or the names reported on failure will be wrong. 2023 has no 29
  // February, unlike the 2024 used in the answers table.
  const std::string tenders[] = {
      R"({"card":{"amount":"1","network":"visa","reference":"r"}})",
      R"({"voucher":{"amount":"1"}})",
      R"({"cash":{"amount":"1"},"on_account":{"amount":"1"}})",
      R"({"cheque":{"amount":"1","number":"1","bank":"b","due":[2023,2,29]}})",
      R"({"cheque":{"amount":"1","number":"1","bank":"b","due":[2023,2]}})",
      R"({"cheque":{"amount":"1","number":"1","bank":"b","due":[-2023,2,1]}})",
  };
  std::size_t next_tender = 0;
  for (const auto& row : rows) {
    // The index moves only when a null row uses it, so rows with their own text in between do not
    // shift the pairing.
    const std::string text = row[1] ? row[1] : request("1", tenders[next_tender++]);
    EXPECT_EQ(payment::settle_json(text), bad) << row[0];
  }
  // Fails when a tender was added without a null row to use it, which would otherwise leave that
  // case silently untested.
  EXPECT_EQ(next_tender, std::size(tenders));
  // The control for the rows built by request: the same wrapper around a sound tender is not
  // refused, so those refusals come from the tender and not from a slip in the wrapper.
  EXPECT_NE(payment::settle_json(request("1", ok_tender)), bad);
}
