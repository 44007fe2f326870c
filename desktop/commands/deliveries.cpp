/*
 * Plans deliveries of sales, moves them between statuses and lists them by day range, by sale or
 * as a driver's sheet. Each entry point checks the session first, then reads the form's texts,
 * then calls the store, whose errors `delivery_error` turns into short words. Every answer passes
 * through `delivery_dtos`, which adds to the stored delivery what the customer still owes on the
 * sale, their contact details and the returnable items. Those additions are read at answer time,
 * so the same delivery can show a different due amount later.
 */
#include "desktop/commands/deliveries.hpp"

#include <map>

#include "desktop/commands/form_text.hpp"
#include "hub/history.hpp"
#include "hub/partners.hpp"
#include "hub/returnables.hpp"

namespace desktop {
namespace {

using hub::deliveries::DeliveryStatus;
using hub::deliveries::DeliveryView;
using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

// Counted in days after today and inclusive; it bounds both new plans and the day given with a
// move.
constexpr std::int32_t kPlanAheadDays = 90;
// The largest difference between first and last day, so a range may cover 366 calendar days.
constexpr std::int32_t kLongestRangeDays = 365;

tl::unexpected<std::string> refuse(std::string word) { return tl::unexpected(std::move(word)); }

bool blank(std::string_view text) { return trim(text).empty(); }

// A day text read and within today .. today + 90.
std::optional<kernel::day::Day> plannable_day(std::string_view text, std::int64_t now_ms) {
  auto day = parse_day(text);
  // The clock arrives in milliseconds while `local_day` takes seconds. The upper bound below is
  // computed in 64 bits, so adding 90 can't overflow.
  const std::int32_t today = local_day(now_ms / 1000).number;
  if (!day || day->number < today || static_cast<std::int64_t>(day->number) > std::int64_t{today} + kPlanAheadDays) {
    return std::nullopt;
  }
  return day;
}

// What is still owed on `sale` among the customer's positions; 0 when none.
std::int64_t due_of(const std::vector<hub::history::PositionLine>& positions, const std::string& sale) {
  for (const auto& line : positions) {
    // The first line with the sale's id decides. A sale charged 500 with 200 paid gives 300.
    if (line.id == sale) return line.charged - line.paid;
  }
  return 0;
}

// The returnables' French names by id, read once per call.
class ReturnableNames {
 public:
  tl::expected<void, std::string> load(hub::Store& books) {
    // `delivery_dto` calls this for every delivery, but after one success the later calls return
    // here without reading.
    if (loaded_) return {};
    auto rows = hub::returnables::list(books.connection());
    if (!rows) return refuse(error_text(rows.error()));
    for (auto& row : *rows) names_[row.id] = row.name_fr;
    // Set only after a successful read, so a failed load is tried again by the next call instead
    // of leaving every name unknown.
    loaded_ = true;
    return {};
  }
  // The name of a known returnable, or its id text.
  const std::string& name(const std::string& id) const {
    // The result refers either into the map or to the caller's `id`, so it must not outlive that
    // argument.
    auto it = names_.find(id);
    return it == names_.end() ? id : it->second;
  }

 private:
  bool loaded_ = false;
  std::map<std::string, std::string> names_;
};

// Builds one answer row from a stored delivery. `due` and `names` come from `delivery_dtos`, which
// shares them across a list. Any failed read refuses the row, and with it the list being built.
tl::expected<dto::DeliveryDto, std::string> delivery_dto(hub::Store& books, const HubConfig& settings,
                                                         const DeliveryView& view, std::int64_t due,
                                                         ReturnableNames& names) {
  auto currency = settings_currency(settings);
  // The amounts below are written with the settings' currency, so a delivery in another one is
  // refused rather than shown with the wrong unit.
  if (view.currency != settings.currency || !currency) return refuse("currency");

  dto::DeliveryDto out;
  if (view.customer) {
    auto partner = hub::partners::by_id(books, *view.customer);
    if (!partner) return refuse(error_text(partner.error()));
    // A customer id without a partner record is no error: the name and phone stay empty and the id
    // is still returned.
    if (*partner) {
      out.customer_name = (*partner)->name;
      out.phone = (*partner)->phone;
    }
  }
  if (auto loaded = names.load(books); !loaded) return tl::unexpected(loaded.error());
  // What was handed out is looked up by the sale, so it is filled even for a sale without a
  // customer; what the customer holds needs a customer id.
  auto handed = hub::returnables::of_source(books.connection(), view.sale);
  if (!handed) return refuse(error_text(handed.error()));
  for (const auto& [returnable, count] : *handed) out.handed_out.emplace_back(names.name(returnable), count);
  if (view.customer) {
    auto held = hub::returnables::balances(books.connection(), *view.customer);
    if (!held) return refuse(error_text(held.error()));
    for (const auto& balance : *held) out.customer_holds.emplace_back(names.name(balance.returnable), balance.qty);
  }

  out.id = view.id;
  out.sale = view.sale;
  out.number = view.number;
  out.customer = view.customer;
  out.day = day_text(kernel::day::Day{view.day});
  out.driver = view.driver;
  out.vehicle = view.vehicle;
  out.address = view.address;
  out.note = view.note;
  out.status = view.status;
  out.reason = view.reason;
  out.total = money_text(view.total_minor, *currency);
  out.due = money_text(due, *currency);
  out.credited = money_text(view.credited, *currency);
  out.updated_ms = view.updated_ms;
  return out;
}

tl::expected<dto::DeliveryDto, std::string> one_delivery_dto(hub::Store& books, const HubConfig& settings,
                                                             const DeliveryView& view) {
  auto dtos = delivery_dtos(books, settings, {view});
  if (!dtos) return tl::unexpected(std::move(dtos.error()));
  // A successful call returns exactly one row per view, so with one view `front` has an element.
  return std::move(dtos->front());
}

std::optional<DeliveryStatus> status_of(std::string_view word) {
  // Compares with the store's own status words, so the spelling is kept in one place. A status
  // missing from this list would be refused by `move_delivery` as "status".
  for (auto status : {DeliveryStatus::planned, DeliveryStatus::on_the_way, DeliveryStatus::delivered,
                      DeliveryStatus::failed, DeliveryStatus::cancelled}) {
    if (hub::deliveries::status_text(status) == word) return status;
  }
  return std::nullopt;
}

}  // namespace

std::string delivery_error(const hub::HubError& error) {
  if (error.is(hub::HubErrorKind::Conflict)) return "conflict";
  // `code()` is read as a `DeliveryError` only once the kind is known to be `Delivery`; the same
  // number under another kind would mean something else.
  if (!error.is(hub::HubErrorKind::Delivery)) return other_failure(error);
  switch (static_cast<hub::DeliveryError>(error.code())) {
    case hub::DeliveryError::Sale:
      return "sale";
    case hub::DeliveryError::Taken:
      return "taken";
    case hub::DeliveryError::Field:
      return "field";
    case hub::DeliveryError::Transition:
      return "transition";
    case hub::DeliveryError::Reason:
      return "reason";
    case hub::DeliveryError::Day:
      return "day";
    case hub::DeliveryError::Unknown:
      return "unknown";
    case hub::DeliveryError::Returned:
      return "returned";
    case hub::DeliveryError::Driver:
      return "driver";
  }
  // Reached only when the code matches none of the cases above.
  return "failed";
}

tl::expected<std::vector<dto::DeliveryDto>, std::string> delivery_dtos(hub::Store& books, const HubConfig& settings,
                                                                       const std::vector<DeliveryView>& views) {
  // Positions are kept per customer for this call, so ten deliveries to one customer read that
  // customer's position once. The order of `views` is kept in the answer.
  std::map<std::string, std::vector<hub::history::PositionLine>> positions;
  ReturnableNames names;
  std::vector<dto::DeliveryDto> out;
  out.reserve(views.size());
  for (const DeliveryView& view : views) {
    // A sale without a customer has no position to look in and shows nothing due.
    std::int64_t due = 0;
    if (view.customer) {
      auto it = positions.find(*view.customer);
      if (it == positions.end()) {
        auto read = hub::history::customer_position(books, *view.customer);
        if (!read) return refuse(delivery_error(read.error()));
        it = positions.emplace(*view.customer, std::move(*read)).first;
      }
      due = due_of(it->second, view.sale);
    }
    auto dto = delivery_dto(books, settings, view, due, names);
    if (!dto) return tl::unexpected(std::move(dto.error()));
    out.push_back(std::move(*dto));
  }
  return out;
}

tl::expected<std::vector<dto::DeliveryDto>, std::string> deliveries(hub::Store& books, const HubConfig& settings,
                                                                    const std::optional<Session>& session,
                                                                    const std::string& from, const std::string& to) {
  if (auto refused = require_session(session)) return refuse(*refused);
  auto first = parse_day(from);
  auto last = parse_day(to);
  if (!first || !last) return refuse("day");
  // Subtracts in 64 bits since both days come from the caller. Equal days give 0 and pass, a
  // reversed range is negative and refused, and days 20000 to 20365 are the longest that passes.
  const std::int64_t span = std::int64_t{last->number} - first->number;
  if (span < 0 || span > kLongestRangeDays) return refuse("day");
  auto views = hub::deliveries::list(books, *first, *last);
  if (!views) return refuse(delivery_error(views.error()));
  return delivery_dtos(books, settings, *views);
}

tl::expected<std::optional<dto::DeliveryDto>, std::string> delivery_of(hub::Store& books, const HubConfig& settings,
                                                                       const std::optional<Session>& session,
                                                                       const std::string& sale) {
  if (auto refused = require_session(session)) return refuse(*refused);
  auto view = hub::deliveries::of_sale(books, sale);
  if (!view) return refuse(delivery_error(view.error()));
  // A sale without a delivery is a successful empty answer, distinct from an error.
  if (!*view) return std::optional<dto::DeliveryDto>{};
  auto dto = one_delivery_dto(books, settings, **view);
  if (!dto) return tl::unexpected(std::move(dto.error()));
  return std::optional<dto::DeliveryDto>{std::move(*dto)};
}

// Plans a delivery once per command id. The order matters: a known command is answered from the
// stored delivery before the driver and day are checked, and only a new one reaches the store's
// `plan`.
tl::expected<dto::DeliveryDto, std::string> plan_delivery(hub::Store& books, const HubConfig& settings,
                                                          const std::optional<Session>& session,
                                                          const dto::DeliveryFormDto& form, std::int64_t now_ms) {
  if (auto refused = require_manager(session)) return refuse(*refused);
  const std::string by = session->user;
  auto command = parse_id(form.command);
  if (!command) return refuse(command.error());
  const std::string command_text = id_text(*command);

  // Comes before the day check so that a retry sent after midnight, whose day may by then be in
  // the past, still gets its first answer instead of "day".
  auto earlier = hub::deliveries::by_command(books, command_text);
  if (!earlier) return refuse(delivery_error(earlier.error()));
  if (*earlier) {
    const DeliveryView& was = **earlier;
    // The typed texts are compared with their spaces collapsed, so "van  2" matches a stored "van
    // 2". A blank address matches any stored one, because the first call may have filled it from
    // the customer's record. A command reused with different content is refused as "conflict".
    const bool same = was.sale == form.sale && day_text(kernel::day::Day{was.day}) == form.day &&
                      was.driver == collapse_spaces(form.driver) && was.vehicle == collapse_spaces(form.vehicle) &&
                      was.note == collapse_spaces(form.note) &&
                      (blank(form.address) || was.address == collapse_spaces(form.address));
    if (!same) return refuse("conflict");
    return one_delivery_dto(books, settings, was);
  }

  if (blank(form.driver)) return refuse("driver");
  auto day = plannable_day(form.day, now_ms);
  if (!day) return refuse("day");

  std::string address = form.address;
  // A blank address falls back to the one in the customer's record. It is cleared first so that
  // typed spaces don't remain when the sale has no customer or the customer has no record.
  if (blank(address)) {
    address.clear();
    auto customer = hub::deliveries::sale_customer(books, form.sale);
    if (!customer) return refuse(error_text(customer.error()));
    if (*customer) {
      auto partner = hub::partners::by_id(books, **customer);
      if (!partner) return refuse(error_text(partner.error()));
      if (*partner) address = (*partner)->address;
    }
  }

  // The delivery's id is derived from the command id, not drawn afresh, which ties the record to
  // the request that created it.
  const hub::deliveries::DeliveryPlan plan{command_text, derived_id(*command, 0), form.sale,  form.driver,
                                           form.vehicle, address,                 form.note,  *day};
  auto planned = hub::deliveries::plan(books, plan, by, now_ms);
  if (!planned) return refuse(delivery_error(planned.error()));
  return one_delivery_dto(books, settings, *planned);
}

// Moves a delivery to another status, optionally with a new day and driver. This function checks
// only the words, the day's range and the role; whether the step is allowed from the present
// status, or needs a reason, comes back from the store as "transition" or "reason".
tl::expected<dto::DeliveryDto, std::string> move_delivery(hub::Store& books, const HubConfig& settings,
                                                          const std::optional<Session>& session,
                                                          const dto::DeliveryMoveDto& form, std::int64_t now_ms) {
  if (auto refused = require_session(session)) return refuse(*refused);
  auto to = status_of(form.to);
  if (!to) return refuse("status");
  // Any session may report progress (on the way, delivered, failed), but putting a delivery back
  // to planned or cancelling it needs a manager.
  if (*to == DeliveryStatus::planned || *to == DeliveryStatus::cancelled) {
    if (auto refused = require_manager(session)) return refuse(*refused);
  }
  // A move's day and driver are taken trimmed; a plan's day must be exact.
  std::optional<kernel::day::Day> day;
  // A blank day or driver is passed on as absent, not as an empty value, so the store can tell
  // "not given" from a given text.
  if (!blank(form.day)) {
    day = plannable_day(trim(form.day), now_ms);
    if (!day) return refuse("day");
  }
  std::optional<std::string> driver;
  if (!blank(form.driver)) driver = trim(form.driver);
  auto moved = hub::deliveries::move_to(books, form.id, *to, form.reason, day, driver, session->user, now_ms);
  if (!moved) return refuse(delivery_error(moved.error()));
  return one_delivery_dto(books, settings, *moved);
}

// Lists one driver's deliveries for one day together with the sum still to collect. It filters the
// day's list here, then adds up the dues and builds the rows from the same kept deliveries, so the
// sum covers what the sheet shows.
tl::expected<dto::RunSheetDto, std::string> run_sheet(hub::Store& books, const HubConfig& settings,
                                                      const std::optional<Session>& session, const std::string& day,
                                                      const std::string& driver) {
  if (auto refused = require_session(session)) return refuse(*refused);
  auto when = parse_day(day);
  if (!when) return refuse("day");
  auto currency = settings_currency(settings);
  if (!currency) return refuse("currency");
  auto views = hub::deliveries::list(books, *when, *when);
  if (!views) return refuse(delivery_error(views.error()));

  const std::string who = trim(driver);
  std::vector<DeliveryView> kept;
  for (auto& view : *views) {
    // Failed and cancelled deliveries are left out; delivered ones stay, and whatever is still
    // owed on them counts in the sum.
    const bool live = view.status == "planned" || view.status == "on_the_way" || view.status == "delivered";
    // The driver's name must match exactly, letter case included; only the spaces around the
    // requested name are ignored.
    if (view.driver == who && live) kept.push_back(std::move(view));
  }
  std::int64_t to_collect = 0;
  for (const DeliveryView& view : kept) {
    // Skipped for the same reason that `delivery_dtos` shows 0 due: no customer, no position.
    if (!view.customer) continue;
    auto positions = hub::history::customer_position(books, *view.customer);
    if (!positions) return refuse(delivery_error(positions.error()));
    // Adds only the due of this delivery's own sale, not the customer's whole balance. Two sales
    // with 300 and 200 open give 500, even if the customer owes more elsewhere. A sum beyond 64
    // bits refuses the sheet instead of wrapping.
    if (__builtin_add_overflow(to_collect, due_of(*positions, view.sale), &to_collect)) return refuse("overflow");
  }
  auto listed = delivery_dtos(books, settings, kept);
  if (!listed) return tl::unexpected(std::move(listed.error()));
  return dto::RunSheetDto{day_text(*when), who, std::move(*listed), money_text(to_collect, *currency)};
}

}  // namespace desktop
