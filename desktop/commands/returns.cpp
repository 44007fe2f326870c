/*
 * Posts a sale return as a credit note. The form is checked field by field, the warehouse for the
 * goods is chosen, and one record goes to the store in a single call at the end, so a refusal
 * before that point leaves nothing behind. The ids of the note and its lines are derived from the
 * command id, so sending the same form again yields the same ids. Store failures are turned into
 * page words by credit_note_error.
 */
#include "desktop/commands/returns.hpp"

#include <limits>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/counter.hpp"
#include "desktop/commands/form_text.hpp"
#include "domain/kernel/clean_text.hpp"
#include "hub/credit_notes.hpp"
#include "hub/receipts.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

// The page's time may lie between seven days before and five minutes after the current time, both
// ends included.
constexpr std::int64_t kClockAheadSecs = 300;
constexpr std::int64_t kClockBehindSecs = 604800;

// Clamps instead of wrapping. A sum overflows only when both terms have the same sign, so the sign
// of `b` tells which end was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

tl::unexpected<std::string> refuse(std::string word) { return tl::unexpected(std::move(word)); }

// Index 0 is the credit note itself and lines start at 1, so no line shares the note's id.
tl::expected<IdBytes, std::string> derived(const IdBytes& command, std::uint64_t index) {
  return parse_id(derived_id(command, index));
}

}  // namespace

tl::expected<dto::PostedDto, std::string> return_sale(hub::Store& books, const HubConfig& settings,
                                                      const std::optional<Session>& session,
                                                      const dto::ReturnFormDto& form, std::int64_t now_secs) {
  if (auto refused = require_manager(session)) return refuse(*refused);
  if (!settings.demo) return refuse("pack");
  // With now_secs at 1000000, times from 395200 to 1000300 pass. Saturation keeps the comparison
  // meaningful for a clock value near either end of the range.
  if (form.at_unix_secs < saturating_add(now_secs, -kClockBehindSecs) ||
      form.at_unix_secs > saturating_add(now_secs, kClockAheadSecs)) {
    return refuse("clock");
  }
  auto currency = kernel::money::Currency::make(settings.currency, settings.exponent);
  if (!currency) return refuse("currency");
  auto reason = kernel::clean_text(form.reason);
  if (!reason) return refuse("reason");
  // The amount is typed as a positive figure; the sign is turned only when the record is built.
  auto amount = kernel::money::Money::parse(trim(form.amount), *currency);
  if (!amount || amount->minor <= 0 || !within_ceiling(*amount)) return refuse("amount");

  hub::RefundMethod refund = hub::RefundMethod::none;
  if (form.refund == "cash") {
    refund = hub::RefundMethod::cash;
  } else if (form.refund == "account") {
    refund = hub::RefundMethod::account;
  } else if (form.refund != "none") {
    return refuse("refund");
  }

  auto command = parse_id(form.command);
  if (!command) return refuse(command.error());

  std::vector<hub::CreditLineRecord> lines;
  // A line left blank is skipped and uses up no index: with three lines and the second blank, the
  // third gets index 2. Line ids therefore depend on which lines are filled and on their order.
  for (const dto::ReturnLineDto& line : form.lines) {
    const std::string qty_text = trim(line.qty);
    if (qty_text.empty()) continue;
    auto qty = kernel::Qty::parse(qty_text);
    if (!qty || qty->milli <= 0 || !within_ceiling(*qty)) return refuse("qty");
    auto id = derived(*command, lines.size() + 1);
    if (!id) return refuse(id.error());
    lines.push_back(hub::CreditLineRecord{*id, qty->milli, line.line, line.returned});
  }
  auto document = derived(*command, 0);
  if (!document) return refuse(document.error());
  auto sale = parse_id(form.sale);
  if (!sale) return refuse(sale.error());

  // The goods go back where they left from, unless that was a van since
  // retired: then to the counter's warehouse. A return posted before is sent
  // again with where its goods went, whatever has changed since.
  auto posted_into = hub::posted_warehouse(books, *command, *document);
  // Two layers: the outer one is a failed read, the inner one is empty when this command has not
  // been posted yet.
  if (!posted_into) return refuse(error_text(posted_into.error()));
  auto left_from = hub::warehouses::sale_warehouse(books.connection(), *sale);
  if (!left_from) return refuse("failed");
  IdBytes warehouse{};
  if (*posted_into) {
    warehouse = **posted_into;
  } else if (*left_from) {
    warehouse = (*left_from)->bytes();
  } else {
    // Reached only when neither an earlier posting nor the sale gives a warehouse.
    auto counter = parse_id(settings.warehouse);
    if (!counter) return refuse(counter.error());
    warehouse = *counter;
  }

  auto scheme = numbering_scheme(settings);
  if (!scheme) return refuse(scheme.error());

  // The day comes from the form's time, not from now_secs, so a return sent days later keeps its
  // own date. The amount is negated here: 12.50 with two decimals is recorded as -1250. It was
  // checked to be above zero, so the negation cannot overflow.
  const hub::CreditNoteRecord note{*command,
                                   *document,
                                   *sale,
                                   settings.site,
                                   local_day(form.at_unix_secs),
                                   warehouse,
                                   *reason,
                                   kernel::money::Money{-amount->minor, *currency},
                                   std::move(lines),
                                   refund};
  auto posted = hub::record_credit_note(books, *scheme, note, settings.drawer);
  if (!posted) return refuse(credit_note_error(posted.error()));
  return dto::PostedDto{posted->number, posted->replayed, true};
}

// Several kinds share a word where the page needs no distinction: a bad count and a count beyond
// what can be credited both answer "qty". Credit errors have their own inner switch, whose default
// is plain "failed"; other kinds not listed go to other_failure.
std::string credit_note_error(const hub::HubError& error) {
  using K = hub::HubErrorKind;
  switch (error.kind()) {
    case K::Conflict:
      return "conflict";
    case K::Quantity:
      return "qty";
    case K::NoOriginal:
      return "sale";
    case K::Credit:
      switch (error.credit_error().kind) {
        case hub::CreditErrorKind::NotCreditable:
          return "not_creditable";
        case hub::CreditErrorKind::Reason:
          return "reason";
        case hub::CreditErrorKind::Empty:
          return "empty";
        case hub::CreditErrorKind::UnknownLine:
          return "line";
        case hub::CreditErrorKind::Count:
        case hub::CreditErrorKind::Exceeds:
          return "qty";
        default:
          return "failed";
      }
    case K::Total:
      return "total";
    case K::Warehouse:
    case K::Warehouses:
      return "warehouse";
    case K::CustomerRequired:
      return "customer_required";
    case K::MixedCurrency:
    case K::SessionCurrency:
      return "currency";
    case K::NoCashSession:
      return "no_cash_session";
    case K::CashAmount:
      return "cash_amount";
    case K::RefundOverPaid:
      return "refund_over_paid";
    case K::PeriodLocked:
      return "period";
    default:
      return other_failure(error);
  }
}

}  // namespace desktop
