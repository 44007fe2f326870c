#pragma once
// Sales history and document views: the sales of a range of days, what one
// sale took out of stock, its priced detail for reprints and invoices, the
// customer of a document, and a customer's position sale by sale (how much of
// what went on the account is paid). Reads only; none opens a transaction, so
// the caller's lock on the books is what keeps the figures of one call
// consistent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub::history {

// One sale of the history list.
struct DocumentRow {
  std::string id;
  std::string number;
  kernel::day::Day day;
  std::optional<std::string> customer;  // none for a walk-in sale
  std::int64_t total_minor = 0;
  std::string currency;
  std::int64_t credited = 0;          // minor units given back by the sale's credit notes, >= 0
  std::vector<std::string> methods;  // payment methods in payment line order, repeats kept

  bool operator==(const DocumentRow&) const = default;
};

// One line of what a sale took out of stock.
struct SoldLine {
  std::uint32_t line = 0;  // the movement's line number
  kernel::ids::ProductId product;
  std::int64_t qty_milli = 0;  // base thousandths sold, positive

  bool operator==(const SoldLine&) const = default;
};

struct DetailLine {
  kernel::ids::ProductId product;
  std::string level;
  std::int64_t count_milli = 0;  // thousandths of the level
  std::int64_t unit_minor = 0;   // price of one unit of the level
  std::int64_t net_minor = 0;
  std::string vat;  // rate code

  bool operator==(const DetailLine&) const = default;
};

struct DetailTax {
  std::string code;
  std::uint32_t bps = 0;  // basis points
  std::int64_t base_minor = 0;
  std::int64_t tax_minor = 0;

  bool operator==(const DetailTax&) const = default;
};

struct DetailPayment {
  std::string method;
  std::int64_t amount_minor = 0;
  std::optional<std::string> reference;

  bool operator==(const DetailPayment&) const = default;
};

// The priced detail of a sale, for reprints and invoices.
struct SaleDetail {
  std::string currency;
  std::vector<DetailLine> lines;        // by position
  std::vector<DetailTax> taxes;         // as recorded
  std::vector<DetailPayment> payments;  // by payment line

  bool operator==(const SaleDetail&) const = default;
};

// One charge on a customer's account and how much of it is covered.
struct PositionLine {
  std::string id;               // a sale's document id, or "opening:" + customer id for the opening balance
  std::int64_t charged = 0;     // minor units put on the account
  std::int64_t paid = 0;        // minor units of it covered by the customer's credits, 0..charged

  bool operator==(const PositionLine&) const = default;
};

// The sales dated from_day..to_day (both included), latest day first and,
// within a day, the latest recorded first; at most `limit`.
HubResult<std::vector<DocumentRow>> documents(Store& store, kernel::day::Day from_day, kernel::day::Day to_day,
                                              std::uint32_t limit);

// The sale movements of a document by line; empty when it has none. A stored
// product that is no id, or a quantity that cannot be negated, is Corrupt.
HubResult<std::vector<SoldLine>> sale_lines(Store& store, std::string_view document);

// The priced detail of a sale; none when the document is not a sale or the
// sale was posted without stored prices.
HubResult<std::optional<SaleDetail>> sale_detail(Store& store, std::string_view document);

// What went on the customer's account, oldest first (the opening balance
// before every sale), with the part of each charge that the customer's
// receipts and account refunds cover, allocated oldest first. Credits beyond
// every charge stay unallocated; negative credits pay nothing.
HubResult<std::vector<PositionLine>> customer_position(Store& store, std::string_view customer);

// The lines of customer_position for the sales dated `from_day` or later,
// each as customer_position answers it, in the same order; read in time that
// follows those sales, not the customer's whole history. Lines of earlier
// charges may come too (when the account's running sums cannot answer, the
// whole position is read).
HubResult<std::vector<PositionLine>> customer_position_from(Store& store, std::string_view customer,
                                                            kernel::day::Day from_day);

// The same from one of the customer's sales on: the lines for its sales
// recorded from `document` on in the position's order (day, then recorded),
// read in time that follows those sales, however many came before on the
// same day. When `document` is not a dated sale of the customer, the whole
// position.
HubResult<std::vector<PositionLine>> customer_position_since(Store& store, std::string_view customer,
                                                             std::string_view document);

// The day of the customer's oldest charge that is not fully paid; none when
// everything is paid.
HubResult<std::optional<kernel::day::Day>> document_day(Store& store, std::string_view customer);

}  // namespace hub::history

namespace hub {

// The customer of a document; none for a document without one. A document
// that does not exist is Sqlite with the no-row text.
HubResult<std::optional<std::string>> customer_of_document(Store& store, const IdBytes& document);

}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::history {

// Currency of a sale. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_sale_currency(Connection& conn, std::string_view document);
// Day of a document (a NULL day fails with the column-type error). No row: none.
HubResult<std::optional<RowOf<col::Int32>>> query_document_day(Connection& conn, std::string_view document);
// Day of a customer's opening balance. No row: none.
HubResult<std::optional<RowOf<col::Int32>>> query_opening_day(Connection& conn, std::string_view customer);
// A customer's credits: receipts plus account refunds, less the debits of
// bounced receipt cheques (may be negative). No row: always one row.
HubResult<RowOf<col::Integer>> query_paid_total(Connection& conn, std::string_view customer);
// The same with the debits of bounced receipt cheques given: `receipt_debits`
// is what they sum to. No row: always one row.
HubResult<RowOf<col::Integer>> query_paid_total_less(Connection& conn, std::string_view customer,
                                                     std::int64_t receipt_debits);
// Amount_minor of a customer's opening balance, 0 without one. No row: always one row.
HubResult<RowOf<col::Integer>> query_opening_amount(Connection& conn, std::string_view customer);
// What a sale's cheques that came back (bounced or returned, net of those
// cleared after) put on whoever owes them, 0 without any: of a walk-in sale,
// what no account holds. No row: always one row.
HubResult<RowOf<col::Integer>> query_cheques_back(Connection& conn, std::string_view sale);

}  // namespace hub::history
