/*
 * Pins the compact JSON text written for sales, invoices, the sales history and the lines of a
 * sale. One sale built by a helper feeds the reprint row and, by copy, both invoices, and its text
 * kSale is spliced into theirs next to kSeller. A change to that sale therefore has to be made in
 * kSale as well, and shows in three rows. Each row hands check_goldens the text from answer beside
 * the text wanted.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/sale_answers.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;
using records_test::check_goldens;

// The amounts agree: 2 packs at 250.00 make 500.00 net, 95.00 of tax brings it to 595.00, and the
// payments of 95.00 and 500.00 add up to that total. The cheque reference is text, so its leading
// zeros survive.
SaleDto cash_and_cheque_sale() {
  SaleDto s;
  s.lines = {{"Eau 1,5 L", "ماء", "pack", "2", "250.00", "500.00"}};
  s.free = {{"Eau 1,5 L", "ماء", "u", "1"}};
  s.net = "500.00";
  s.tax = "95.00";
  s.total = "595.00";
  s.payments = {{"cash", "95.00", std::nullopt}, {"cheque", "500.00", "0012345"}};
  return s;
}

// An absent reference is written as null, not left out, and Arabic goes out as plain UTF-8 without
// escapes.
const char* kSale =
    R"({"lines":[{"name_fr":"Eau 1,5 L","name_ar":"ماء","level":"pack","count":"2","unit":"250.00","net":"500.00"}],)"
    R"("free":[{"name_fr":"Eau 1,5 L","name_ar":"ماء","level":"u","count":"1"}],"net":"500.00","tax":"95.00",)"
    R"("total":"595.00","payments":[{"method":"cash","amount":"95.00","reference":null},)"
    R"({"method":"cheque","amount":"500.00","reference":"0012345"}]})";

const char* kSeller =
    R"({"name":"Sarl Atlas","address":"Oran","phone":"","nif":"0016","nis":"","rc":"","ai":"","footer":"Merci"})";

TEST(SaleAnswers, GoldenCompactTexts) {
  CompanyDto seller{"Sarl Atlas", "Oran", "", "0016", "", "", "", "Merci"};
  // nullopt for the buyer must come out as null. The tax row fits the sale: 1900 basis points of
  // 500.00 is 95.00.
  InvoiceDto walk_in{seller, std::nullopt, cash_and_cheque_sale(), {{"std", 1900, "500.00", "95.00"}}};
  // A full copy, so the buyer is the only difference between the two invoices.
  InvoiceDto with_buyer = walk_in;
  with_buyer.buyer = PartyDto{"Amine", "Es Senia", "0550", "", "", "RC 9", ""};
  SaleDto bare{{}, {}, "0.00", "0.00", "0.00", {}};

  // Two payments by the same method stay two entries in methods; they are not merged.
  DocumentRowDto walk_in_row{"s1", "DFA-DEMO1-2025-000001", "2025-03-04", std::nullopt, "595.00", "0.00",
                             {"cash", "cash"}, "paid", "0.00"};
  DocumentRowDto partial{"s2", "DFA-DEMO1-2025-000002", "2025-03-03", "Amine", "1000.00", "100.00",
                         {"cash", "on_account"}, "partial", "400.00"};

  // Empty lists are written as [], and a vector at the top level as a bare array.
  check_goldens({
      {"reprint", answer(cash_and_cheque_sale()), kSale},
      {"sale without free goods or payments", answer(bare),
       R"({"lines":[],"free":[],"net":"0.00","tax":"0.00","total":"0.00","payments":[]})"},
      {"invoice of a walk-in sale", answer(walk_in),
       std::string(R"({"seller":)") + kSeller + R"(,"buyer":null,"sale":)" + kSale +
           R"(,"taxes":[{"code":"std","bps":1900,"base":"500.00","tax":"95.00"}]})"},
      {"invoice with buyer", answer(with_buyer),
       std::string(R"({"seller":)") + kSeller +
           R"(,"buyer":{"name":"Amine","address":"Es Senia","phone":"0550","nif":"","nis":"","rc":"RC 9","ai":""},"sale":)" +
           kSale + R"(,"taxes":[{"code":"std","bps":1900,"base":"500.00","tax":"95.00"}]})"},
      {"sales history", answer(DocumentListDto{{walk_in_row, partial}, true}),
       R"({"rows":[{"document":"s1","number":"DFA-DEMO1-2025-000001","date":"2025-03-04","customer":null,)"
       R"("total":"595.00","credited":"0.00","methods":["cash","cash"],"status":"paid","due":"0.00"},)"
       R"({"document":"s2","number":"DFA-DEMO1-2025-000002","date":"2025-03-03","customer":"Amine","total":"1000.00",)"
       R"("credited":"100.00","methods":["cash","on_account"],"status":"partial","due":"400.00"}],"truncated":true})"},
      {"empty history", answer(DocumentListDto{}), R"({"rows":[],"truncated":false})"},
      {"sale lines and best sellers",
       answer(std::vector<SaleDetailLineDto>{{4294967295u, "p1", "Eau", "ماء", "12"}, {0, "p2", "Gaz", "غاز", "0.5"}}),
       R"([{"line":4294967295,"product":"p1","name_fr":"Eau","name_ar":"ماء","qty":"12"},)"
       R"({"line":0,"product":"p2","name_fr":"Gaz","name_ar":"غاز","qty":"0.5"}])"},
  });
}

}  // namespace
