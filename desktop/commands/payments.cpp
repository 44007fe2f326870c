/*
 * Turns an account payment form into a posting in the hub's books, as a receipt from a customer or
 * a payment to a supplier. Both entry points check the session first, let posting_of settle the
 * partner, amount, method, ids and day, then copy the result into the store's own record and hand
 * it over, with a drawer when the method is cash. The amount and method readers need only the
 * settings and the form's texts, so they also serve callers that have no books at hand. The first
 * failure ends the call, so the store is asked to post only after the whole form has been read.
 */
#include "desktop/commands/payments.hpp"

#include <variant>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/payment_method.hpp"
#include "domain/kernel/card.hpp"
#include "hub/partners.hpp"
#include "hub/payables.hpp"
#include "hub/receivables.hpp"

namespace desktop {
namespace {

using hub::partners::PartnerKind;

// What both postings share once the partner is known to be of the right kind.
struct Posting {
  hub::AccountPaymentMethod method;
  IdBytes command{};
  IdBytes id{};
  IdBytes partner{};
  kernel::money::Money amount;
  kernel::day::Day day;
};

tl::expected<Posting, std::string> posting_of(hub::Store& books, const HubConfig& config,
                                              const dto::AccountPaymentDto& form, PartnerKind kind,
                                              std::int64_t now_secs) {
  auto partner = hub::partners::by_id(books, form.partner);
  if (!partner) return tl::unexpected(error_text(partner.error()));
  // A lookup that worked may still have found nobody. That case and a partner of the other kind
  // share one answer: a supplier's id sent to receive_payment is refused as "customer".
  if (!*partner || (*partner)->kind != kind) {
    return tl::unexpected(std::string(kind == PartnerKind::customer ? "customer" : "supplier"));
  }
  auto read = payment_of(config, form.amount, form.method, form.reference, form.bank, form.due);
  if (!read) return tl::unexpected(read.error());
  auto command = parse_id(form.command);
  if (!command) return tl::unexpected(command.error());
  // The posting's id is derived from the command id instead of being drawn afresh, so the same
  // command sent twice reaches the store with the same id both times.
  auto id = parse_id(derived_id(*command, 0));
  if (!id) return tl::unexpected(id.error());
  auto partner_id = parse_id(form.partner);
  if (!partner_id) return tl::unexpected(partner_id.error());
  // Only the method is moved out of the reading; the amount is a separate member and is still
  // whole when copied afterwards. The day comes from the caller's clock, not from the form.
  return Posting{std::move(read->method), *command, *id, *partner_id, read->amount, local_day(now_secs)};
}

// The view points into config.drawer without copying it, so the settings must outlive the store
// call that receives it. Methods other than cash name no drawer.
std::optional<std::string_view> drawer_for(const hub::AccountPaymentMethod& method, const HubConfig& config) {
  if (std::holds_alternative<hub::account_method::Cash>(method)) return std::string_view(config.drawer);
  return std::nullopt;
}

}  // namespace

tl::expected<kernel::money::Money, std::string> account_amount_of(const HubConfig& config, std::string_view amount) {
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  auto money = kernel::money::Money::parse(trimmed(amount), *currency);
  // Zero is refused along with negatives: a text that parses to 0 minor units stops here, while 1
  // minor unit goes on to the ceiling test.
  if (!money || money->minor <= 0 || !within_ceiling(*money)) return tl::unexpected(std::string("amount"));
  return *money;
}

tl::expected<PaymentRead, std::string> payment_of(const HubConfig& config, std::string_view amount,
                                                  std::string_view method, std::string_view reference,
                                                  std::string_view bank, std::string_view due) {
  auto money = account_amount_of(config, amount);
  if (!money) return tl::unexpected(money.error());

  using Kind = MethodParts::Kind;
  MethodParts parts;
  if (method == "cash") {
    parts.kind = Kind::cash;
  } else if (method == "cheque" || method == "traite") {
    // A due date that cannot be read is not refused on this line. The result of parse_day goes
    // into the parts as it is, and a refusal can only come from method_of below.
    parts = {method == "cheque" ? Kind::cheque : Kind::traite, std::string(trimmed(reference)),
             std::string(trimmed(bank)), parse_day(trimmed(due)), {}};
  } else if (method == "transfer") {
    // Bank and due texts are dropped without a refusal here, so whatever the form still holds in
    // those fields does not reach the method.
    parts = {Kind::transfer, std::string(trimmed(reference)), {}, {}, {}};
  } else if (kernel::card::from_id(method)) {
    // The network's id travels in the last slot because the kind alone says only that it was a
    // card.
    parts = {Kind::card, std::string(trimmed(reference)), {}, {}, std::string(method)};
  } else {
    return tl::unexpected(std::string("method"));
  }
  auto read = method_of<hub::AccountPaymentMethod>(std::move(parts));
  if (!read) return tl::unexpected(read.error());
  return PaymentRead{*money, std::move(*read)};
}

// Different kinds may share a code, as the two currency ones do. A kind without a case here still
// gets an answer through other_failure.
std::string payment_error(const hub::HubError& error) {
  switch (error.kind()) {
    case hub::HubErrorKind::Conflict: return "conflict";
    case hub::HubErrorKind::Payments: return "details";
    case hub::HubErrorKind::MixedCurrency:
    case hub::HubErrorKind::SessionCurrency: return "currency";
    case hub::HubErrorKind::NoCashSession: return "no_cash_session";
    case hub::HubErrorKind::CashAmount: return "cash_amount";
    case hub::HubErrorKind::PeriodLocked: return "period";
    default: return other_failure(error);
  }
}

tl::expected<dto::PostedDto, std::string> receive_payment(hub::Store& books, const HubConfig& config,
                                                          const std::optional<Session>& session,
                                                          const dto::AccountPaymentDto& form, std::int64_t now_secs) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto posting = posting_of(books, config, form, PartnerKind::customer, now_secs);
  if (!posting) return tl::unexpected(posting.error());
  // The values go in by position, and command, id and partner are all IdBytes in the posting, so
  // keep this order in step with the record's members: a swap may well compile.
  const hub::receivables::CustomerReceiptRecord record{posting->method,  posting->command, posting->id,
                                                      posting->partner, posting->amount,  posting->day};
  auto receipt = hub::receivables::receive_payment(books, record, drawer_for(record.method, config));
  if (!receipt) return tl::unexpected(payment_error(receipt.error()));
  return dto::PostedDto{receipt->number, receipt->replayed, config.demo};
}

tl::expected<dto::PostedDto, std::string> pay_supplier(hub::Store& books, const HubConfig& config,
                                                       const std::optional<Session>& session,
                                                       const dto::AccountPaymentDto& form, std::int64_t now_secs) {
  // The role is checked before the form or the books are read, so a refused user learns nothing
  // about whether the partner exists.
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto posting = posting_of(books, config, form, PartnerKind::supplier, now_secs);
  if (!posting) return tl::unexpected(posting.error());
  const hub::payables::SupplierPaymentRecord record{posting->method,  posting->command, posting->id,
                                                    posting->partner, posting->amount,  posting->day};
  auto paid = hub::payables::pay_supplier(books, record, drawer_for(record.method, config));
  if (!paid) return tl::unexpected(payment_error(paid.error()));
  return dto::PostedDto{paid->number, paid->replayed, config.demo};
}

}  // namespace desktop
