/*
 * Checks how a due amount is split over tenders and how stamp duty is worked out, both directly
 * and as part of settling. Small builders make tenders, credit and a stamp rule from minor units,
 * and show turns a settlement or error into one line that a table row can state whole. The settle
 * table runs without a stamp rule, a short test joins the two, and the last table tries stamp_for
 * alone.
 */
#include "domain/payment/settlement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using kernel::money::Money;
using kernel::money::Rounding;
using namespace payment;

namespace {

kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }
// The exponent of 2 makes a minor unit one hundredth, so da(100000) reads as 1000.00 in the
// expected text.
Money da(std::int64_t minor) { return {minor, dzd()}; }
const kernel::day::Day kDue = *kernel::day::Day::from_ymd(2024, 6, 30);

Tender cash(std::int64_t m) { return {da(m), Cash{}}; }
Tender cheque(std::int64_t m, std::string number = "0012345", std::string bank = "BNA") {
  return {da(m), Cheque{std::move(number), std::move(bank), kDue}};
}
Tender transfer(std::int64_t m) { return {da(m), Transfer{""}}; }
Tender card(std::int64_t m, std::string ref = "A1") { return {da(m), Card{kernel::card::CardNetwork::cib, std::move(ref)}}; }
Tender on_account(std::int64_t m) { return {da(m), OnAccount{}}; }

CreditContext limit(std::int64_t limit_minor, std::int64_t balance, bool approved = false) {
  return {receivables::CreditTerms::limited(da(limit_minor)), da(balance), approved};
}

std::string show(const tl::expected<Settlement, PayError>& s) {
  // The missing amount is printed only when the error carries one, as in "Short 100.00". On
  // success approval and cash_only appear only when set, so a row without those words also asserts
  // that both flags are false.
  if (!s) {
    std::string out(name(s.error().kind));
    if (s.error().missing) out += " " + s.error().missing->to_decimal_string();
    return out;
  }
  return "due " + s->total_due.to_decimal_string() + " stamp " + s->stamp.to_decimal_string() + " kept " +
         s->cash_kept.to_decimal_string() + " change " + s->change.to_decimal_string() + " account " +
         s->on_account.to_decimal_string() + " over " + s->over_limit.to_decimal_string() +
         (s->needs_approval ? " approval" : "") + (s->cash_only ? " cash_only" : "");
}

StampRule rule() {
  // A threshold of 1000.00, 100 basis points (1 %), a minimum of 5.00 and a maximum of 2500.00. At
  // this rate the minimum has no effect, since the threshold itself already yields 10.00; the
  // table raises it to 30.00 to reach that step.
  return StampRule{da(100000), 100, da(500), da(250000), 1, false, Rounding::half_away_from_zero};
}

}  // namespace

TEST(Settle, Verdicts) {
  struct Row {
    const char* name;
    std::int64_t due;
    std::vector<Tender> tenders;
    CreditContext credit;
    std::string expect;
  };
  // Two rows use this to show where sums must not run over. On account kMax plus a transfer of 1
  // expects OverAllocated, not Overflow, and unlimited terms accept a balance of kMax with 1000.00
  // more on top.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  const CreditContext none = limit(0, 0);
  // Tenders are judged in the order given and the first fault wins: a zero cash tender before a
  // euro one reports Amount, and a blank cheque in second place is reported before the second
  // on-account tender in third. Non-cash above the due is refused because only cash can give
  // change, and change is refused when part goes on account: 800.00 cash with 300.00 on account
  // would hand back 100.00 of credit.
  const Row rows[] = {
      {"change", 100000, {cash(120000)}, none,
       "due 1000.00 stamp 0.00 kept 1000.00 change 200.00 account 0.00 over 0.00"},
      {"cheque and short cash", 100000, {cheque(60000), cash(30000)}, none, "Short 100.00"},
      {"card over due", 100000, {card(120000)}, none, "NonCashOver"},
      {"card and account over due", 100000, {card(60000), on_account(50000)}, none, "OverAllocated"},
      {"on account over limit", 100000, {cash(70000), on_account(30000)}, limit(500000, 480000),
       "due 1000.00 stamp 0.00 kept 700.00 change 0.00 account 300.00 over 100.00 approval"},
      {"on account over limit approved", 100000, {cash(70000), on_account(30000)}, limit(500000, 480000, true),
       "due 1000.00 stamp 0.00 kept 700.00 change 0.00 account 300.00 over 100.00"},
      {"cash only customer", 100000, {cash(70000), on_account(30000)},
       {receivables::CreditTerms::cash_only(), da(0), false},
       "due 1000.00 stamp 0.00 kept 700.00 change 0.00 account 300.00 over 300.00 approval cash_only"},
      {"change with credit", 100000, {cash(80000), on_account(30000)}, limit(500000, 0), "ChangeWithCredit"},
      {"zero tender", 100000, {cash(0)}, none, "Amount"},
      {"negative due", -1, {}, none, "Amount"},
      {"blank bank", 100000, {cheque(100000, "12", "   ")}, none, "Cheque"},
      {"blank number (no-break space)", 100000, {cheque(100000, "\xC2\xA0", "BNA")}, none, "Cheque"},
      {"blank card reference", 100000, {card(100000, " \t")}, none, "Card"},
      {"two on account", 100000, {on_account(100), on_account(100)}, none, "OnAccountTwice"},
      {"nothing due, nothing paid", 0, {}, none,
       "due 0.00 stamp 0.00 kept 0.00 change 0.00 account 0.00 over 0.00"},
      {"other currency", 100000, {Tender{Money{100000, eur}, Cash{}}}, none, "Currency"},
      {"tender order decides", 100000, {cash(0), Tender{Money{100000, eur}, Cash{}}}, none, "Amount"},
      {"cheque checked before second account", 100000, {on_account(1), cheque(5, "", ""), on_account(1)}, none,
       "Cheque"},
      {"cash sum overflow", 100000, {cash(kMax), cash(1)}, none, "Overflow"},
      {"transfer over due", 100000, {transfer(200000)}, none, "NonCashOver"},
      {"account alone beyond due", 100000, {on_account(kMax), transfer(1)}, none, "OverAllocated"},
      {"credit failure", 100000, {on_account(100000)}, limit(-1, 0), "Credit"},
      {"transfer exact", 100000, {transfer(100000)}, none,
       "due 1000.00 stamp 0.00 kept 0.00 change 0.00 account 0.00 over 0.00"},
      {"unlimited", 100000, {on_account(100000)}, {receivables::CreditTerms::unlimited(), da(kMax), false},
       "due 1000.00 stamp 0.00 kept 0.00 change 0.00 account 1000.00 over 0.00"},
  };
  for (const auto& r : rows) EXPECT_EQ(show(settle(da(r.due), r.tenders, std::nullopt, r.credit)), r.expect) << r.name;
}

TEST(Settle, WithStampRule) {
  const CreditContext none = limit(0, 0);
  // Cash share of 1200.00 over the 1000.00 threshold: 1 % = 12.00 stamp, paid in cash.
  EXPECT_EQ(show(settle(da(120000), {cash(121200)}, rule(), none)),
            "due 1212.00 stamp 12.00 kept 1212.00 change 0.00 account 0.00 over 0.00");
  // The stamp is added to the due before the cash is judged, so 1200.00 falls short by exactly the
  // 12.00 duty. In the check above the base stays 1200.00 although 1212.00 is handed over;
  // charging on the cash received would give 12.12.
  EXPECT_EQ(show(settle(da(120000), {cash(120000)}, rule(), none)), "Short 12.00");
  // Only the cash part bears the stamp: 300.00 cash is under the threshold.
  EXPECT_EQ(show(settle(da(120000), {card(90000), cash(30000)}, rule(), none)),
            "due 1200.00 stamp 0.00 kept 300.00 change 0.00 account 0.00 over 0.00");
  auto broken = rule();
  broken.reserved = 0;
  EXPECT_EQ(show(settle(da(120000), {cash(120000)}, broken, none)), "StampRule");
}

TEST(StampFor, Table) {
  struct Row {
    const char* name;
    std::int64_t due, cash;
    std::optional<StampRule> rule;
    std::string expect;  // stamp text or error name
  };
  auto with = [](auto change) {
    // Each row changes its own fresh copy, so no change carries over to another row.
    StampRule r = rule();
    change(r);
    return std::optional<StampRule>(r);
  };
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  // The threshold is inclusive: exactly 1000.00 pays 10.00. With on_total, 300.00 cash on a due of
  // 1200.00 still pays 12.00, so the due replaces the cash in the threshold test as well as in the
  // base. For 1200.50 the duty is 1200.5 minor units, which rounds away from zero to 12.01 and is
  // an error under exact rounding. In the last row, amount times 10000 is far beyond int64
  // although the result fits, so the product needs a wider type.
  const Row rows[] = {
      {"1 % of 1200.00", 120000, 120000, rule(), "12.00"},
      {"below threshold", 120000, 30000, rule(), "0.00"},
      {"at threshold", 100000, 100000, rule(), "10.00"},
      {"no cash", 120000, 0, rule(), "0.00"},
      {"no rule", 120000, 120000, std::nullopt, "0.00"},
      {"raised to min", 100000, 100000, with([](StampRule& r) { r.min = da(3000); }), "30.00"},
      {"lowered to max", 100000000, 100000000, rule(), "2500.00"},
      {"on total", 120000, 30000, with([](StampRule& r) { r.on_total = true; }), "12.00"},
      {"min above max", 120000, 120000, with([](StampRule& r) { r.min = da(3000); r.max = da(2000); }), "StampRule"},
      {"rule checked even without cash", 120000, 0, with([](StampRule& r) { r.bps = 10001; }), "StampRule"},
      {"field 0", 120000, 120000, with([](StampRule& r) { r.reserved = 0; }), "StampRule"},
      {"threshold currency", 120000, 120000, with([eur](StampRule& r) { r.threshold = {0, eur}; }), "StampRule"},
      {"negative max", 120000, 120000, with([](StampRule& r) { r.max = da(-1); }), "StampRule"},
      {"no min nor max", 120050, 120050, with([](StampRule& r) { r.min.reset(); r.max.reset(); }), "12.01"},
      {"inexact", 120050, 120050, with([](StampRule& r) { r.rounding = Rounding::exact; }), "StampRule"},
      {"100 % of the largest amount", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
       with([](StampRule& r) { r.bps = 10000; r.max.reset(); r.rounding = Rounding::exact; }),
       "92233720368547758.07"},
  };
  for (const auto& r : rows) {
    const auto got = stamp_for(da(r.due), da(r.cash), r.rule);
    EXPECT_EQ(got ? got->to_decimal_string() : std::string(name(got.error().kind)), r.expect) << r.name;
  }
}
