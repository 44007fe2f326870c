/*
 * Builds two read-only answers from the books: the dashboard's totals with their chart
 * proportions, and the reminder lists of debts and cheques. Both first settle the settings'
 * currency, then read what they need from the store and turn minor units and day numbers into
 * text. A failed store read ends the call with an error word, so a partly filled answer is not
 * returned. The dashboard refuses books in another currency as a whole, while the reminders pass
 * over the single balance or cheque that differs.
 */
#include "desktop/commands/dashboard.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "desktop/commands/amounts.hpp"
#include "hub/cheques.hpp"
#include "hub/history.hpp"
#include "hub/partners.hpp"
#include "hub/receivables.hpp"
#include "hub/reports.hpp"

namespace desktop {
namespace {

// 128 bits leave room for the sum of four 64-bit amounts and for the multiplication by 1000 in
// `permille`, either of which could overflow 64 bits.
__extension__ typedef __int128 i128;

// Widens before negating, because the smallest 64-bit value has no positive counterpart in 64
// bits.
i128 magnitude(std::int64_t value) { return value < 0 ? -static_cast<i128>(value) : static_cast<i128>(value); }

// value x 1000 / reference, rounded toward zero; 0 for a zero reference.
std::uint16_t permille(i128 value, i128 reference) {
  if (reference == 0) return 0;
  // Multiplies first so the integer division keeps three digits: 250 of 2000 gives 250000 / 2000 =
  // 125. Callers pass a value between 0 and the reference, which keeps the result within 0..1000
  // and inside 16 bits.
  return static_cast<std::uint16_t>(value * 1000 / reference);
}

// Mixed currencies get the same word as a currency that differs from the settings', so the caller
// handles one case.
std::string report_error(const hub::HubError& error) {
  if (error.is(hub::HubErrorKind::MixedCurrency)) return "currency";
  return error_text(error);
}

std::string month_text(std::int32_t year, std::uint8_t month) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(year), static_cast<unsigned>(month));
  return buf;
}

// Splits the takings into four shares of their positive parts. A negative part counts as zero in
// both the sum and its own share: 600, 400, -50 and 0 give 600, 400, 0 and 0. Each share is
// rounded down, so three equal parts give 333 each and the shares may add up to 999.
dto::MixDto mix_of(const hub::SalesSummary& summary) {
  const std::int64_t parts[] = {summary.cash, summary.cheques, summary.transfers, summary.on_account};
  i128 sum = 0;
  for (std::int64_t part : parts) sum += std::max<std::int64_t>(part, 0);
  auto share = [sum](std::int64_t part) { return permille(std::max<std::int64_t>(part, 0), sum); };
  return dto::MixDto{share(summary.cash), share(summary.cheques), share(summary.transfers),
                     share(summary.on_account)};
}

}  // namespace

tl::expected<dto::DashboardDto, std::string> dashboard(hub::Store& books, const HubConfig& config,
                                                       std::int64_t now_secs) {
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  const kernel::day::Day today = local_day(now_secs);
  auto summary = hub::sales_summary(books, today, 7);
  if (!summary) return tl::unexpected(report_error(summary.error()));
  auto totals = hub::receivables::totals(books);
  if (!totals) return tl::unexpected(report_error(totals.error()));
  // Either currency may be absent, which passes; only one that is present and different refuses.
  // This has to come before any formatting, since `amount` writes every figure in the settings'
  // currency.
  if ((summary->currency && *summary->currency != config.currency) ||
      (totals->currency && *totals->currency != config.currency)) {
    return tl::unexpected(std::string("currency"));
  }
  auto amount = [&](std::int64_t minor) { return amount_text(minor, *currency); };

  dto::DashboardDto out;
  out.demo = config.demo;
  out.today = day_text(today);
  out.currency = config.currency;
  out.sales_count = summary->sales_count;
  out.sales = amount(summary->sales);
  out.credits_count = summary->credits_count;
  out.credits = amount(summary->credits);
  out.net = amount(summary->net);
  out.cash = amount(summary->cash);
  out.cheques = amount(summary->cheques);
  out.transfers = amount(summary->transfers);
  out.on_account = amount(summary->on_account);

  // Each day is scaled to the largest net by size, whatever its sign, and the flag carries the
  // sign. With nets of 1000 and -250 the rows get 1000 and 250, the second marked negative. When
  // every day is zero the reference stays 0 and so does each row.
  i128 largest_day = 0;
  for (const auto& day : summary->days) largest_day = std::max(largest_day, magnitude(day.total));
  for (const auto& day : summary->days) {
    out.days.push_back(dto::DayNetDto{day_text(day.day), amount(day.total),
                                      permille(magnitude(day.total), largest_day), day.total < 0});
  }
  for (const auto& due : summary->cheques_due) {
    out.cheques_due.push_back(dto::ChequeDueRowDto{due.document, due.line, due.number, due.bank.value_or(""),
                                                   day_text(due.due_day), amount(due.amount_minor), due.credited,
                                                   due.traite});
  }
  out.undated = summary->undated;
  out.owed = amount(totals->owed);
  out.owing = totals->owing;
  out.advances = amount(totals->advances);
  // Months have their own reference, so a month's proportion can't be compared with a day's.
  i128 largest_month = 0;
  for (const auto& month : summary->months) largest_month = std::max(largest_month, magnitude(month.total));
  for (const auto& month : summary->months) {
    out.months.push_back(dto::MonthNetDto{month_text(month.year, month.month), amount(month.total),
                                          permille(magnitude(month.total), largest_month), month.total < 0});
  }
  out.mix = mix_of(*summary);
  return out;
}

tl::expected<dto::RemindersDto, std::string> reminders(hub::Store& books, const HubConfig& config,
                                                       const std::optional<Session>& session, kernel::day::Day today) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  auto balances = hub::receivables::balance_map(books);
  if (!balances) return tl::unexpected(error_text(balances.error()));
  auto customers = hub::partners::list(books, hub::partners::PartnerKind::customer);
  if (!customers) return tl::unexpected(error_text(customers.error()));

  dto::RemindersDto out;
  for (const auto& customer : *customers) {
    if (!customer.active) continue;
    auto entry = balances->find(customer.id);
    // Keeps only customers who owe something in the settings' currency. A zero balance, a credit
    // in the customer's favour or a missing entry drops out here, before the per-customer day
    // lookup below.
    if (entry == balances->end() || entry->second.first != config.currency || entry->second.second <= 0) continue;
    const std::int64_t balance = entry->second.second;
    auto since = hub::history::document_day(books, customer.id);
    if (!since) return tl::unexpected(error_text(since.error()));
    dto::DebtDto debt;
    debt.customer = customer.id;
    debt.name = customer.name;
    debt.phone = customer.phone;
    debt.balance = amount_text(balance, *currency);
    // Without a limit in the terms, `limit` and `over` keep their defaults. A balance equal to the
    // limit is not over it; one minor unit more is.
    if (const auto* limit = std::get_if<hub::partners::Limit>(&customer.terms)) {
      debt.limit = limit->amount.to_decimal_string();
      debt.over = balance > limit->amount.minor;
    }
    if (*since) {
      debt.since = day_text(**since);
      // Subtracts in 64 bits and then clamps, as two distant 32-bit day numbers can differ by more
      // than 32 bits hold. A document dated after today gives a negative age.
      const std::int64_t days = static_cast<std::int64_t>(today.number) - (*since)->number;
      debt.days = static_cast<std::int32_t>(std::clamp<std::int64_t>(days, std::numeric_limits<std::int32_t>::min(),
                                                                     std::numeric_limits<std::int32_t>::max()));
    }
    out.debts.push_back(std::move(debt));
  }
  // Oldest debts first, undated ones last; then by name, byte for byte.
  std::stable_sort(out.debts.begin(), out.debts.end(), [](const dto::DebtDto& a, const dto::DebtDto& b) {
    // Two undated debts fall through to the name, and the stable sort leaves equal names in the
    // order the customers were listed.
    if (a.days.has_value() != b.days.has_value()) return a.days.has_value();
    if (a.days && *a.days != *b.days) return *a.days > *b.days;
    return a.name < b.name;
  });

  // Only the cheques it may show: due within the week, or bounced.
  const auto week_end = kernel::day::Day{static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{today.number} + 7, std::numeric_limits<std::int32_t>::max()))};
  // `week_end` is capped at the largest day number instead of wrapping.
  auto cheques = hub::cheques::to_remind(books, today, week_end);
  if (!cheques) return tl::unexpected(error_text(cheques.error()));
  std::map<std::string_view, const hub::partners::PartnerRecord*> by_id;
  // The map's keys and pointers refer into `customers`, which must stay unchanged while the map is
  // used. Inactive customers are included, so their cheques still show a name and phone although
  // their debts were left out above.
  for (const auto& customer : *customers) by_id.emplace(customer.id, &customer);
  for (const auto& cheque : *cheques) {
    if (!cheque.customer || cheque.currency != config.currency) continue;
    std::string kind;
    if ((cheque.status == "in_hand" || cheque.status == "deposited") && cheque.due) {
      const std::int64_t ahead = static_cast<std::int64_t>(*cheque.due) - today.number;
      // Both ends count: with today at 100, a cheque due on day 100 or 107 is listed, one due on
      // 99 or 108 is not. Held cheques without a due day never get here and keep an empty kind.
      if (ahead >= 0 && ahead <= 7) kind = "due_soon";
    } else if (cheque.status == "bounced") {
      kind = "bounced";
    }
    if (kind.empty()) continue;
    dto::ChequeReminderDto row;
    row.customer = *cheque.customer;
    if (auto found = by_id.find(*cheque.customer); found != by_id.end()) {
      row.name = found->second->name;
      row.phone = found->second->phone;
    } else {
      // A customer id not found in the list stands in for the name, so the cheque is still shown,
      // without a phone.
      row.name = *cheque.customer;
    }
    row.number = cheque.number;
    row.bank = cheque.bank;
    if (cheque.due) row.due = day_text(kernel::day::Day{*cheque.due});
    row.amount = amount_text(cheque.amount, *currency);
    row.kind = std::move(kind);
    row.traite = cheque.traite;
    out.cheques.push_back(std::move(row));
  }
  return out;
}

}  // namespace desktop
