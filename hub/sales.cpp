/*
 * Checks a sale's own figures before it is posted and writes its free goods. One check holds the
 * payments to the total; another holds the priced lines, the sold lines, the tax lines and the
 * total to each other, and passes a sale without pricing. Both checks only read the record and
 * stop at the first error they return, while the insert writes through the store's connection.
 */
#include "hub/sales.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <type_traits>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub {
namespace {

// Wide enough that adding up 64-bit payment amounts cannot wrap before the sum is compared with
// the total.
__extension__ typedef __int128 i128;

HubError payments_error() { return HubError(HubErrorKind::Payments); }
HubError pricing_error() { return HubError(HubErrorKind::Pricing); }

// Nothing but White_Space. Bytes that are not UTF-8 are no white space.
bool blank(std::string_view text) {
  // Without the validity test first, malformed bytes would reach the trimming; here they simply
  // count as text, so a number or bank holding them is not blank.
  return kernel::unicode::is_valid_utf8(text) && kernel::unicode::trim_white_space(text).empty();
}

// A due date equal to the sale's day is accepted; only an earlier one is refused.
bool paper_ok(const std::string& number, const std::string& bank, kernel::day::Day due, kernel::day::Day day) {
  return !blank(number) && !blank(bank) && due >= day;
}

// The sum of the nets of the priced lines whose VAT code is `code` (all of
// them when `code` is none); none when it leaves 64 bits.
std::optional<std::int64_t> sum_nets(const SalePricing& p, const std::string* code) {
  std::int64_t sum = 0;
  for (const auto& line : p.priced) {
    if (code && line.vat != *code) continue;
    if (__builtin_add_overflow(sum, line.net.minor, &sum)) return std::nullopt;
  }
  return sum;
}

}  // namespace

// With no payments the sum stays 0, so only a total of 0 can match it. The customer is looked at
// last: an on-account sale whose payments do not add up answers Payments, even when it also lacks
// a customer.
HubResult<void> check_sale_payments(const SaleRecord& sale) {
  if (!kernel::within_ceiling(sale.total)) return tl::unexpected(payments_error());
  i128 sum = 0;
  int on_account = 0;
  for (const auto& p : sale.payments) {
    const bool paper = std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, payment::Cheque> || std::is_same_v<M, Traite>) {
            return paper_ok(m.number, m.bank, m.due, sale.day);
          } else {
            return true;
          }
        },
        p.method);
    if (!paper) return tl::unexpected(payments_error());
    // One shared currency is what lets the bare minor units be added; amounts of 700 and 300 then
    // settle a total of 1000.
    if (p.amount.minor <= 0 || !kernel::within_ceiling(p.amount) || !(p.amount.currency == sale.total.currency)) {
      return tl::unexpected(payments_error());
    }
    sum += p.amount.minor;
    if (std::holds_alternative<payment::OnAccount>(p.method)) ++on_account;
  }
  if (on_account > 1) return tl::unexpected(payments_error());
  if (sum != sale.total.minor) return tl::unexpected(payments_error());
  if (on_account == 1 && !sale.customer) return tl::unexpected(HubError(HubErrorKind::CustomerRequired));
  return {};
}

// Works from single lines up to the total, since the sums mean something only once currencies,
// signs and VAT codes are known to agree. Incoherent figures answer Pricing; a sum of nets or of
// taxes that leaves 64 bits answers Overflow.
HubResult<void> check_priced_lines(const SaleRecord& sale) {
  if (!sale.pricing) return {};
  const SalePricing& p = *sale.pricing;
  if (p.priced.empty() || p.taxes.empty()) return tl::unexpected(pricing_error());
  const auto& currency = sale.total.currency;
  const auto ours = [&](const kernel::money::Money& m) {
    return m.currency == currency && m.minor >= 0 && kernel::within_ceiling(m);
  };

  // Priced lines first; the first incoherent one stops the look at the rest,
  // but the tax lines are still examined before the answer is given.
  bool coherent = true;
  for (const auto& line : p.priced) {
    const bool sold = std::any_of(sale.lines.begin(), sale.lines.end(),
                                  [&](const SaleLineRecord& s) { return s.product == line.product.bytes(); });
    const bool taxed = std::any_of(p.taxes.begin(), p.taxes.end(),
                                   [&](const pricing::RateTotal& t) { return t.code == line.vat; });
    if (!ours(line.unit) || !ours(line.net) || line.count.milli <= 0 || !kernel::within_ceiling(line.count) ||
        !kernel::line_within_ceiling(line.count, line.unit) || blank(line.level) || blank(line.vat) || !sold ||
        !taxed) {
      coherent = false;
      break;
    }
  }
  // The reverse of the test above: each sold product needs a priced line too. Products alone are
  // matched here, not counts.
  if (coherent) {
    for (const auto& s : sale.lines) {
      const bool priced = std::any_of(p.priced.begin(), p.priced.end(),
                                      [&](const counter_sale::PricedLine& l) { return l.product.bytes() == s.product; });
      if (!priced) {
        coherent = false;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < p.taxes.size(); ++i) {
    const auto& tax = p.taxes[i];
    // Looks only at earlier entries, so the first is never a repeat. A code listed twice would
    // have its tax added twice below.
    const bool repeated = std::any_of(p.taxes.begin(), p.taxes.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const pricing::RateTotal& t) { return t.code == tax.code; });
    const bool used = std::any_of(p.priced.begin(), p.priced.end(),
                                  [&](const counter_sale::PricedLine& l) { return l.vat == tax.code; });
    if (!ours(tax.base) || !ours(tax.tax) || repeated || !used) return tl::unexpected(pricing_error());
  }
  if (!coherent) return tl::unexpected(pricing_error());

  // Codes are now unique and each priced line has its tax line, so every net falls under exactly
  // one base. Nets of 600 and 400 under one code need a base of 1000.
  for (const auto& tax : p.taxes) {
    const auto base = sum_nets(p, &tax.code);
    if (!base) return tl::unexpected(HubError(HubErrorKind::Overflow));
    if (*base != tax.base.minor) return tl::unexpected(pricing_error());
  }
  const auto nets = sum_nets(p, nullptr);
  if (!nets) return tl::unexpected(HubError(HubErrorKind::Overflow));
  std::int64_t taxes = 0;
  for (const auto& tax : p.taxes) {
    if (__builtin_add_overflow(taxes, tax.tax.minor, &taxes)) return tl::unexpected(HubError(HubErrorKind::Overflow));
  }
  std::int64_t due = 0;
  // Nets of 1000 and taxes of 190 need a total of 1190. A sum past 64 bits cannot equal the total,
  // so it answers Pricing, not Overflow.
  if (__builtin_add_overflow(*nets, taxes, &due) || due != sale.total.minor) return tl::unexpected(pricing_error());
  return {};
}

// Rows are numbered from 0 in the order of the free lines. A failure returns at once without
// undoing the rows already inserted, so the call belongs inside the posting's transaction.
HubResult<void> insert_sale_free(Store& store, const SaleRecord& sale) {
  if (!sale.pricing) return {};
  const std::string document = id_text(sale.document);
  for (std::size_t n = 0; n < sale.pricing->free.size(); ++n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
    const auto& line = sale.pricing->free[n];
    const std::string product = id_text(line.product.bytes());
    auto stmt = store.connection().prepare_kept(
        "INSERT INTO sale_free (document, n, product, level, count_milli) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    const Param params[] = {document, static_cast<std::int64_t>(n), product, line.level, line.count.milli};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }
  return {};
}

}  // namespace hub
