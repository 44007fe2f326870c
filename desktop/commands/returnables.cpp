/*
 * Turns page forms about returnable containers into store calls, and store rows into page answers.
 * Every entry point passes a session or manager check before it touches the books. Corrections and
 * returns then share move_containers, which reads the count, bounds it and picks the store call.
 * Balances are joined here in memory from three store reads: customers, kinds and holdings. Store
 * failures become short words through returnable_error, apart from a failed customer list, which
 * goes through error_text.
 */
#include "desktop/commands/returnables.hpp"

#include <iterator>
#include <limits>
#include <map>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/form_text.hpp"
#include "hub/partners.hpp"
#include "hub/returnables.hpp"

namespace desktop {
namespace {

// A whole signed count: an optional "+" or "-", then ASCII digits only.
std::optional<std::int64_t> whole_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Catches both an empty text and a lone sign, which would otherwise read as 0.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  // "12" runs 0, -1, -12 and is negated at the end; a typed minus returns the running value as it
  // is.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Accumulated negatively so that the most negative value still reads.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow: "9223372036854775808"
  // is refused while the same digits after "-" are accepted.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

// Shared by corrections and returns: `correction` decides whether a negative count is accepted and
// which store call is made. Both callers check the session first, as this function does not.
tl::expected<void, std::string> move_containers(hub::Store& books, const Session& session,
                                                const dto::ReturnablesBackDto& form, std::int64_t now_secs,
                                                bool correction) {
  auto qty = whole_count(trim(form.qty));
  // Zero is refused in both modes, since it would move nothing; "-3" passes as a correction and is
  // refused as a return.
  if (!qty || *qty == 0 || (!correction && *qty < 0)) return tl::unexpected(std::string("qty"));
  // The ceiling is in thousandths and the count in whole containers, so the ceiling is divided
  // instead of the count multiplied, which could overflow. Division truncates toward zero, so both
  // limits have the same size.
  if (*qty > kQtyCeilingMilli / 1000 || *qty < -kQtyCeilingMilli / 1000) return tl::unexpected(std::string("qty"));
  auto command = parse_id(form.command);
  if (!command) return tl::unexpected(command.error());
  // The command id is written back from its parsed form, so the store gets one spelling of it
  // whatever the page sent.
  hub::returnables::ReturnableMove move{id_text(*command), form.customer, form.returnable, *qty, form.note,
                                        local_day(now_secs).number};
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Seconds to milliseconds without overflow: a time at or before 1970 becomes 0, and one above
  // kMax / 1000 becomes kMax.
  const std::int64_t at_ms = now_secs <= 0 ? 0 : now_secs > kMax / 1000 ? kMax : now_secs * 1000;
  auto moved = correction ? hub::returnables::adjust(books, move, session.user, at_ms)
                          : hub::returnables::give_back(books, move, session.user, at_ms);
  if (!moved) return tl::unexpected(returnable_error(moved.error()));
  return {};
}

}  // namespace

std::string returnable_error(const hub::HubError& error) {
  // Indexed by the error's code, so the order of the words is part of the contract: code 2 answers
  // "qty". A code past the end falls through to other_failure.
  static constexpr const char* kWords[] = {"name", "unknown", "qty", "note", "customer", "level"};
  if (error.is(hub::HubErrorKind::Conflict)) return "conflict";
  if (error.is(hub::HubErrorKind::Returnable) && error.code() < std::size(kWords)) return kWords[error.code()];
  return other_failure(error);
}

tl::expected<std::vector<dto::ReturnableDto>, std::string> returnables(hub::Store& books,
                                                                      const std::optional<Session>& session) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto rows = hub::returnables::list(books.connection());
  if (!rows) return tl::unexpected(returnable_error(rows.error()));
  std::vector<dto::ReturnableDto> out;
  for (const auto& row : *rows) out.push_back({row.id, row.name_fr, row.name_ar, row.active});
  return out;
}

tl::expected<std::string, std::string> save_returnable(hub::Store& books, const std::optional<Session>& session,
                                                       const dto::ReturnableDto& form, const std::string& new_id) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // An id in the form wins; `new_id` is used only when the form has none. The id answered is the
  // one the row was saved under.
  const std::string id = form.id ? *form.id : new_id;
  auto saved = hub::returnables::save(books, {id, form.name_fr, form.name_ar, form.active});
  if (!saved) return tl::unexpected(returnable_error(saved.error()));
  return id;
}

tl::expected<void, std::string> adjust_returnables(hub::Store& books, const std::optional<Session>& session,
                                                   const dto::ReturnablesBackDto& form, std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // Dereferencing the session relies on require_manager having refused an empty one.
  return move_containers(books, *session, form, now_secs, true);
}

tl::expected<void, std::string> return_returnables(hub::Store& books, const std::optional<Session>& session,
                                                   const dto::ReturnablesBackDto& form, std::int64_t now_secs) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  return move_containers(books, *session, form, now_secs, false);
}

tl::expected<std::vector<dto::ReturnableBalanceDto>, std::string> returnable_balances(
    hub::Store& books, const std::optional<Session>& session) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto customers = hub::partners::list(books, hub::partners::PartnerKind::customer);
  if (!customers) return tl::unexpected(error_text(customers.error()));
  std::map<std::string, std::string> names;
  // Keyed by customer id so that each balance below finds its name without another store read.
  for (const auto& customer : *customers) names.emplace(customer.id, customer.name);
  auto kinds = hub::returnables::list(books.connection());
  if (!kinds) return tl::unexpected(returnable_error(kinds.error()));
  auto balances = hub::returnables::balances(books.connection(), std::nullopt);
  if (!balances) return tl::unexpected(returnable_error(balances.error()));

  std::vector<dto::ReturnableBalanceDto> out;
  for (const auto& balance : *balances) {
    // The customer's id also fills the name field, so a holding whose customer is not in the list
    // still shows something. The two kind names stay empty when no kind matches.
    dto::ReturnableBalanceDto row{balance.customer, balance.customer, balance.returnable, {}, {}, balance.qty};
    if (auto name = names.find(balance.customer); name != names.end()) row.customer_name = name->second;
    for (const auto& kind : *kinds) {
      if (kind.id == balance.returnable) {
        row.name_fr = kind.name_fr;
        row.name_ar = kind.name_ar;
        break;
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace desktop
