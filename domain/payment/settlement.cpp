/*
 * Splits the amount due among the tenders, adds the stamp on the cash part and works out the
 * change. The tenders are first summed into cash, non-cash and on-account totals; what the last
 * two leave of the due is the cash part, which fixes the stamp and then the cash to keep. The
 * customer's credit is consulted only after these sums hold. Errors are returned as values, and
 * the order of the tests decides which one a caller sees.
 */
#include "domain/payment/settlement.hpp"

#include "domain/kernel/unicode.hpp"

namespace payment {
namespace {

__extension__ typedef __int128 i128;

using kernel::money::Money;
using kernel::money::MoneyError;

// Leaves the missing amount empty; the Short error is built by hand because it carries one.
tl::unexpected<PayError> fail(PayErrorKind kind) { return tl::unexpected(PayError{kind, std::nullopt}); }

bool is_blank(std::string_view text) { return kernel::unicode::trim_white_space(text).empty(); }

bool money_ok_for(const std::optional<Money>& m, const Money& due) {
  // An absent bound passes, so callers may dereference only after their own test.
  return !m || (m->currency == due.currency && m->minor >= 0);
}

}  // namespace

std::string_view name(PayErrorKind kind) {
  switch (kind) {
    case PayErrorKind::Amount: return "Amount";
    case PayErrorKind::Currency: return "Currency";
    case PayErrorKind::Cheque: return "Cheque";
    case PayErrorKind::Card: return "Card";
    case PayErrorKind::OnAccountTwice: return "OnAccountTwice";
    case PayErrorKind::NonCashOver: return "NonCashOver";
    case PayErrorKind::OverAllocated: return "OverAllocated";
    case PayErrorKind::ChangeWithCredit: return "ChangeWithCredit";
    case PayErrorKind::Short: return "Short";
    case PayErrorKind::StampRule: return "StampRule";
    case PayErrorKind::Credit: return "Credit";
    case PayErrorKind::Overflow: return "Overflow";
  }
  return {};
}

tl::expected<Money, PayError> stamp_for(const Money& due, const Money& cash, const std::optional<StampRule>& rule) {
  const Money zero{0, due.currency};
  if (!rule) return zero;
  const StampRule& r = *rule;
  // Checked before the cash part is looked at, so an unsound rule fails even on a sale that needs
  // no stamp.
  const bool sound = r.reserved != 0 && r.bps <= 10000 && r.threshold.currency == due.currency &&
                     r.threshold.minor >= 0 && money_ok_for(r.min, due) && money_ok_for(r.max, due) &&
                     !(r.min && r.max && r.min->minor > r.max->minor);
  if (!sound) return fail(PayErrorKind::StampRule);
  if (cash.minor <= 0) return zero;
  const Money& base = r.on_total ? due : cash;
  if (base.minor < r.threshold.minor) return zero;
  // A base of 50000 minor units at 100 basis points gives 50000 * 100 / 10000 = 500.
  auto stamp = base.mul_ratio(r.bps, 10000, r.rounding);
  if (!stamp) return fail(stamp.error() == MoneyError::inexact ? PayErrorKind::StampRule : PayErrorKind::Overflow);
  Money out{stamp->minor, due.currency};
  // The rule check has ensured min <= max, so lowering to the maximum cannot undo the minimum.
  if (r.min && out.minor < r.min->minor) out.minor = r.min->minor;
  if (r.max && out.minor > r.max->minor) out.minor = r.max->minor;
  return out;
}

tl::expected<Settlement, PayError> settle(const Money& due, const std::vector<Tender>& tenders,
                                          const std::optional<StampRule>& rule, const CreditContext& credit) {
  if (due.minor < 0) return fail(PayErrorKind::Amount);
  const Money zero{0, due.currency};
  std::int64_t cash_sum = 0, non_cash_sum = 0, on_account = 0;
  bool has_on_account = false;
  for (const Tender& t : tenders) {
    if (t.amount.minor < 1) return fail(PayErrorKind::Amount);
    if (!(t.amount.currency == due.currency)) return fail(PayErrorKind::Currency);
    std::int64_t* sum = &non_cash_sum;
    // The case numbers follow the order of alternatives in TenderKind; reordering the variant
    // without changing them would break the std::get calls.
    switch (t.kind.index()) {
      case 0:  // cash
        sum = &cash_sum;
        break;
      case 1: {
        const auto& c = std::get<Cheque>(t.kind);
        if (is_blank(c.number) || is_blank(c.bank)) return fail(PayErrorKind::Cheque);
        break;
      }
      case 2:  // transfer
        break;
      case 3:
        if (is_blank(std::get<Card>(t.kind).reference)) return fail(PayErrorKind::Card);
        break;
      case 4:
        if (has_on_account) return fail(PayErrorKind::OnAccountTwice);
        has_on_account = true;
        on_account = t.amount.minor;
        // Skips the addition below, as on-account money is held apart from both sums. With a
        // single such tender allowed, it needs no adding.
        continue;
    }
    if (__builtin_add_overflow(*sum, t.amount.minor, sum)) return fail(PayErrorKind::Overflow);
  }
  // The next test would also catch this, but with another error; testing non-cash alone first
  // keeps the two kinds distinct.
  if (non_cash_sum > due.minor) return fail(PayErrorKind::NonCashOver);
  // Compared in 128 bits: both parts fit in 64 bits but their sum may not.
  if (static_cast<i128>(non_cash_sum) + on_account > due.minor) return fail(PayErrorKind::OverAllocated);
  // Cannot be negative after the two tests above. For a due of 1000 with 300 by transfer and 200
  // on account, it is 500; a stamp of 5 makes 505 to keep, so 600 in cash returns 95.
  const Money cash_part{due.minor - non_cash_sum - on_account, due.currency};

  const auto stamp = stamp_for(due, cash_part, rule);
  if (!stamp) return tl::unexpected(stamp.error());
  const auto keep = cash_part.add(*stamp);
  if (!keep) return fail(PayErrorKind::Overflow);
  if (cash_sum < keep->minor)
    return tl::unexpected(PayError{PayErrorKind::Short, Money{keep->minor - cash_sum, due.currency}});
  const Money change{cash_sum - keep->minor, due.currency};
  // Refuses to hand back cash while part of the sale is still put on credit.
  if (on_account > 0 && change.minor > 0) return fail(PayErrorKind::ChangeWithCredit);

  // The first zero holds the place of total_due, filled in at the end once the addition has
  // succeeded.
  Settlement s{zero, *stamp, *keep, change, Money{on_account, due.currency}, zero, false, false};
  if (on_account > 0) {
    const auto check =
        receivables::check_credit(credit.terms, credit.balance, Money{on_account, due.currency}, credit.approved);
    if (!check) return fail(PayErrorKind::Credit);
    s.over_limit = check->over_limit;
    s.needs_approval = check->needs_approval;
    s.cash_only = check->cash_only;
  }
  const auto total = due.add(*stamp);
  if (!total) return fail(PayErrorKind::Overflow);
  s.total_due = *total;
  return s;
}

}  // namespace payment
