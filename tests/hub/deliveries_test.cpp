/*
 * Checks that planning, moving and looking up deliveries gives the right view, rows and events, or
 * the right refusal. Each test starts from one posted sale, 501, and adds further documents by raw
 * SQL where it needs them. Results are cut down to short strings, so accepted views and refusals
 * can share one column of a case table. Where a call must write nothing, a dump taken before it is
 * compared with one taken after. Some tests set a delivery's status straight in the table, which
 * reaches a starting state without adding an event.
 */
#include "hub/deliveries.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "hub/outbox.hpp"
#include "tests/hub/returns_support.hpp"

namespace hub::testing {
namespace {

using deliveries::DeliveryPlan;
using deliveries::DeliveryStatus;
using deliveries::DeliveryView;

const std::int32_t kPlanned = kReturnDay + 2;

class Deliveries : public ReturnBooks {
 protected:
  void SetUp() override {
    ReturnBooks::SetUp();
    post_main_sale();
  }

  // The plan of command n for delivery n + 1 of sale 501.
  DeliveryPlan plan_of(std::uint64_t n, std::string driver = "Ali") {
    // One plan takes two consecutive ids, so tests with several plans step n by 2; a step of 1
    // would give a delivery's id to the next command.
    return DeliveryPlan{text(n), text(n + 1), text(501), std::move(driver), "Van 1", "Rue 1", "", kernel::day::Day{kPlanned}};
  }
  HubResult<DeliveryView> plan(const DeliveryPlan& p, std::int64_t now_ms = 1000) {
    return deliveries::plan(*store, p, "staff-1", now_ms);
  }
  // A sale document as another writer leaves it: `total` minor units, none on account.
  void add_sale(std::uint64_t id, std::int64_t total, const std::string& kind = "sale") {
    // Sets no customer, and numbers the document after its id so that two of them do not share a
    // number.
    exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" + text(id) + "', '" +
                     kind + "', 'N-" + std::to_string(id) + "', " + std::to_string(total) + ", 'DZD', " +
                     std::to_string(kReturnDay) + ")");
  }
  // Pass a negative total, as credit notes are stored: -5000 for a sale of 5000 credits it in
  // full.
  void add_credit(std::uint64_t id, std::uint64_t sale, std::int64_t total) {
    exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, original, day) VALUES ('" +
                     text(id) + "', 'credit_note', 'C-" + std::to_string(id) + "', " + std::to_string(total) +
                     ", 'DZD', '" + text(sale) + "', " + std::to_string(kReturnDay) + ")");
  }
  // Puts view and refusal into one string form: sale 501 on its planned day reads
  // "#501|planned|0|Ali|", a refusal reads as its error text, such as "Conflict".
  std::string shown(const HubResult<DeliveryView>& v) {
    if (!v) return debug_text(v.error());
    return named(v->sale + "|" + v->status + "|" + std::to_string(v->day - kPlanned) + "|" + v->driver + "|" +
                 v->reason);
  }
};

TEST_F(Deliveries, PlanWritesTheRowAndOneEventAndAnswersTheView) {
  // Texts are trimmed, and runs of tabs, spaces or newlines become one space. A vehicle of blanks
  // turns empty and is accepted; a driver of blanks is not.
  DeliveryPlan p = plan_of(600, "  Ali \t Ben ");
  p.vehicle = " \t ";
  p.address = "Rue  1\n Alger";
  p.note = "Sonner deux fois";
  auto planned = plan(p, 1234);
  ASSERT_TRUE(planned) << planned.error();
  const DeliveryView want{text(601), text(501), "DFA-DEMO1-2024-000001", text(30), kPlanned, "Ali Ben", "",
                          "Rue 1 Alger", "Sonner deux fois", "planned", "", 10000, "DZD", 1234, 4000, 0};
  EXPECT_EQ(*planned, want);

  // The digest covers the cleaned texts, so this tidy copy must give the stored value. The byte
  // lengths keep neighbouring texts apart even when one of them holds a "|".
  DeliveryPlan cleaned = p;
  cleaned.driver = "Ali Ben";
  cleaned.vehicle = "";
  cleaned.address = "Rue 1 Alger";
  EXPECT_EQ(named(rows("SELECT command || '|' || created_ms || '|' || updated_ms || '|' || (digest = " +
                       std::to_string(deliveries::plan_digest(cleaned)) + ") FROM deliveries")),
            "#600|1234|1234|1");
  EXPECT_EQ(named(rows("SELECT delivery || '|' || at_ms || '|' || status || '|' || by_user || '|' || reason || '|' ||"
                       " (day - " + std::to_string(kPlanned) + ") || '|' || driver FROM delivery_events")),
            "#601|1234|planned|staff-1||0|Ali Ben");
  // Journal and outbox stay as the sale left them.
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM outbox"), 1);

  // The digest: command|id|sale|day then each cleaned text with its byte length.
  EXPECT_EQ(deliveries::plan_digest(cleaned),
            fnv1a64(text(600) + "|" + text(601) + "|" + text(501) + "|" + std::to_string(kPlanned) +
                    "|7:Ali Ben|0:|11:Rue 1 Alger|16:Sonner deux fois"));
}

TEST_F(Deliveries, ReplayedPlanAnswersTheCurrentViewAndOtherContentConflicts) {
  ASSERT_TRUE(plan(plan_of(600)));
  // Moves the delivery on first, so the replay has to answer its present state, on_the_way, and
  // not the planned view of the first call.
  ASSERT_TRUE(deliveries::move_to(*store, text(601), DeliveryStatus::on_the_way, "", std::nullopt, std::nullopt,
                                  "staff-1", 2000));
  const std::string before = dump();
  // Spaces typed differently clean to the same plan.
  auto again = plan(plan_of(600, " Ali "), 5000);
  // The later clock, 5000, is no part of the digest: it causes no conflict, and the replay leaves
  // updated_ms alone.
  EXPECT_EQ(shown(again), "#501|on_the_way|0|Ali|");
  EXPECT_EQ(dump(), before);

  DeliveryPlan changed = plan_of(600);
  changed.note = "Autre";
  EXPECT_EQ(shown(plan(changed)), "Conflict");
  EXPECT_EQ(dump(), before);
}

TEST_F(Deliveries, PlanRefusals) {
  // What is left of the value decides: 700 has 5000 - 5000 = 0 and is refused, 710 has 1 and
  // passes. 720 has nothing left either, but a total of zero from the start does not count as
  // returned.
  add_sale(700, 5000);
  add_credit(701, 700, -5000);  // wholly credited
  add_sale(710, 5000);
  add_credit(711, 710, -4999);  // partly credited
  add_sale(720, 0);             // nothing to credit
  add_sale(730, 5000, "purchase");
  ASSERT_TRUE(plan(plan_of(600)));
  // Cancelling does not free the sale for a second plan: a new command for 501 is still refused as
  // Taken.
  exec(conn(), "UPDATE deliveries SET status = 'cancelled'");

  // Capitals are not folded to lower case; such an id is Corrupt, not a Delivery refusal.
  const std::string upper = "0190F5C2-7B1E-7A3C-8D4E-000000000803";
  struct Case {
    const char* name;
    std::function<void(DeliveryPlan&)> change;
    const char* want;
  };
  // The address comes to 100 + 1 + 100 = 201 characters once its gap collapses, one over the
  // limit. The zero-width literal is split before "b" because a hex escape would swallow that
  // letter as a further digit. "\xC3" alone is a lead byte without its continuation.
  const Case cases[] = {
      {"accepted: a sale credited in part", [&](DeliveryPlan& p) { p.sale = text(710); }, "#710|planned|0|Ali|"},
      {"accepted: a sale of no value", [&](DeliveryPlan& p) { p.sale = text(720); }, "#720|planned|0|Ali|"},
      {"a sale credited in full", [&](DeliveryPlan& p) { p.sale = text(700); }, "Delivery(Returned)"},
      {"a sale whose delivery was cancelled", [](DeliveryPlan&) {}, "Delivery(Taken)"},
      {"a purchase", [&](DeliveryPlan& p) { p.sale = text(730); }, "Delivery(Sale)"},
      {"no such document", [&](DeliveryPlan& p) { p.sale = text(999); }, "Delivery(Sale)"},
      {"a 201-character address after collapsing",
       [](DeliveryPlan& p) { p.address = std::string(100, 'a') + "  \t " + std::string(100, 'b'); },
       "Delivery(Field)"},
      {"a zero-width space in the note", [](DeliveryPlan& p) { p.note = "a\xE2\x80\x8B" "b"; }, "Delivery(Field)"},
      {"a note that is not UTF-8", [](DeliveryPlan& p) { p.note = "\xC3"; }, "Delivery(Field)"},
      {"a blank driver", [](DeliveryPlan& p) { p.driver = " \t "; }, "Delivery(Driver)"},
      {"an id in capitals", [&](DeliveryPlan& p) { p.id = upper; }, "Corrupt"},
  };
  std::uint64_t n = 800;
  for (const auto& c : cases) {
    DeliveryPlan p = plan_of(n);
    n += 2;
    c.change(p);
    const std::string before = dump();
    EXPECT_EQ(shown(plan(p)), c.want) << c.name;
    // A want starting with "#" is an accepted plan, which does write; a refusal must leave the
    // dump as it was.
    if (std::string(c.want).rfind("#", 0) != 0) {
      EXPECT_EQ(dump(), before) << c.name;
    }
  }
  // 200 characters after cleaning are accepted.
  add_sale(740, 5000);
  DeliveryPlan long_address = plan_of(900);
  long_address.sale = text(740);
  // The last letter takes two bytes, so this is 200 characters in 201 bytes; a limit counted in
  // bytes would refuse it.
  long_address.address = std::string(199, 'a') + "\xC3\xA9";
  EXPECT_EQ(shown(plan(long_address)), "#740|planned|0|Ali|");
}

TEST_F(Deliveries, MovesFollowTheStateTable) {
  ASSERT_TRUE(plan(plan_of(600)));
  const std::string id = text(601);
  using S = DeliveryStatus;
  using Day = std::optional<kernel::day::Day>;
  const auto day = [](int offset) { return Day(kernel::day::Day{kPlanned + offset}); };
  const std::optional<std::string> none;
  // A re-plan stores this cleaned, as "Omar"; the other moves leave "Ali" in place. A blank driver
  // is refused even on a move to on_the_way, which would not store it.
  const std::optional<std::string> omar = "  Omar ";
  struct Case {
    const char* from;
    S to;
    const char* reason;
    Day on;
    std::optional<std::string> driver;
    const char* want;  // sale|status|day - planned day|driver|reason, or the refusal
    int events;        // events appended
  };
  // Repeating a status succeeds without an event, except that planned to planned writes one when
  // the day or driver changes. A re-plan without a day is refused. From planned or cancelled the
  // new day may be earlier than the stored one; from failed it may not, so -1 is refused and 0
  // passes. A failure needs a reason that is not blank, a cancellation does not.
  const Case cases[] = {
      {"planned", S::on_the_way, "", std::nullopt, none, "#501|on_the_way|0|Ali|", 1},
      {"planned", S::cancelled, "Client parti", std::nullopt, none, "#501|cancelled|0|Ali|Client parti", 1},
      {"planned", S::delivered, "", std::nullopt, none, "Delivery(Transition)", 0},
      {"planned", S::failed, "x", std::nullopt, none, "Delivery(Transition)", 0},
      {"planned", S::planned, "", day(0), none, "#501|planned|0|Ali|", 0},
      {"planned", S::planned, "", std::nullopt, omar, "Delivery(Day)", 0},
      {"planned", S::planned, "", day(0), omar, "#501|planned|0|Omar|", 1},
      {"planned", S::planned, "", day(-9), none, "#501|planned|-9|Ali|", 1},
      {"on_the_way", S::delivered, "", std::nullopt, none, "#501|delivered|0|Ali|", 1},
      {"on_the_way", S::failed, " \t ", std::nullopt, none, "Delivery(Reason)", 0},
      {"on_the_way", S::failed, " Client  absent ", day(3), omar, "#501|failed|0|Ali|Client absent", 1},
      {"on_the_way", S::planned, "", day(1), none, "Delivery(Transition)", 0},
      {"on_the_way", S::cancelled, "", std::nullopt, none, "Delivery(Transition)", 0},
      {"delivered", S::delivered, "", day(4), omar, "#501|delivered|0|Ali|", 0},
      {"delivered", S::failed, "x", std::nullopt, none, "Delivery(Transition)", 0},
      {"delivered", S::planned, "", day(1), none, "Delivery(Transition)", 0},
      {"failed", S::on_the_way, "", std::nullopt, none, "Delivery(Transition)", 0},
      {"failed", S::cancelled, "", std::nullopt, none, "#501|cancelled|0|Ali|", 1},
      {"failed", S::planned, "", day(-1), none, "Delivery(Day)", 0},
      {"failed", S::planned, "", std::nullopt, omar, "Delivery(Day)", 0},
      {"failed", S::planned, "Nouveau jour", day(0), none, "#501|planned|0|Ali|Nouveau jour", 1},
      {"cancelled", S::planned, "", day(-5), omar, "#501|planned|-5|Omar|", 1},
      {"cancelled", S::on_the_way, "", std::nullopt, none, "Delivery(Transition)", 0},
      {"cancelled", S::cancelled, "", day(2), omar, "#501|cancelled|0|Ali|", 0},
      {"planned", S::on_the_way, "", std::nullopt, std::string(" \t"), "Delivery(Driver)", 0},
      {"planned", S::on_the_way, "\xE2\x80\x8F", std::nullopt, none, "Delivery(Field)", 0},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.from) + " -> " + std::string(deliveries::status_text(c.to)) + " " + c.want;
    // Forces the start state past the transition rules and resets day, driver and reason, so no
    // case builds on the one before. The events are counted after it, so the difference belongs to
    // the move alone.
    exec(conn(), "UPDATE deliveries SET status = '" + std::string(c.from) + "', day = " + std::to_string(kPlanned) +
                     ", driver = 'Ali', reason = ''");
    const std::int64_t events = count_of("delivery_events");
    auto moved = deliveries::move_to(*store, id, c.to, c.reason, c.on, c.driver, "staff-2", 3000);
    EXPECT_EQ(shown(moved), c.want) << label;
    EXPECT_EQ(count_of("delivery_events") - events, c.events) << label;
  }
  EXPECT_EQ(shown(deliveries::move_to(*store, text(999), S::on_the_way, "", std::nullopt, none, "s", 1)),
            "Delivery(Unknown)");
}

TEST_F(Deliveries, EventsRecordWhatEachMoveSet) {
  ASSERT_TRUE(plan(plan_of(600)));
  const std::string id = text(601);
  const std::optional<std::string> omar = "Omar";
  const auto at = [](int offset) { return std::optional<kernel::day::Day>(kernel::day::Day{kPlanned + offset}); };
  // A status change keeps the day and driver given; a re-plan takes them.
  ASSERT_TRUE(deliveries::move_to(*store, id, DeliveryStatus::on_the_way, "", at(5), omar, "s2", 2000));
  ASSERT_TRUE(deliveries::move_to(*store, id, DeliveryStatus::failed, "Fermé", std::nullopt, std::nullopt, "s2", 3000));
  ASSERT_TRUE(deliveries::move_to(*store, id, DeliveryStatus::planned, "", at(1), std::nullopt, "s3", 4000));
  // Same day but a new driver is still a change, so it gets an event of its own.
  ASSERT_TRUE(deliveries::move_to(*store, id, DeliveryStatus::planned, "", at(1), omar, "s3", 5000));
  // Status changes record a null day, even the one given at(5). In SQL a null operand would make
  // the whole joined row null, hence the COALESCE; rowid gives the order of writing.
  EXPECT_EQ(rows("SELECT at_ms || '|' || status || '|' || by_user || '|' || reason || '|' ||"
                 " COALESCE(day - " + std::to_string(kPlanned) + ", 'null') || '|' || driver FROM delivery_events"
                 " ORDER BY rowid"),
            "1000|planned|staff-1||0|Ali\n"
            "2000|on_the_way|s2||null|Ali\n"
            "3000|failed|s2|Fermé|null|Ali\n"
            "4000|planned|s3||1|Ali\n"
            "5000|planned|s3||1|Omar");
  EXPECT_EQ(rows("SELECT status || '|' || (day - " + std::to_string(kPlanned) + ") || '|' || driver || '|' ||"
                 " updated_ms FROM deliveries"),
            "planned|1|Omar|5000");
}

TEST_F(Deliveries, ASaleCreditedInFullCannotBeReplanned) {
  ASSERT_TRUE(plan(plan_of(600)));
  exec(conn(), "UPDATE deliveries SET status = 'cancelled'");
  // 6000 of 10000 leaves value to deliver, so the re-plan passes; the later note of 4000 brings
  // the credits to the full 10000.
  add_credit(700, 501, -6000);
  const auto day = std::optional<kernel::day::Day>(kernel::day::Day{kPlanned});
  auto partly = deliveries::move_to(*store, text(601), DeliveryStatus::planned, "", day, std::nullopt, "s", 1);
  EXPECT_EQ(shown(partly), "#501|planned|0|Ali|");
  exec(conn(), "UPDATE deliveries SET status = 'cancelled'");
  add_credit(701, 501, -4000);
  const std::string before = dump();
  auto whole = deliveries::move_to(*store, text(601), DeliveryStatus::planned, "", day, std::nullopt, "s", 2);
  EXPECT_EQ(shown(whole), "Delivery(Returned)");
  EXPECT_EQ(dump(), before);
  // The notes are stored as -6000 and -4000, but the view gives their sum as a positive amount.
  EXPECT_EQ(deliveries::by_id(*store, text(601)).value()->credited, 10000);
}

TEST_F(Deliveries, RunSheetListAndLookups) {
  // Day, driver, creation time, id: the run sheet's order.
  struct Row {
    std::uint64_t sale;
    int day;
    const char* driver;
    std::int64_t created;
  };
  // Entered out of order so that the sheet has to sort. 740 and 720 share day and driver, so
  // creation time decides, 20 before 30. Days 3 and -1 lie outside the range asked for below,
  // whose two end days both count.
  const Row planned[] = {{710, 1, "Zaki", 10}, {720, 0, "Omar", 30}, {730, 0, "Ali", 50}, {740, 0, "Omar", 20},
                         {750, 3, "Ali", 0},   {760, -1, "Ali", 0}};
  std::uint64_t n = 800;
  for (const auto& r : planned) {
    add_sale(r.sale, 1000);
    DeliveryPlan p = plan_of(n, r.driver);
    p.sale = text(r.sale);
    p.day = kernel::day::Day{kPlanned + r.day};
    ASSERT_TRUE(plan(p, r.created)) << r.sale;
    n += 2;
  }
  auto sheet = deliveries::list(*store, kernel::day::Day{kPlanned}, kernel::day::Day{kPlanned + 1});
  ASSERT_TRUE(sheet) << sheet.error();
  std::string order;
  for (const auto& v : *sheet) order += named(v.sale) + " ";
  EXPECT_EQ(order, "#730 #740 #720 #710 ");

  EXPECT_EQ(shown(deliveries::of_sale(*store, text(720)).value().value()), "#720|planned|0|Omar|");
  // A sale without a delivery is a successful lookup with an empty answer, not an error.
  EXPECT_EQ(deliveries::of_sale(*store, text(501)).value(), std::nullopt);
  EXPECT_EQ(named(deliveries::by_command(*store, text(802)).value()->sale), "#720");
  EXPECT_EQ(deliveries::by_command(*store, text(999)).value(), std::nullopt);
  EXPECT_EQ(deliveries::sale_customer(*store, text(501)).value(), std::optional<std::string>(text(30)));
  EXPECT_EQ(deliveries::sale_customer(*store, text(710)).value(), std::nullopt);  // no customer
  EXPECT_EQ(deliveries::sale_customer(*store, text(999)).value(), std::nullopt);

  // A stored status outside the five fails every reader.
  exec(conn(), "PRAGMA ignore_check_constraints = 1");
  exec(conn(), "UPDATE deliveries SET status = 'lost' WHERE sale = '" + text(720) + "'");
  EXPECT_EQ(debug_text(deliveries::list(*store, kernel::day::Day{kPlanned}, kernel::day::Day{kPlanned}).error()),
            "Corrupt");
  EXPECT_EQ(debug_text(deliveries::of_sale(*store, text(720)).error()), "Corrupt");
}

}  // namespace
}  // namespace hub::testing
