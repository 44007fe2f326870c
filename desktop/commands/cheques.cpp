/*
 * Lists the register of customers' cheques and moves one cheque to a new state, both behind the
 * manager check. Either way a store row goes through one converter, which needs the customers'
 * names, read whole beforehand, and today's business day. Store errors are turned into short words
 * for the page.
 */
#include "desktop/commands/cheques.hpp"

#include "desktop/commands/amounts.hpp"
#include "hub/partners.hpp"

namespace desktop {

// Reads all customers once, so naming a cheque is a map lookup and not a store read for each row.
// Inactive customers are not filtered out, so their old cheques keep a name.
tl::expected<CustomerNames, std::string> cheque_rows(hub::Store& books) {
  auto customers = hub::partners::list(books, hub::partners::PartnerKind::customer);
  if (!customers) return tl::unexpected(error_text(customers.error()));
  CustomerNames names;
  for (const auto& customer : *customers) names.emplace(customer.id, customer.name);
  return names;
}

tl::expected<dto::ChequeDto, std::string> cheque_dto(const HubConfig& config, const CustomerNames& names,
                                                     const hub::cheques::ChequeView& cheque, kernel::day::Day today) {
  // The amount is never converted: another currency is refused, and in the listing one such cheque
  // fails the whole answer.
  if (cheque.currency != config.currency) return tl::unexpected(std::string("currency"));
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());

  dto::ChequeDto out;
  out.key = cheque.key;
  out.number = cheque.number;
  out.bank = cheque.bank;
  if (cheque.due) out.due = day_text(kernel::day::Day{*cheque.due});
  out.amount = amount_text(cheque.amount, *currency);
  if (cheque.customer) {
    auto name = names.find(*cheque.customer);
    // An id with no matching customer is shown as the id text, so the row is not lost or left
    // nameless.
    out.customer_name = name != names.end() ? name->second : *cheque.customer;
  }
  out.origin = cheque.origin;
  out.received = day_text(kernel::day::Day{cheque.received});
  out.status = cheque.status;
  out.status_day = day_text(kernel::day::Day{cheque.status_day});
  out.note = cheque.note;
  out.debited = cheque.debited;
  // Strictly before today: with today numbered 20000, a cheque due on 19999 is overdue and one due
  // on 20000 is not. Cheques without a due day or no longer in hand never are.
  out.overdue = cheque.status == "in_hand" && cheque.due && *cheque.due < today.number;
  out.traite = cheque.traite;
  return out;
}

std::string cheque_error(const hub::HubError& error) {
  // A locked period is an error kind of its own, not a cheque code, so it is tested before the
  // kind check below.
  if (error.is(hub::HubErrorKind::PeriodLocked)) return "period";
  if (!error.is(hub::HubErrorKind::Cheque)) return other_failure(error);
  // The cast has meaning only because the kind was checked above; codes of other kinds count other
  // things.
  switch (static_cast<hub::ChequeError>(error.code())) {
    case hub::ChequeError::Unknown: return "unknown";
    case hub::ChequeError::Transition: return "transition";
    case hub::ChequeError::Reason: return "reason";
    case hub::ChequeError::Day: return "day";
    case hub::ChequeError::Note: return "note";
  }
  // Reached only by a code that matches none of the cases.
  return "failed";
}

tl::expected<std::vector<dto::ChequeDto>, std::string> cheques(hub::Store& books, const HubConfig& config,
                                                               const std::optional<Session>& session,
                                                               std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto names = cheque_rows(books);
  if (!names) return tl::unexpected(names.error());
  const kernel::day::Day today = local_day(now_secs);
  auto list = hub::cheques::list(books);
  if (!list) return tl::unexpected(cheque_error(list.error()));
  std::vector<dto::ChequeDto> out;
  out.reserve(list->size());
  for (const auto& cheque : *list) {
    auto row = cheque_dto(config, *names, cheque, today);
    if (!row) return tl::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

tl::expected<dto::ChequeDto, std::string> move_cheque(hub::Store& books, const HubConfig& config,
                                                      const std::optional<Session>& session,
                                                      const dto::ChequeMoveDto& form, std::int64_t now_secs) {
  // Besides refusing, this guarantees that a session exists, which `session->user` below relies
  // on.
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  using hub::cheques::ChequeStatus;
  // Has no starting value: each branch either sets it or returns. "in_hand" is no target here and
  // gets "status".
  ChequeStatus to;
  if (form.to == "deposited") {
    to = ChequeStatus::deposited;
  } else if (form.to == "cleared") {
    to = ChequeStatus::cleared;
  } else if (form.to == "bounced") {
    to = ChequeStatus::bounced;
  } else if (form.to == "returned") {
    to = ChequeStatus::returned;
  } else {
    return tl::unexpected(std::string("status"));
  }
  const kernel::day::Day today = local_day(now_secs);
  const auto day = parse_day(form.day);
  // Today and earlier days pass; a bad text and a future day get the same word.
  if (!day || *day > today) return tl::unexpected(std::string("day"));

  // The store decides whether the move is allowed from the cheque's present state and returns the
  // row after it.
  auto moved = hub::cheques::move_cheque(books, form.key, to, *day, form.note, session->user, secs_to_ms(now_secs));
  if (!moved) return tl::unexpected(cheque_error(moved.error()));
  auto names = cheque_rows(books);
  if (!names) return tl::unexpected(names.error());
  return cheque_dto(config, *names, *moved, today);
}

}  // namespace desktop
