#pragma once
// Deliveries and run sheets: the plan to bring one sale to its customer (a
// day, a driver, a vehicle, an address and a note) and its status, moved one
// step at a time with an event row per change. Deliveries change no stock and
// no money: no journal fact, no outbox entry, no period check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/day.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub::deliveries {

// One row of the delivery view as stored: the module turns `status` into its
// state and `day` into a day; a text outside the five states is its Corrupt.
struct DeliveryView {
  std::string id;
  std::string sale;                     // the sale document's id
  std::string number;                   // the sale document's number
  std::optional<std::string> customer;  // the sale's customer id
  std::int32_t day = 0;                 // planned day, days since 1970-01-01
  std::string driver;
  std::string vehicle;
  std::string address;
  std::string note;
  std::string status;  // "planned", "on_the_way", "delivered", "failed" or "cancelled"
  std::string reason;  // reason of the latest move, '' when none
  std::int64_t total_minor = 0;  // the sale's total, minor units of `currency`
  std::string currency;          // the sale's currency code
  std::int64_t updated_ms = 0;   // time of the latest change, Unix milliseconds
  std::int64_t on_account = 0;   // the sale's on-account payments, minor units
  std::int64_t credited = 0;     // the sale's credit notes as a positive amount, minor units

  bool operator==(const DeliveryView&) const = default;
};

// The view's SELECT; a reader appends one fixed filter or order after it.
inline constexpr std::string_view kViewSql =
    "SELECT v.id, v.sale, d.number, d.customer, v.day, v.driver, v.vehicle, v.address, v.note, v.status,"
    " v.reason, d.total_minor, d.currency, v.updated_ms,"
    " COALESCE((SELECT SUM(p.amount_minor) FROM payments p WHERE p.document = d.id AND p.method = 'on_account'), 0),"
    " COALESCE((SELECT -SUM(c.total_minor) FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), 0)"
    " FROM deliveries v JOIN documents d ON d.id = v.sale";

// Reads the current row of the view (sixteen columns in kViewSql's order);
// converts nothing. A refused column is the read error of its kind.
SqlResult<DeliveryView> view_row(const Statement& row);

// Which key query_view_row looks a delivery up by.
enum class ViewKey { sale, command, id };

}  // namespace hub::deliveries

namespace hub::deliveries {

// Stored as "planned", "on_the_way", "delivered", "failed", "cancelled"; the
// position is the status code of the command layer.
enum class DeliveryStatus : std::uint8_t { planned, on_the_way, delivered, failed, cancelled };

std::string_view status_text(DeliveryStatus status);
// The stored text read back; any other text is Corrupt.
HubResult<DeliveryStatus> status_from_text(std::string_view text);

// Longest delivery text after cleaning, in scalar values.
inline constexpr std::size_t kFieldMaxScalars = 200;

// The plan of one sale's delivery, texts as typed.
struct DeliveryPlan {
  std::string command;  // command id text: the replay key
  std::string id;       // delivery id text, version 7
  std::string sale;     // the sale document's id text
  std::string driver;   // not blank
  std::string vehicle;
  std::string address;
  std::string note;
  kernel::day::Day day;  // planned day
};

// hub::clean_text of the text; Delivery(Field) when the result is not UTF-8,
// holds a hidden character or is longer than kFieldMaxScalars.
HubResult<std::string> clean_field(std::string_view text);

// The replay digest of a plan whose four texts are already cleaned: FNV-1a 64
// of command|id|sale|day, then |length:text of driver, vehicle, address and
// note; read as signed. The person and the time are not part of it.
std::int64_t plan_digest(const DeliveryPlan& cleaned);

// Every read below answers views whose status is one of the five (else
// Corrupt), read without a transaction.

// The deliveries planned from `from` to `to` (inclusive), by day, driver,
// creation time and id: the run sheets' list.
HubResult<std::vector<DeliveryView>> list(Store& store, kernel::day::Day from, kernel::day::Day to);
HubResult<std::optional<DeliveryView>> of_sale(Store& store, std::string_view sale);
// The delivery a plan command made; the plan command asks it first.
HubResult<std::optional<DeliveryView>> by_command(Store& store, std::string_view command);
HubResult<std::optional<DeliveryView>> by_id(Store& store, std::string_view id);

// The customer id text of a sale; none when no sale has that id or it has no
// customer.
HubResult<std::optional<std::string>> sale_customer(Store& store, std::string_view sale);

// Plans the sale's delivery in one immediate transaction and answers its
// view. In order: Corrupt (id not a version-7 text), Delivery(Driver) (blank
// driver), Delivery(Field) (the texts cleaned in the order driver, vehicle,
// address, note), the replay (the same command with the same digest answers
// the delivery's current view and writes nothing; another digest is
// Conflict), Delivery(Sale) (no such sale), Delivery(Returned) (credited in
// full), Delivery(Taken) (the sale has a delivery, whatever its status).
// Writes the row in status planned and one event. `by_user` is the staff id
// text, empty when nobody is logged in.
HubResult<DeliveryView> plan(Store& store, const DeliveryPlan& plan, std::string_view by_user, std::int64_t now_ms);

// Moves the delivery towards `to` in one immediate transaction and answers its
// view. planned -> on_the_way, cancelled; on_the_way -> delivered, failed
// (with a reason); failed -> cancelled; failed, cancelled and planned ->
// planned is a re-plan, which needs a day (Delivery(Day)) and, from failed,
// not before the current day; planned -> planned without a new day or driver,
// and any other status to itself, change nothing. A status change keeps the
// day and the driver whatever is given. Refusals: Delivery(Field | Driver |
// Unknown | Transition | Reason | Returned | Day), Corrupt. Each effective
// move appends one event.
HubResult<DeliveryView> move_to(Store& store, std::string_view id, DeliveryStatus to, std::string_view reason,
                                std::optional<kernel::day::Day> day, const std::optional<std::string>& driver,
                                std::string_view by_user, std::int64_t now_ms);

}  // namespace hub::deliveries

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::deliveries {

// Customer of a sale; none for no sale (a NULL customer is none too, see sale_customer). No row: none.
HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document);
// The delivery view of one sale, plan command or delivery id. No row: none.
HubResult<std::optional<DeliveryView>> query_view_row(Connection& conn, ViewKey by, std::string_view key);
// Status, day, driver of a delivery. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery);
// Id and digest of the delivery a command made. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command);
// Kind, total_minor and credited amount (positive) of a document, for a plan. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer, col::Integer>>> query_sale_net_total(Connection& conn, std::string_view sale);
// Total_minor of a delivery's sale and its credited amount (positive), for a re-plan. No row: error.
HubResult<RowOf<col::Integer, col::Integer>> query_delivery_net_total(Connection& conn, std::string_view delivery);
// Whether a sale already has a delivery. No row: always one row.
HubResult<RowOf<col::Flag>> query_sale_delivered(Connection& conn, std::string_view sale);

}  // namespace hub::deliveries
