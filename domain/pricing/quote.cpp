/*
 * Prices line inputs, groups their VAT by rate and totals the document, all in the pack's
 * currency. quote validates the pack, sends each input through priced_at, then uses the rate
 * position found there to gather lines rate by rate. The pack's tax basis decides whether VAT is
 * rounded on each line or once per rate. The first failure ends the work and comes back as a
 * QuoteError. above_limit works on lines already priced and needs no pack.
 */
#include "domain/pricing/quote.hpp"

namespace pricing {
namespace {

__extension__ typedef __int128 i128;

using kernel::money::Money;
using kernel::money::MoneyError;

tl::unexpected<QuoteError> fail(QuoteFault code, std::uint32_t line = 0, std::uint8_t sub = 0) {
  return tl::unexpected(QuoteError{code, sub, line});
}

tl::unexpected<QuoteError> money_fail(QuoteFault code, std::uint32_t line, MoneyError e) {
  return fail(code, line, kernel::money::code(e));
}

// Position of the pack rate whose code equals `code` exactly.
std::optional<std::size_t> rate_index(const CountryPack& pack, std::string_view code) {
  for (std::size_t i = 0; i < pack.vat.size(); ++i)
    if (pack.vat[i].code == code) return i;
  return std::nullopt;
}

// `priced`, also giving the position of the line's rate in the pack.
tl::expected<Line, QuoteError> priced_at(const CountryPack& pack, std::uint32_t index, const LineInput& in,
                                         std::size_t& rate_out) {
  // The checks run in a fixed order, so a line with several faults reports its VAT code before its
  // count, and its count before its price.
  const auto rate = rate_index(pack, in.vat);
  if (!rate) return fail(QuoteFault::vat, index);
  rate_out = *rate;
  if (in.count.milli <= 0) return fail(QuoteFault::count, index);
  if (!(in.unit.currency == pack.currency)) return fail(QuoteFault::unit_currency, index);
  if (in.unit.minor < 0) return fail(QuoteFault::negative_unit, index);

  // The gross is rounded here, before any discount, so gross, discount_amount and net agree
  // exactly in minor units.
  const auto gross = in.unit.times_qty(in.count, pack.line_rounding);
  if (!gross) return money_fail(QuoteFault::line_money, index, gross.error());

  Money off{0, gross->currency};
  switch (in.discount.kind) {
    case Discount::Kind::none:
      break;
    case Discount::Kind::percent: {
      if (in.discount.bps > 10000) return fail(QuoteFault::discount, index);
      // With a gross of 2000 and 1500 bps, 2000 x 1500 / 10000 = 300 comes off and the net is
      // 1700.
      const auto m = gross->mul_ratio(in.discount.bps, 10000, pack.line_rounding);
      if (!m) return money_fail(QuoteFault::line_money, index, m.error());
      off = *m;
      break;
    }
    case Discount::Kind::amount: {
      const auto& a = in.discount.amount;
      // An amount equal to the gross is allowed and gives a net of 0. Kind amount with no amount
      // set is refused as a discount fault.
      if (!a || !(a->currency == in.unit.currency) || a->minor < 0 || a->minor > gross->minor)
        return fail(QuoteFault::discount, index);
      off = *a;
      break;
    }
  }
  const auto net = gross->subtract(off);
  if (!net) return money_fail(QuoteFault::line_money, index, net.error());

  // Stays empty under per_rate_total; quote adds line taxes only where this is set.
  std::optional<Money> tax;
  const std::uint32_t bps = pack.vat[*rate].bps;
  if (pack.tax_basis == TaxBasis::per_line) {
    const auto t = net->mul_ratio(bps, 10000, pack.tax_rounding);
    if (!t) return money_fail(QuoteFault::line_money, index, t.error());
    tax = *t;
  }
  return Line{*gross, in.discount, off, *net, in.vat, bps, tax};
}

}  // namespace

std::string_view to_word(Discount::Kind k) {
  switch (k) {
    case Discount::Kind::none: return "none";
    case Discount::Kind::percent: return "percent";
    case Discount::Kind::amount: return "amount";
  }
  // Reached only by a value outside the enum.
  return {};
}

std::optional<Discount::Kind> discount_kind_from_word(std::string_view word) {
  if (word == "none") return Discount::Kind::none;
  if (word == "percent") return Discount::Kind::percent;
  if (word == "amount") return Discount::Kind::amount;
  return std::nullopt;
}

// Unlike quote, this does not validate the pack first.
tl::expected<Line, QuoteError> priced(const CountryPack& pack, std::uint32_t index, const LineInput& in) {
  std::size_t rate;
  return priced_at(pack, index, in, rate);
}

tl::expected<Quote, QuoteError> quote(const CountryPack& pack, const std::vector<LineInput>& inputs) {
  if (const auto v = pack.validate(); !v) return fail(QuoteFault::pack, 0, static_cast<std::uint8_t>(v.error()));
  if (inputs.size() > kMaxQuoteLines) return fail(QuoteFault::too_many_lines);

  // Each sum starts from zero in the pack currency, so an empty input gives a quote without lines
  // or rates and with zero totals.
  const Money zero{0, pack.currency};
  Quote q{{}, {}, zero, zero, zero};
  q.lines.reserve(inputs.size());
  std::vector<std::size_t> rate_of;  // pack rate of each line, found by exact code
  rate_of.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::size_t rate = 0;
    auto line = priced_at(pack, static_cast<std::uint32_t>(i), inputs[i], rate);
    if (!line) return tl::unexpected(line.error());
    // Pushed together with the line, so rate_of[i] belongs to q.lines[i].
    rate_of.push_back(rate);
    q.lines.push_back(std::move(*line));
  }
  // Rate by rate in pack order, so the first failing rate decides the error.
  for (std::size_t r = 0; r < pack.vat.size(); ++r) {
    Money base = zero, tax = zero;
    // A flag rather than a test of base: a rate whose lines are all discounted to 0 still gets its
    // entry.
    bool used = false;
    for (std::size_t i = 0; i < q.lines.size(); ++i) {
      if (rate_of[i] != r) continue;
      used = true;
      auto b = base.add(q.lines[i].net);
      if (!b) return fail(QuoteFault::totals);
      base = *b;
      if (q.lines[i].tax) {
        auto t = tax.add(*q.lines[i].tax);
        if (!t) return fail(QuoteFault::totals);
        tax = *t;
      }
    }
    if (!used) continue;
    // The two bases can differ: two nets of 105 at 1000 bps give 210 x 10 % = 21 here, but 11 + 11
    // = 22 per line when halves round up.
    if (pack.tax_basis == TaxBasis::per_rate_total) {
      const auto t = base.mul_ratio(pack.vat[r].bps, 10000, pack.tax_rounding);
      if (!t) return money_fail(QuoteFault::rate_money, 0, t.error());
      tax = *t;
    }
    q.rates.push_back(RateTotal{pack.vat[r].code, pack.vat[r].bps, base, tax});
  }
  for (const Line& line : q.lines) {
    auto n = q.net.add(line.net);
    if (!n) return fail(QuoteFault::totals);
    q.net = *n;
  }
  // Tax is summed from the rates, not the lines, because lines carry no tax under per_rate_total.
  for (const RateTotal& rate : q.rates) {
    auto t = q.tax.add(rate.tax);
    if (!t) return fail(QuoteFault::totals);
    q.tax = *t;
  }
  auto total = q.net.add(q.tax);
  if (!total) return fail(QuoteFault::totals);
  q.total = *total;
  return q;
}

std::vector<std::size_t> above_limit(const std::vector<Line>& lines, std::uint32_t limit_bps) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    bool over = false;
    switch (line.discount.kind) {
      case Discount::Kind::none:
        break;
      case Discount::Kind::percent:
        // Compares the stated rate, so rounding of the discount money cannot push a line over the
        // limit.
        over = line.discount.bps > limit_bps;
        break;
      case Discount::Kind::amount:
        // Cross-multiplied so that no division rounds, in 128 bits because minor x 10000 can pass
        // 64. For 300 off 2000 and a limit of 1500, both sides are 3,000,000: exactly at the limit
        // is not over.
        over = static_cast<i128>(line.discount_amount.minor) * 10000 > static_cast<i128>(limit_bps) * line.gross.minor;
        break;
    }
    if (over) out.push_back(i);
  }
  return out;
}

}  // namespace pricing
