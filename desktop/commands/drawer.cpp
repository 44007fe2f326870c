/*
 * Works the cash drawer named in the settings: typed amounts and ids are read first, then the cash
 * store is called, and its answer is turned into texts for the front end. Opening and closing read
 * their amount through the same reader, so a float and a counted sum obey the same limits. Opening
 * ends by asking for the current session, so its answer has the same source and shape as a later
 * query. Nothing is kept here between calls; the session lives in the store.
 */
#include "desktop/commands/drawer.hpp"

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/common.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/cash.hpp"

namespace desktop {
namespace {

using kernel::money::Currency;
using kernel::money::Money;

// The drawer's ids answer the bare "id", not "id " and the text.
template <class Id>
std::optional<Id> drawer_id(std::string_view text) {
  return Id::parse(text);
}

std::string amount_text(std::int64_t minor, const Currency& currency) {
  return Money{minor, currency}.to_decimal_string();
}

}  // namespace

// The currency is built before the text is looked at, so bad settings are reported ahead of a bad
// amount. The text must be valid UTF-8 before it is trimmed and parsed. Unreadable, negative and
// over-ceiling amounts all share one word.
tl::expected<Money, std::string> drawer_amount(const HubConfig& settings, std::string_view text) {
  auto currency = Currency::make(settings.currency, settings.exponent);
  if (!currency) return tl::unexpected(std::string("currency"));
  if (!kernel::unicode::is_valid_utf8(text)) return tl::unexpected(std::string("amount"));
  auto amount = Money::parse(kernel::unicode::trim_white_space(text), *currency);
  if (!amount || amount->minor < 0 || !within_ceiling(*amount)) return tl::unexpected(std::string("amount"));
  return *amount;
}

// Four kinds have a fixed word; a new store error reaches the front end as its general text until
// it is given a case here.
std::string cash_error(const hub::HubError& error) {
  using K = hub::HubErrorKind;
  switch (error.kind()) {
    case K::Conflict: return "conflict";
    case K::NoCashSession: return "no_cash_session";
    case K::SessionOpen: return "session_open";
    case K::CashAmount: return "amount";
    default: return error_text(error);
  }
}

tl::expected<dto::CashSessionDto, std::string> open_drawer(hub::Store& books, const HubConfig& settings,
                                                           std::string_view user, std::string_view session_id,
                                                           std::string_view float_text, std::int64_t now_ms) {
  auto amount = drawer_amount(settings, float_text);
  if (!amount) return tl::unexpected(amount.error());
  auto session = drawer_id<hub::cash::SessionId>(session_id);
  auto staff = drawer_id<hub::cash::StaffId>(user);
  if (!session || !staff) return tl::unexpected(std::string("id"));
  if (auto opened = hub::cash::open_session(books, *session, settings.drawer, *staff, *amount, now_ms); !opened) {
    return tl::unexpected(cash_error(opened.error()));
  }
  // The session is read back rather than built from the arguments, so the expected cash is the
  // store's own figure. If the drawer has no open session at that moment, the answer is the word
  // used for the store's refusal.
  auto current = drawer(books, settings);
  if (!current) return tl::unexpected(current.error());
  if (!*current) return tl::unexpected(std::string("no_cash_session"));
  return std::move(**current);
}

tl::expected<std::optional<dto::CashSessionDto>, std::string> drawer(hub::Store& books, const HubConfig& settings) {
  auto currency = Currency::make(settings.currency, settings.exponent);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto state = hub::cash::current_session(books, settings.drawer);
  if (!state) return tl::unexpected(cash_error(state.error()));
  // No open session is a successful but empty answer, which open_drawer turns into a refusal.
  if (!*state) return std::optional<dto::CashSessionDto>{};
  const auto& s = **state;
  return std::optional<dto::CashSessionDto>(dto::CashSessionDto{s.id.to_string(), s.drawer, s.opened_by.to_string(),
                                                                s.opened_at_ms, amount_text(s.float_minor, *currency),
                                                                amount_text(s.expected_minor, *currency)});
}

tl::expected<dto::SessionReportDto, std::string> close_drawer(hub::Store& books, const HubConfig& settings,
                                                              std::string_view user, std::string_view session_id,
                                                              std::string_view counted_text, std::int64_t now_ms) {
  auto counted = drawer_amount(settings, counted_text);
  if (!counted) return tl::unexpected(counted.error());
  // The counted amount already carries the settings' currency, so the report is written in the one
  // the count was read in.
  const Currency currency = counted->currency;
  auto session = drawer_id<hub::cash::SessionId>(session_id);
  auto staff = drawer_id<hub::cash::StaffId>(user);
  if (!session || !staff) return tl::unexpected(std::string("id"));
  auto report = hub::cash::close_session(books, *session, *staff, *counted, now_ms);
  if (!report) return tl::unexpected(cash_error(report.error()));
  const auto& r = *report;
  const auto text = [&](std::int64_t minor) { return amount_text(minor, currency); };
  // Filled by position. The sums are all texts, so two of them swapped would still compile and
  // show under the wrong heading.
  return dto::SessionReportDto{r.session.to_string(), r.drawer,          r.opened_by.to_string(),
                               r.opened_at_ms,        r.closed_by.to_string(), r.closed_at_ms,
                               r.sales_count,         text(r.cash),      text(r.cheques),
                               text(r.transfers),     text(r.on_account), text(r.float_minor),
                               text(r.expected),      text(r.counted),   text(r.difference),
                               text(r.receipts),      text(r.payouts),   text(r.refunds)};
}

}  // namespace desktop
