// The modules' single-row reads: no-row rules and the reads of empty books.
#include <gtest/gtest.h>

#include "hub/cash.hpp"
#include "hub/cheques.hpp"
#include "hub/deliveries.hpp"
#include "hub/general.hpp"
#include "hub/history.hpp"
#include "hub/partners.hpp"
#include "hub/reports.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using ModuleQueries = testing::FreshBooks;

// With no rows, counts and sums read as 0 and existence as false, while the next cheque sequence
// starts at 1. The last series number is the one that reads as absent. value() throws on an error
// result, so a failed read cannot pass for a zero.
TEST_F(ModuleQueries, EmptyBooks) {
  EXPECT_EQ(partners::query_exists(conn(), "p").value(), false);
  EXPECT_EQ(query_undated_count(conn()).value(), 0u);
  EXPECT_EQ(query_on_hand(conn(), "p", "w").value(), 0);
  EXPECT_EQ(cheques::query_next_seq(conn(), "c").value(), 1);
  EXPECT_EQ(warehouses::query_kind_column(conn()).value(), 1);
  EXPECT_EQ(warehouses::query_active_count(conn(), "van").value(), 0u);
  EXPECT_EQ(warehouses::query_holds_stock(conn(), "w").value(), false);
  EXPECT_EQ(history::query_opening_amount(conn(), "c").value(), 0);
  EXPECT_EQ(query_series_latest(conn(), "invoice", "S1").value(), std::nullopt);
}

// A missing row has two forms: query_movement gives an empty optional, while the other three reads
// report an error.
TEST_F(ModuleQueries, NoRowIsAbsentOrAnError) {
  EXPECT_EQ(query_movement(conn(), "m").value(), std::nullopt);
  EXPECT_EQ(query_rebuild_movement(conn(), "m").error(), HubError::sqlite("Query returned no rows"));
  EXPECT_EQ(cash::query_float(conn(), "s").error(), HubError::sqlite("Query returned no rows"));
  EXPECT_EQ(query_document_customer(conn(), "d").error(), HubError::sqlite("Query returned no rows"));

  // s1 has neither customer nor day, and the day of p1 is one above the largest 32-bit integer.
  // The van is stored inactive.
  testing::exec(conn(),
                "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES"
                " ('s1', 'sale', 'T-1', 100, 'DZD', NULL, NULL), ('s2', 'sale', 'T-2', 100, 'DZD', 'c', 3),"
                " ('p1', 'purchase', 'A-1', 100, 'DZD', NULL, 2147483648);"
                "INSERT INTO warehouses (id, name, active, created_ms, kind) VALUES ('v', 'Van', 0, 0, 'van');"
                "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES"
                " ('m1', 'p', 'v', 'sale', -1000, 's2', 0);");
  EXPECT_EQ(query_document_customer(conn(), "s1").value(), std::nullopt);       // a NULL customer, read as none
  EXPECT_EQ(deliveries::query_sale_customer(conn(), "p1").value(), std::nullopt);  // not a sale
  EXPECT_EQ(deliveries::query_sale_customer(conn(), "s2").value(), std::optional<std::string>("c"));
  // Only s1 has a NULL day; p1 has one, though it is out of range.
  EXPECT_EQ(query_undated_count(conn()).value(), 1u);
  // A NULL day and a day too large for 32 bits are both errors, never a default or a cut-off
  // number.
  EXPECT_EQ(history::query_document_day(conn(), "s1").error(),
            HubError::sqlite("Invalid column type Null at index: 0, name: day"));
  EXPECT_EQ(history::query_document_day(conn(), "p1").error(),
            HubError::sqlite("Integer 2147483648 out of range at index 0"));
  // s2 is tied to the van only by its stock movement m1.
  EXPECT_EQ(warehouses::query_sale_van_state(conn(), "s2").value(), std::make_tuple(std::string("v"), true));
  // The two reads give opposite answers for the same stored 0.
  EXPECT_EQ(query_van_retired(conn(), "v").value(), true);
  EXPECT_EQ(query_van_active(conn(), "v").value(), false);
}

}  // namespace
}  // namespace hub
