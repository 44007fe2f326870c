// The modules' single-row reads over a small set of books, and the row
// readers of the delivery, cheque and partner views.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "hub/cash.hpp"
#include "hub/cheques.hpp"
#include "hub/deliveries.hpp"
#include "hub/general.hpp"
#include "hub/history.hpp"
#include "hub/lots.hpp"
#include "hub/opening.hpp"
#include "hub/partners.hpp"
#include "hub/promotions.hpp"
#include "hub/receipts.hpp"
#include "hub/reports.hpp"
#include "hub/returnables.hpp"
#include "hub/store.hpp"
#include "hub/variants.hpp"
#include "hub/expenses.hpp"
#include "hub/vans.hpp"
#include "hub/vat.hpp"
#include "hub/warehouses.hpp"
#include "hub/catalogue.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

// A sale s1 (taxed, paid in cash, by cheque and on account, credited twice,
// one cheque debited, delivered), an untaxed sale s2, a purchase, two drawer
// sessions, a customer and a supplier, products with levels, promotions,
// containers and a variant family.
constexpr const char* kBooks =
    "INSERT INTO documents (id, kind, number, total_minor, currency, customer, original, day) VALUES"
    " ('s1', 'sale', 'V-1', 1000, 'DZD', 'c1', NULL, 20000),"
    " ('s2', 'sale', 'V-2', 5000, 'DZD', NULL, NULL, 20001),"
    " ('n1', 'credit_note', 'A-1', -300, 'DZD', 'c1', 's1', 20002),"
    " ('n2', 'credit_note', 'A-2', -200, 'DZD', 'c1', 's1', 20003),"
    " ('p1', 'purchase', 'F-1', 700, 'DZD', NULL, NULL, 20010);"
    "INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor) VALUES ('s1', 'N', 1900, 840, 160);"
    "INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day, traite) VALUES"
    " ('s1', 0, 'cash', 500, 'DZD', NULL, NULL, NULL, 0),"
    " ('s1', 1, 'cheque', 300, 'DZD', 'CH-9', 'BNA', 20030, 0),"
    " ('s1', 2, 'on_account', 200, 'DZD', NULL, NULL, NULL, 0);"
    "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day) VALUES"
    " ('sale:s1:1', 1, 'CH-9', 'c1', 300, 'DZD', 20040),"
    " ('receipt:r1', 1, 'CH-7', 'c1', 50, 'DZD', 20041);"
    "INSERT INTO refunds (credit_note, method, amount_minor, currency, session, customer, day, from_cheque) VALUES"
    " ('n1', 'cash', 100, 'DZD', 'cs1', 'c1', 20002, 0),"
    " ('n2', 'account', 200, 'DZD', NULL, 'c1', 20003, 1);"
    "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, reference, bank, due_day, traite)"
    " VALUES ('r1', 'c1', 20005, 400, 'DZD', 'cheque', 'CH-7', 'CPA', NULL, 1);"
    "INSERT INTO cheque_states (cheque, status, day, note, debited, updated_ms) VALUES"
    " ('receipt:r1', 'bounced', 20041, 'sans provision', 1, 9);"
    "INSERT INTO command_receipts (command, digest, number) VALUES ('k1', 77, 'V-1'), ('k9', 5, 'V-404');"
    "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line, cost_e4, provisional) VALUES"
    " ('m1', 'pr1', 'w1', 'receipt', 5000, 'p1', 0, NULL, NULL),"
    " ('m2', 'pr1', 'w1', 'sale', -2000, 's1', 0, 1234, 0),"
    " ('m3', 'pr1', 'w2', 'sale', -1000, 's1', 1, NULL, NULL);"
    "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency, closed_by, closed_at_ms,"
    " counted_minor, expected_minor) VALUES"
    " ('cs1', 'COMPTOIR-1', 'u1', 1000, 10000, 'DZD', 'u2', 2000, 9900, 10000),"
    " ('cs2', 'COMPTOIR-1', 'u1', 3000, 5000, 'DZD', NULL, NULL, NULL, NULL),"
    " ('cs3', 'COMPTOIR-2', 'u1', 3000, 5000, 'DZD', 'u2', 4000, NULL, NULL);"
    "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, reason, command, digest,"
    " created_ms, updated_ms) VALUES ('dv1', 's1', 20001, 'Ali', 'Van 1', 'Rue 1', '', 'planned', '', 'k5', 42, 100, 200);"
    "INSERT INTO partners (id, kind, name, phone, terms, limit_minor, currency, exponent, active, created_ms) VALUES"
    " ('c1', 'customer', 'Client Un', '0550', 'limit', 50000, 'DZD', 2, 1, 0),"
    " ('f1', 'supplier', 'Fournisseur', '', 'cash_only', NULL, NULL, NULL, 0, 0);"
    "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES"
    " ('pr1', 'Eau', 'ماء', 'N', 0), ('pr2', 'Eau · Citron', 'ماء · ليمون', 'N', 0);"
    "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('pr1', 0, 'U', 1000), ('pr1', 1, 'C', 12000);"
    "INSERT INTO promotions (id, product, level, buy_milli, free_milli, from_day, until_day, active, created_ms) VALUES"
    " ('pm1', 'pr1', 'C', 10000, 1000, 10, NULL, 1, 0), ('pm2', 'pr1', 'U', 10000, 1000, 1, 5, 0, 0);"
    "INSERT INTO returnables (id, name_fr, name_ar, active) VALUES ('rt1', 'Casier', 'صندوق', 0);"
    "INSERT INTO returnable_moves (id, customer, returnable, qty, source, day, at_ms, note) VALUES"
    " ('mv1', 'c1', 'rt1', -3, NULL, 20001, 5, 'retour');"
    "INSERT INTO product_variants (product, family, label_fr, label_ar) VALUES"
    " ('pr1', 'pr1', '', ''), ('pr2', 'pr1', 'Citron', 'ليمون');";

// Every test gets fresh books filled with kBooks, so a test may rely on the exact rows and sums
// and cannot disturb another.
class ModuleReads : public testing::FreshBooks {
 protected:
  void SetUp() override {
    FreshBooks::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here. Otherwise the inserts would run on books that were never set up.
    if (HasFatalFailure()) return;
    testing::exec(conn(), kBooks);
  }
};

// False for every type but std::optional, whatever it holds. show() uses it to choose its branch
// at compile time.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
// The same for std::tuple with any number of cells.
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};

// The text form of a read's value: texts quoted, none, tuples in brackets.
template <class T>
std::string show(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "'" + v + "'";
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool is an integral type too, so this branch has to come before the integer one. The other
    // way round, true would print as 1.
    return v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    // All integer widths are printed through one signed 64-bit type, so a wanted text does not
    // depend on the width a read returns.
    return std::to_string(static_cast<std::int64_t>(v));
  } else if constexpr (is_optional<T>::value) {
    // A present value prints just like a plain one, so 'V-1' may come from a string or from an
    // optional string. Only the empty case shows, as none.
    return v ? show(*v) : "none";
  } else {
    // A type that no branch handles stops the build here. A read with a new kind of result needs
    // its own branch above.
    static_assert(is_tuple<T>::value);
    std::string out = "(";
    // The fold visits the cells from left to right. `out` holds only the bracket before the first
    // cell, so a length above 1 means that a separator is due: "(" becomes "(1234" and then
    // "(1234, false". Each cell goes through show() again, which is how optionals inside a tuple
    // print as none.
    std::apply([&](const auto&... cell) { ((out += (out.size() > 1 ? ", " : "") + show(cell)), ...); }, v);
    return out + ")";
  }
}

template <class T>
std::string show(const HubResult<T>& read) {
  // Overload resolution prefers this form for a HubResult, as the more specialised one. A value is
  // passed on to the general form and an error becomes text too, so one table can want either of
  // them as a string.
  if (read) return show(*read);
  std::ostringstream out;
  out << "error " << read.error();
  return out.str();
}

// The sums follow from kBooks. The credit notes give -300 - 200 = -500. Refundable is 500 cash +
// 300 cheque - 300 debited = 500, with the 200 on account left out. The cheque refund due is 300
// debited - 200 already refunded from cheques = 100. The paid total of c1 is 400 received + 200
// refunded to the account - 50 debited for the bounced receipt = 550. Stock on hand is 5000 - 2000
// - 1000 = 2000 over both warehouses.
TEST_F(ModuleReads, RowsAbsentRowsAndErrors) {
  Connection& c = conn();
  // Built through show() so that it has the same form as a failed read. The bool is arbitrary,
  // since only the error is printed.
  const std::string no_rows = show(HubResult<bool>(tl::unexpected(HubError::sqlite("Query returned no rows"))));
  struct Case {
    const char* label;
    // The reads return different types, so each is wrapped in a function that gives text. The
    // query runs when the loop below calls it, not when the table is built.
    std::function<std::string()> read;
    std::string want;
  };
  // Absence is not treated alike everywhere. An unknown command has no receipt, which is none, but
  // asking for its document is an error, as it is for k9, whose number V-404 belongs to no
  // document. An open session reads as none from query_closed_session, while cs3, closed but with
  // no expected amount stored, is an error. A retired container still exists, so old moves and
  // links can refer to it.
  const Case cases[] = {
      {"firm cost of a sale line", [&] { return show(query_sale_line_cost(c, "s1", 0)); }, "(1234, false)"},
      {"sale line without cost", [&] { return show(query_sale_line_cost(c, "s1", 1)); }, "(none, none)"},
      {"unknown sale line", [&] { return show(query_sale_line_cost(c, "s1", 7)); }, "none"},
      {"document of a command", [&] { return show(query_command_document(c, "k1")); },
       "('s1', 'sale', 'V-1', 1000, 'DZD', 20000)"},
      {"command whose number is no document", [&] { return show(query_command_document(c, "k9")); }, no_rows},
      {"unknown command's document", [&] { return show(query_command_document(c, "zz")); }, no_rows},
      {"command receipt", [&] { return show(query_command_receipt(c, "k1")); }, "(77, 'V-1')"},
      {"no command receipt", [&] { return show(query_command_receipt(c, "zz")); }, "none"},
      {"receipt number", [&] { return show(query_receipt_number(c, "k1")); }, "'V-1'"},
      {"no receipt number", [&] { return show(query_receipt_number(c, "zz")); }, "none"},
      {"credited total", [&] { return show(query_credited_total(c, "s1")); }, "-500"},
      {"nothing credited", [&] { return show(query_credited_total(c, "s2")); }, "0"},
      {"refundable paid: cash + cheque - debited cheque", [&] { return show(query_refundable_paid(c, "s1")); }, "500"},
      {"nothing refundable", [&] { return show(query_refundable_paid(c, "s2")); }, "0"},
      {"cash refunded, account refund left out", [&] { return show(query_cash_refunded(c, "s1")); }, "100"},
      {"cheque refund due: debits - refunds from cheques", [&] { return show(cheques::query_refund_due(c, "s1")); },
       "100"},
      {"session start", [&] { return show(cash::query_session_start(c, "cs2")); }, "('COMPTOIR-1', 'u1', 5000, 'DZD')"},
      {"no session start", [&] { return show(cash::query_session_start(c, "zz")); }, "none"},
      {"closed session", [&] { return show(cash::query_closed_session(c, "cs1")); },
       "('COMPTOIR-1', 'u1', 1000, 'u2', 2000, 'DZD', 10000, 10000, 9900)"},
      {"open session is no closed session", [&] { return show(cash::query_closed_session(c, "cs2")); }, "none"},
      {"closed session without count", [&] { return show(cash::query_closed_session(c, "cs3")); },
       show(HubResult<bool>(
           tl::unexpected(HubError::sqlite("Invalid column type Null at index: 7, name: expected_minor"))))},
      {"open session of a drawer", [&] { return show(cash::query_open_session(c, "COMPTOIR-1")); },
       "('cs2', 'u1', 3000, 5000, 'DZD')"},
      {"drawer without open session", [&] { return show(cash::query_open_session(c, "COMPTOIR-9")); }, "none"},
      {"sale net total", [&] { return show(deliveries::query_sale_net_total(c, "s1")); }, "('sale', 1000, 500)"},
      {"purchase net total", [&] { return show(deliveries::query_sale_net_total(c, "p1")); }, "('purchase', 700, 0)"},
      {"no document net total", [&] { return show(deliveries::query_sale_net_total(c, "zz")); }, "none"},
      {"delivery net total", [&] { return show(deliveries::query_delivery_net_total(c, "dv1")); }, "(1000, 500)"},
      {"unknown delivery net total", [&] { return show(deliveries::query_delivery_net_total(c, "zz")); }, no_rows},
      {"sale delivered", [&] { return show(deliveries::query_sale_delivered(c, "s1")); }, "true"},
      {"sale not delivered", [&] { return show(deliveries::query_sale_delivered(c, "s2")); }, "false"},
      {"paid total: receipts + account refunds - bounced receipts", [&] { return show(history::query_paid_total(c, "c1")); },
       "550"},
      {"paid total of nobody", [&] { return show(history::query_paid_total(c, "zz")); }, "0"},
      {"received and on hand", [&] { return show(lots::query_stock_totals(c, "pr1")); }, "(5000, 2000)"},
      {"no movements", [&] { return show(lots::query_stock_totals(c, "pr2")); }, "(0, 0)"},
      {"on hand in every warehouse", [&] { return show(reports::query_on_hand(c, "pr1")); }, "2000"},
      {"manual container move", [&] { return show(returnables::query_move(c, "mv1")); }, "('c1', 'rt1', -3, 'retour')"},
      {"no container move", [&] { return show(returnables::query_move(c, "zz")); }, "none"},
      {"retired container exists", [&] { return show(returnables::query_exists(c, "rt1")); }, "true"},
      {"unknown container", [&] { return show(returnables::query_exists(c, "zz")); }, "false"},
      {"link to a retired container", [&] { return show(returnables::query_link_target_exists(c, "rt1")); }, "true"},
      {"customer", [&] { return show(returnables::query_customer_exists(c, "c1")); }, "true"},
      {"supplier is no customer", [&] { return show(returnables::query_customer_exists(c, "f1")); }, "false"},
      {"level", [&] { return show(returnables::query_level_exists(c, "pr1", "C")); }, "true"},
      {"level code of another case", [&] { return show(returnables::query_level_exists(c, "pr1", "c")); }, "false"},
      {"label taken, ASCII case ignored", [&] { return show(variants::query_label_taken(c, "pr1", "CITRON")); }, "true"},
      {"label free", [&] { return show(variants::query_label_taken(c, "pr1", "Orange")); }, "false"},
      {"customer account active", [&] { return show(opening::query_customer_active(c, "c1")); }, "true"},
      {"supplier account quiet", [&] { return show(opening::query_supplier_active(c, "f1")); }, "false"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong case by its label.
  for (const auto& row : cases) EXPECT_EQ(row.read(), row.want) << row.label;
}

// A new promotion overlaps a stored one when both are for the same product and level and share at
// least one day. Inactive promotions and the one with the same id do not count.
TEST_F(ModuleReads, PromotionOverlapReadsAMissingEndAsOpen) {
  // Stored: pm1 active on C from day 10 with no end; pm2 inactive on U.
  struct Case {
    const char* label;
    // The id of the promotion being saved. Its own stored row is skipped, so a promotion can be
    // saved again without clashing with itself.
    const char* id;
    const char* level;
    std::int32_t first;
    // No value means that the promotion has no end day.
    std::optional<std::int32_t> last;
    bool want;
  };
  // Both end days belong to the range: pm1 starts on day 10, so a last day of 10 overlaps and 9
  // does not. A start on day 100000 still overlaps, because pm1 never ends. The range 1 to 5 on U
  // is exactly that of pm2, so only the inactive flag makes the answer false.
  const Case cases[] = {
      {"ends on the stored start", "new", "C", 1, 10, true},
      {"ends the day before", "new", "C", 1, 9, false},
      {"open end far later", "new", "C", 100000, std::nullopt, true},
      {"the stored promotion itself", "pm1", "C", 1, 10, false},
      {"an inactive promotion is no overlap", "new", "U", 1, 5, false},
      {"level codes match exactly", "new", "c", 1, 10, false},
  };
  for (const auto& row : cases) {
    auto overlap = promotions::query_overlap(conn(), row.id, "pr1", row.level, row.first, row.last);
    // Dereferencing a failed result below would be undefined, so an error has to end the test
    // first.
    ASSERT_TRUE(overlap) << row.label << ": " << overlap.error();
    EXPECT_EQ(*overlap, row.want) << row.label;
  }
}

// Each row is a number of documents and a total. The range takes in both of its ends: s1 lies on
// the first day, 20000, and in the "last day included" case s2 lies on the last, 20001.
TEST_F(ModuleReads, VatSumsOfADayRange) {
  struct Case {
    const char* label;
    vat::SumRow which;
    std::int32_t first, last;
    std::string want;
  };
  // The taxed sale is counted but its total here is 0, while the untaxed one brings its full 5000.
  // The credit notes are stored as -300 and -200 and read as 500. With no document in the range
  // the count is 0 but the total is none, so callers must handle a missing total.
  const Case cases[] = {
      {"taxed sales", vat::SumRow::priced_sales, 20000, 20031, "(1, 0)"},
      {"untaxed sales", vat::SumRow::unpriced_sales, 20000, 20031, "(1, 5000)"},
      {"credit notes, positive", vat::SumRow::credit_notes, 20000, 20031, "(2, 500)"},
      {"purchases", vat::SumRow::purchases, 20000, 20031, "(1, 700)"},
      {"last day included", vat::SumRow::unpriced_sales, 19990, 20001, "(1, 5000)"},
      {"no document: no total", vat::SumRow::unpriced_sales, 0, 10, "(0, none)"},
      {"no credit note: no total", vat::SumRow::credit_notes, 0, 10, "(0, none)"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(show(vat::query_sum_row(conn(), row.which, row.first, row.last)), row.want) << row.label;
  }
}

// Runs `breakage` in a transaction that is rolled back after `check`.
void with_broken_row(Connection& conn, const std::string& breakage, const std::function<void()>& check) {
  // The check must read through this same connection, since the change is not committed and no
  // other connection would see it.
  testing::exec(conn, "BEGIN; " + breakage);
  check();
  // Restores the rows for the next case, which opens a transaction of its own. SQLite does not
  // nest BEGIN, so `check` has to return normally for this line to run.
  testing::exec(conn, "ROLLBACK");
}

// The same delivery is found by its sale, its command or its own id, and all three must give an
// equal view.
TEST_F(ModuleReads, DeliveryViewByEachKey) {
  // The values stand in the order of the columns the query reads. Counted from 0, the day is
  // number 4 and the total number 11, the same numbers that appear in the errors below.
  const deliveries::DeliveryView want{"dv1",   "s1", "V-1", std::string("c1"), 20001, "Ali", "Van 1", "Rue 1", "",
                                      "planned", "",   1000,  "DZD",             200,   200,   500};
  EXPECT_EQ(deliveries::query_view_row(conn(), deliveries::ViewKey::sale, "s1").value(), want);
  EXPECT_EQ(deliveries::query_view_row(conn(), deliveries::ViewKey::command, "k5").value(), want);
  EXPECT_EQ(deliveries::query_view_row(conn(), deliveries::ViewKey::id, "dv1").value(), want);
  // s1 is a valid sale id, but looked up as a delivery id it finds nothing. The key decides which
  // column is compared.
  EXPECT_EQ(deliveries::query_view_row(conn(), deliveries::ViewKey::id, "s1").value(), std::nullopt);

  struct Case {
    const char* label;
    std::string breakage;
    std::string want;
  };
  // SQLite keeps a text or a fraction in an INTEGER column when it cannot convert it without loss,
  // so these updates succeed and the fault only shows on reading. 2147483648 is one more than a
  // 32-bit day can hold.
  const Case cases[] = {
      {"a day stored as text", "UPDATE deliveries SET day = 'demain'", "Invalid column type Text at index: 4, name: day"},
      {"a day beyond 32 bits", "UPDATE deliveries SET day = 2147483648", "Integer 2147483648 out of range at index 4"},
      {"a total stored as REAL", "UPDATE documents SET total_minor = 10.5 WHERE id = 's1'",
       "Invalid column type Real at index: 11, name: total_minor"},
  };
  for (const auto& row : cases) {
    with_broken_row(conn(), row.breakage, [&] {
      EXPECT_EQ(deliveries::query_view_row(conn(), deliveries::ViewKey::id, "dv1").error(), HubError::sqlite(row.want))
          << row.label;
    });
  }
}

TEST_F(ModuleReads, ChequeViewOfSaleAndReceiptCheques) {
  // No state is stored for this cheque, so it reads as in_hand since day 20000, the day of its
  // sale, with an empty note. Its row in cheque_debits changes neither the status nor the two
  // flags.
  const cheques::ChequeView sale_cheque{"sale:s1:1", "CH-9", "BNA",     20030, 300, "DZD", std::string("c1"),
                                        "V-1",       20000,  "in_hand", 20000, "",  false, false};
  // A receipt has no document number, so its own id stands in that place. The due day is stored as
  // NULL and stays absent. Status, day and note come from the row in cheque_states.
  const cheques::ChequeView receipt_traite{"receipt:r1", "CH-7", "CPA",     std::nullopt,     400,  "DZD", std::string("c1"),
                                           "r1",         20005,  "bounced", 20041, "sans provision", true, true};
  EXPECT_EQ(cheques::query_view_row(conn(), "sale:s1:1").value(), sale_cheque);
  EXPECT_EQ(cheques::query_view_row(conn(), "receipt:r1").value(), receipt_traite);
  EXPECT_EQ(cheques::query_view_row(conn(), "sale:s1:0").value(), std::nullopt);  // a cash payment

  struct Case {
    const char* label;
    std::string breakage;
    std::string want;
  };
  // The errors name the columns as the query calls them, due and amount, not as the table does.
  // Only s1 has payments, so `line = 1` touches just the one cheque.
  const Case cases[] = {
      {"a due day stored as text", "UPDATE payments SET due_day = 'bientôt' WHERE line = 1",
       "Invalid column type Text at index: 3, name: due"},
      {"an amount stored as REAL", "UPDATE payments SET amount_minor = 2.5 WHERE line = 1",
       "Invalid column type Real at index: 4, name: amount"},
  };
  for (const auto& row : cases) {
    with_broken_row(conn(), row.breakage, [&] {
      EXPECT_EQ(cheques::query_view_row(conn(), "sale:s1:1").error(), HubError::sqlite(row.want)) << row.label;
    });
  }
}

// Texts that kBooks leaves out read as empty strings, while a missing limit, currency or exponent
// reads as absent. A caller can therefore tell "no limit" from a limit of 0.
TEST_F(ModuleReads, PartnerRowAsStored) {
  const partners::PartnerRow customer{"c1", "customer", "Client Un", "0550", "", "", "", "", "", "limit",
                                      50000, std::string("DZD"), 2, true};
  const partners::PartnerRow supplier{"f1", "supplier", "Fournisseur", "", "", "", "", "", "", "cash_only",
                                      std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(partners::query_row(conn(), "c1").value(), customer);
  EXPECT_EQ(partners::query_row(conn(), "f1").value(), supplier);
  // An unknown id is an empty optional, not an error.
  EXPECT_EQ(partners::query_row(conn(), "zz").value(), std::nullopt);

  struct Case {
    const char* label;
    std::string breakage;
    std::string want;
  };
  // A value of the wrong type is never converted: an active flag of 'oui' fails the whole row and
  // does not read as false. The numbers 10, 12 and 13 are places in PartnerRow, counted from 0.
  const Case cases[] = {
      {"a limit stored as REAL", "UPDATE partners SET limit_minor = 1.5 WHERE id = 'c1'",
       "Invalid column type Real at index: 10, name: limit_minor"},
      {"an exponent stored as text", "UPDATE partners SET exponent = 'deux' WHERE id = 'c1'",
       "Invalid column type Text at index: 12, name: exponent"},
      {"an active flag stored as text", "UPDATE partners SET active = 'oui' WHERE id = 'c1'",
       "Invalid column type Text at index: 13, name: active"},
  };
  for (const auto& row : cases) {
    with_broken_row(conn(), row.breakage, [&] {
      EXPECT_EQ(partners::query_row(conn(), "c1").error(), HubError::sqlite(row.want)) << row.label;
    });
  }
}

}  // namespace
}  // namespace hub

// ---- list reads ----
namespace hub {
namespace {

// Version-7 id texts 1..9 for the list fixtures.
std::string v7(int n) { return "0190f1a2-0000-7000-8000-00000000000" + std::to_string(n); }

// Starts from empty books, without the rows of kBooks, so each test stores exactly what its lists
// should return.
class ListReads : public testing::FreshBooks {
 protected:
  void exec(const std::string& sql) { testing::exec(conn(), sql); }
};

// No rows means a successful result with an empty list. That holds for a sale id that does not
// exist as well.
TEST_F(ListReads, EmptyBooksGiveEmptyLists) {
  EXPECT_TRUE(catalogue::product_ids(conn()).value().empty());
  EXPECT_TRUE(catalogue::minimums(conn()).value().empty());
  EXPECT_TRUE(promotions::list(conn()).value().empty());
  EXPECT_TRUE(promotions::sale_free(conn(), "s").value().empty());
  EXPECT_TRUE(returnables::balances(conn(), std::nullopt).value().empty());
  EXPECT_TRUE(variants::list(conn()).value().empty());
  EXPECT_TRUE(warehouses::stock_grid(conn()).value().empty());
  EXPECT_TRUE(reports::top_sellers(conn(), 0, 99999, 10).value().empty());
}

TEST_F(ListReads, RowsComeInTheQueryOrderWithTheirIdsRead) {
  // The rows go in out of order, so that a wrong sort shows: product 2 before product 1, level
  // position 1 before 0, barcode 613 before 611, and the warehouses neither by name nor by id.
  exec("INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES"
       " ('" + v7(2) + "', 'Lait', 'حليب', 'N', 2), ('" + v7(1) + "', 'Eau', 'ماء', 'R', 1);"
       "INSERT INTO product_levels (product, position, code, per_milli) VALUES"
       " ('" + v7(2) + "', 1, 'C', 6000), ('" + v7(2) + "', 0, 'U', 1000);"
       "INSERT INTO barcodes (code, product, level) VALUES ('613', '" + v7(2) + "', 'C'), ('611', '" + v7(2) + "', 'U');"
       "INSERT INTO warehouses (id, name, active, created_ms, kind) VALUES"
       " ('" + v7(5) + "', 'zeta', 1, 0, 'depot'), ('" + v7(4) + "', 'Alpha', 0, 0, 'van'), ('" + v7(3) + "', 'beta', 1, 0, 'van');"
       "INSERT INTO promotions (id, product, level, buy_milli, free_milli, from_day, until_day, active, created_ms) VALUES"
       " ('" + v7(6) + "', '" + v7(1) + "', 'U', 10000, 1000, 5, 9, 1, 0), ('" + v7(7) + "', '" + v7(2) + "', 'C', 2000, 1000, 20, NULL, 0, 0);"
       "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('s', 'sale', 'V-1', 0, 'DZD', 100);"
       "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES"
       " ('m1', '" + v7(1) + "', '" + v7(3) + "', 'sale', -3000, 's', 0),"
       " ('m2', '" + v7(2) + "', '" + v7(3) + "', 'sale', -5000, 's', 1),"
       " ('m3', '" + v7(2) + "', '" + v7(3) + "', 'customer_return', 1000, 's', 2);");

  auto products = catalogue::product_ids(conn());
  ASSERT_TRUE(products) << products.error();
  ASSERT_EQ(products->size(), 2u);
  const auto& milk = (*products)[0];  // rowid order, not id order
  EXPECT_EQ(milk.id.to_string(), v7(2));
  EXPECT_FALSE(milk.decimal);  // only a stored 1 is true
  EXPECT_TRUE((*products)[1].decimal);
  ASSERT_EQ(milk.levels.size(), 2u);
  // Levels come by position, so U at 0 is first although C was stored before it.
  EXPECT_EQ(milk.levels[0].code, "U");
  EXPECT_EQ(milk.levels[1].per.milli, 6000);
  // Barcodes keep the order in which they were stored; by code, 611 would be first.
  EXPECT_EQ(milk.barcodes, (std::vector<catalogue::ProductBarcode>{{"613", "C"}, {"611", "U"}}));

  auto houses = warehouses::list(conn());
  ASSERT_TRUE(houses) << houses.error();
  std::string order;
  // Each warehouse adds its name, + or - for active, and v or d for van or depot, so one string
  // checks the order and both flags together.
  for (const auto& [id, name, active, is_van] : *houses) order += name + (active ? "+" : "-") + (is_van ? "v " : "d ");
  // Active warehouses come first and then names in order. Alpha would lead by name alone, but it
  // is inactive and so stands last.
  EXPECT_EQ(order, "beta+v zeta+d Alpha-v ");

  auto promos = promotions::list(conn());
  ASSERT_TRUE(promos) << promos.error();
  ASSERT_EQ(promos->size(), 2u);
  // Promotion 7 starts on day 20 and promotion 6 on day 5.
  EXPECT_EQ(std::get<0>((*promos)[0]).to_string(), v7(7));  // latest start first
  EXPECT_EQ(std::get<6>((*promos)[0]), std::nullopt);       // no end day
  EXPECT_EQ(std::get<6>((*promos)[1]), std::optional<std::int32_t>(9));
  // Day 7 lies within 5 to 9, the days of the active promotion.
  EXPECT_EQ(promotions::rules(conn(), 7).value().size(), 1u);
  // On day 25 the active promotion is over as well, so no rule is left.
  EXPECT_EQ(promotions::rules(conn(), 25).value().size(), 0u);  // the open-ended one is off

  // The range is the single day 100, the day of the sale. Product 2 leads with 4000 against the
  // 3000 of product 1.
  auto top = reports::top_sellers(conn(), 100, 100, 10);
  ASSERT_TRUE(top) << top.error();
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ(std::get<0>((*top)[0]).to_string(), v7(2));
  EXPECT_EQ(std::get<1>((*top)[0]), 4000);  // 5000 sold less 1000 returned
  // The last argument limits the number of rows.
  EXPECT_EQ(reports::top_sellers(conn(), 100, 100, 1).value().size(), 1u);
}

// A row that cannot be read makes the whole list an error. The good rows are not returned without
// it, so a caller never mistakes a partial list for a full one.
TEST_F(ListReads, OneBadRowFailsTheWholeList) {
  struct Case {
    const char* label;
    std::string rows;
    std::function<HubResult<std::size_t>()> read;
    HubError want;
  };
  // The lists hold different row types, so each is reduced to its length to fit one table. An
  // error is passed on unchanged, as it is what the cases compare.
  auto size_of = [](auto list) -> HubResult<std::size_t> {
    if (!list) return tl::unexpected(list.error());
    return list->size();
  };
  Connection& c = conn();
  std::string five_expenses;
  // Builds five rows for days 101 to 105, all inside the range that is read. The first four are
  // good; the fifth has the text 'cent' as its amount. The comma goes before every row but the
  // first.
  for (int i = 1; i <= 5; ++i) {
    five_expenses += std::string(i > 1 ? "," : "") + " ('e" + std::to_string(i) + "', " + std::to_string(100 + i) +
                     ", 'loyer', 'Mai', " + (i == 5 ? "'cent'" : "100") + ", 'DZD', 'cash', " + std::to_string(i) +
                     ", 0)";
  }
  // Ids are checked as text: upper-case hex digits are refused, and so is an id whose third group
  // starts with 4 and not 7. Both give Corrupt, whereas a value of the wrong column type gives an
  // SQLite error that names the column. In the level factor case the product row itself is good,
  // but its levels are read with it and fail the list.
  const Case cases[] = {
      {"a text amount in the fifth row",
       "INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, at_ms, digest) VALUES" +
           five_expenses,
       [&] { return size_of(expenses::list(c, 0, 99999)); },
       HubError::sqlite("Invalid column type Text at index: 4, name: amount_minor")},
      {"an upper-case warehouse id",
       "INSERT INTO warehouses (id, name, created_ms) VALUES ('" + v7(1) + "', 'a', 0), ('0190F1A2-0000-7000-8000-000000000002', 'b', 0)",
       [&] { return size_of(warehouses::list(c)); }, HubError(HubErrorKind::Corrupt)},
      {"a version-4 promotion id",
       "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + v7(1) + "', 'a', 'a', 'N', 0);"
       "INSERT INTO promotions (id, product, level, buy_milli, free_milli, from_day, created_ms) VALUES"
       " ('0190f1a2-0000-4000-8000-000000000009', '" + v7(1) + "', 'U', 1000, 1000, 1, 0)",
       [&] { return size_of(promotions::list(c)); }, HubError(HubErrorKind::Corrupt)},
      {"a product id that is no version-7 id",
       "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + v7(1) + "', 'a', 'a', 'N', 0), ('P-2', 'b', 'b', 'N', 0)",
       [&] { return size_of(catalogue::product_ids(c)); }, HubError(HubErrorKind::Corrupt)},
      {"a product whose level factor is text",
       "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + v7(1) + "', 'a', 'a', 'N', 0);"
       "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('" + v7(1) + "', 0, 'U', 'mille')",
       [&] { return size_of(catalogue::product_ids(c)); },
       HubError::sqlite("Invalid column type Text at index: 1, name: per_milli")},
      {"a minimum of an upper-case product id",
       "INSERT INTO stock_minimums (product, min_milli) VALUES ('0190F1A2-0000-7000-8000-000000000001', 5)",
       [&] { return size_of(catalogue::minimums(c)); }, HubError(HubErrorKind::Corrupt)},
  };
  for (const auto& row : cases) {
    // The rows are never committed, so each case starts again from empty books. The read below
    // sees them because it uses the same connection.
    exec("BEGIN; " + row.rows);
    auto got = row.read();
    // Rolled back before anything is asserted, since a failed ASSERT leaves the test at once and
    // would leave the transaction open.
    exec("ROLLBACK");
    // The message is built only when the read succeeded against expectation, so the count it
    // prints is there to be read.
    ASSERT_FALSE(got) << row.label << " read " << *got << " rows";
    EXPECT_EQ(got.error(), row.want) << row.label;
  }
}

}  // namespace
}  // namespace hub
