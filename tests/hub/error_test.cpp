/*
 * Checks how the hub's error values are named, rendered and compared, and how a failed SQLite call
 * becomes one of them. The mapping tests build the failure by hand and read the resulting error
 * through the same debug text that the rendering test pins down, so a change in that text shows up
 * in both places. No database is opened, and the tests share no state.
 */
#include "hub/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using hub::HubError;
using hub::HubErrorKind;

// Casts each position to the enum and asks for its name, so a kind inserted, removed or moved in
// the middle shifts the names after it and the first position reported shows where the order
// changed.
TEST(HubError, VariantsKeepTheirOrder) {
  // The command layer indexes its word tables by these positions.
  const char* const names[] = {
      "Sqlite",         "Conflict",       "Movement",         "Number",        "YearBackwards",
      "Exhausted",      "Overflow",       "Quantity",         "Empty",         "Corrupt",
      "NoOriginal",     "Credit",         "Partner",          "Total",         "Warehouse",
      "DuplicateInvoice", "SupplierNumber", "Payments",       "CustomerRequired", "MixedCurrency",
      "Pin",            "Name",           "OwnerFirst",       "NotAllowed",    "ApproverLocked",
      "NoCashSession",  "SessionOpen",    "CashAmount",       "SessionCurrency", "Pricing",
      "Delivery",       "Cheque",         "Returnable",       "RefundOverPaid", "PeriodLocked",
      "PeriodTransition", "Catalogue",    "Opening",          "Warehouses",    "Promotions",
      "Variants",       "Expense",        "Lots",             "DiskFull",
  };
  // Guards the table itself: a forgotten comma would join two neighbouring literals into one and
  // leave 43 names. ASSERT stops here, before the loop reports a run of misleading mismatches.
  ASSERT_EQ(std::size(names), 44u);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // STREQ compares the characters rather than the pointers, and EXPECT lets the loop go on to
    // list the other shifted positions.
    EXPECT_STREQ(hub::kind_name(static_cast<HubErrorKind>(i)), names[i]) << "position " << i;
  }
}

TEST(HubError, DebugText) {
  using hub::CreditError;
  using hub::CreditErrorKind;
  using hub::NumberError;
  // An error's text nests from the outside in: the kind, then its reason in parentheses, then that
  // reason's own detail if it has one. Credit(Exceeds(3)) shows its number, while NotCreditable
  // built with 7 drops it.
  struct Row {
    HubError error;
    std::string text;
  };
  const Row rows[] = {
      {HubError::conflict(), "Conflict"},
      {HubError(HubErrorKind::PeriodLocked), "PeriodLocked"},
      {HubError(HubErrorKind::Lots), "Lots(Movement)"},  // a coded kind made bare carries code 0
      {HubError::movement(hub::MovementError::Zero), "Movement(Zero)"},
      {HubError::movement(hub::MovementError::SameId), "Movement(SameId)"},
      {HubError::credit({CreditErrorKind::Exceeds, 3}), "Credit(Exceeds(3))"},
      {HubError::credit({CreditErrorKind::UnknownLine, 12}), "Credit(UnknownLine(12))"},
      {HubError::credit({CreditErrorKind::DuplicateLine, 0}), "Credit(DuplicateLine(0))"},
      {HubError::credit({CreditErrorKind::Count, 4294967295u}), "Credit(Count(4294967295))"},
      {HubError::credit({CreditErrorKind::NotCreditable, 7}), "Credit(NotCreditable)"},
      {HubError::credit({CreditErrorKind::Overflow, 0}), "Credit(Overflow)"},
      {HubError::number({20}), "Number(Year)"},
      {HubError::number({17}), "Number(Sequence)"},
      {HubError::number({18}), "Number(SequenceWidth)"},
      {HubError::number({19}), "Number(Site)"},
      {HubError::number({0}), "Number(Format(MissingPrefix(Invoice)))"},
      {HubError::number({2}), "Number(Format(MissingPrefix(CreditNote)))"},
      {HubError::number({5}), "Number(Format(MissingPrefix(Order)))"},
      {HubError::number({6}), "Number(Format(Version))"},
      {HubError::number(NumberError::format(hub::SchemeError::Width)), "Number(Format(Width))"},
      {HubError::number({16}), "Number(Format(DuplicateKind))"},
      {HubError::partner(hub::PartnerError::Kind), "Partner(Kind)"},
      {HubError::delivery(hub::DeliveryError::Driver), "Delivery(Driver)"},
      {HubError::cheque(hub::ChequeError::Note), "Cheque(Note)"},
      {HubError::returnable(hub::ReturnableError::Level), "Returnable(Level)"},
      {HubError::catalogue(hub::CatalogueError::BarcodeTaken), "Catalogue(BarcodeTaken)"},
      {HubError::warehouses(hub::WarehousesError::Changed), "Warehouses(Changed)"},
      {HubError::promotions(hub::PromotionsError::Overlap), "Promotions(Overlap)"},
      {HubError::variants(hub::VariantsError::Count), "Variants(Count)"},
      {HubError::expense(hub::ExpenseError::Method), "Expense(Method)"},
      {HubError::lots(hub::LotsError::Quantity), "Lots(Quantity)"},
      {HubError::approver_locked(5), "ApproverLocked { until_ms: 5 }"},
      {HubError::approver_locked(0), "ApproverLocked { until_ms: 0 }"},
      {HubError::approver_locked(-1700000000000), "ApproverLocked { until_ms: -1700000000000 }"},
      {HubError::sqlite("database is locked"), "Sqlite(\"database is locked\")"},
      {HubError::sqlite(""), "Sqlite(\"\")"},
      {HubError::sqlite("say \"hi\""), "Sqlite(\"say \\\"hi\\\"\")"},
      {HubError::sqlite("C:\\data"), "Sqlite(\"C:\\\\data\")"},
      {HubError::sqlite("a\nb\rc\td"), "Sqlite(\"a\\nb\\rc\\td\")"},
      {HubError::sqlite(std::string("nul\0end", 7)), "Sqlite(\"nul\\0end\")"},
      {HubError::sqlite("bell\x07"), "Sqlite(\"bell\\u{7}\")"},
      {HubError::sqlite("del\x7f"), "Sqlite(\"del\\u{7f}\")"},
      {HubError::sqlite("zero\u200bwidth"), "Sqlite(\"zero\\u{200b}width\")"},
      {HubError::sqlite("no\u00a0break"), "Sqlite(\"no\\u{a0}break\")"},
      {HubError::sqlite("café ٣ دينار"), "Sqlite(\"café ٣ دينار\")"},
      {HubError::sqlite("bad \xff byte"), "Sqlite(\"bad \uFFFD byte\")"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hub::debug_text(row.error), row.text);
  }
}

// Tests that compare a refused result with an expected error rest on this equality, so it has to
// tell apart two errors of one kind by what they carry.
TEST(HubError, ComparesByValue) {
  EXPECT_EQ(HubError::sqlite("x"), HubError::sqlite("x"));
  EXPECT_NE(HubError::sqlite("x"), HubError::sqlite("y"));
  EXPECT_NE(HubError::credit({hub::CreditErrorKind::Exceeds, 1}), HubError::credit({hub::CreditErrorKind::Exceeds, 2}));
  // The number belongs to the four numbered kinds only.
  EXPECT_EQ(HubError::credit({hub::CreditErrorKind::Reason, 1}), HubError::credit({hub::CreditErrorKind::Reason, 2}));
  // Both reasons are called Day, but they belong to different kinds, and the kind takes part in
  // the comparison.
  EXPECT_NE(HubError::cheque(hub::ChequeError::Day), HubError::delivery(hub::DeliveryError::Day));
}

// SQLite's extended code holds the primary code in its low byte: 1555 is 6 * 256 + 19 and 275 is 1
// * 256 + 19. The primary code 19 therefore covers every constraint, and only the extended code
// separates a duplicate key from a failed check or a trigger's abort.
TEST(MapSqlError, OnlyKeyViolationsAreConflicts) {
  struct Row {
    int code;
    int extended;
    const char* message;
    std::string want;
  };
  const Row rows[] = {
      {19, 1555, "UNIQUE constraint failed: series.kind", "Conflict"},  // primary key
      {19, 2067, "UNIQUE constraint failed: documents.number", "Conflict"},
      {19, 275, "CHECK constraint failed: amount_minor > 0", "Sqlite(\"CHECK constraint failed: amount_minor > 0\")"},
      {19, 787, "FOREIGN KEY constraint failed", "Sqlite(\"FOREIGN KEY constraint failed\")"},
      {19, 1299, "NOT NULL constraint failed: settings.value", "Sqlite(\"NOT NULL constraint failed: settings.value\")"},
      {19, 1811, "the journal is never changed", "Sqlite(\"the journal is never changed\")"},  // a trigger's abort
      {19, 19, "constraint failed", "Sqlite(\"constraint failed\")"},
      {5, 5, "database is locked", "Sqlite(\"database is locked\")"},
      {0, 0, "Query returned no rows", "Sqlite(\"Query returned no rows\")"},
  };
  for (const auto& row : rows) {
    // Only three members are given, so the failure's fourth, the system error, keeps its default;
    // the next test sets it.
    EXPECT_EQ(hub::debug_text(hub::map_sql_error({row.code, row.extended, row.message})), row.want)
        << "extended code " << row.extended;
  }
}

// Every write that found no room answers the one DiskFull, whichever file
// call SQLite was making; an I/O error for any other cause keeps its text.
TEST(MapSqlError, AFullDiskIsOneError) {
  // The failure's members are the primary code, the extended code, the message and the system
  // error, in that order.
  struct Row {
    const char* what;
    hub::SqlFailure failure;
    std::string want;
  };
  // Code 13 means a full disk by itself, even with system error 0. Codes 10 and 14 cover many
  // causes, so there the system error decides: ENOSPC or EDQUOT gives DiskFull, EIO or EACCES
  // keeps the text. For a constraint, code 19, the system error is not considered at all, since it
  // may be stale.
  const Row rows[] = {
      {"the log could not grow", {13, 13, "database or disk is full", 0}, "DiskFull"},
      {"the shared-memory file could not grow", {10, 4874, "disk I/O error", ENOSPC}, "DiskFull"},
      {"a write past the quota", {10, 778, "disk I/O error", EDQUOT}, "DiskFull"},
      {"a new file with no room for it", {14, 14, "unable to open database file", ENOSPC}, "DiskFull"},
      {"a failing disk", {10, 1034, "disk I/O error", EIO}, "Sqlite(\"disk I/O error\")"},
      {"an I/O error without a system error", {10, 266, "disk I/O error", 0}, "Sqlite(\"disk I/O error\")"},
      {"a file that cannot be opened", {14, 14, "unable to open database file", EACCES},
       "Sqlite(\"unable to open database file\")"},
      {"ENOSPC left over from an earlier call", {19, 275, "CHECK constraint failed: x", ENOSPC},
       "Sqlite(\"CHECK constraint failed: x\")"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hub::debug_text(hub::map_sql_error(row.failure)), row.want) << row.what;
  }
}
