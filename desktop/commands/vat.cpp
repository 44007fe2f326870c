/*
 * Checks the caller and the month text, reads the month's figures from the store, and writes them
 * twice: as formatted amounts in the answer and as rows of a semicolon CSV. Sums are made on whole
 * minor units with overflow checks and turned into text afterwards, so adding them rounds nothing.
 * The checks run in a fixed order, with the manager check ahead of any reading of the books.
 */
#include "desktop/commands/vat.hpp"

#include <cstdio>

#include "desktop/commands/amounts.hpp"
#include "hub/vat.hpp"

namespace desktop {
namespace {

// An empty text passes, so the caller has to fix the length itself, as vat does with its size
// check.
bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects digits, and few of them: vat passes four at most, so the value stays within 9999.
int number_of(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// The inputs are copies, so out may be the same variable as a, as in the running sums of vat.
bool add(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

}  // namespace

tl::expected<dto::VatMonthDto, std::string> vat(hub::Store& books, const HubConfig& config,
                                                const std::optional<Session>& session, std::string_view month) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  // The size test comes first because month[4] and substr(5) rely on the seven characters.
  if (month.size() != 7 || month[4] != '-' || !digits(month.substr(0, 4)) || !digits(month.substr(5))) {
    return tl::unexpected(std::string("month"));
  }
  const int year = number_of(month.substr(0, 4));
  const int number = number_of(month.substr(5));
  if (number < 1 || number > 12) return tl::unexpected(std::string("month"));

  auto summary = hub::vat::month_summary(books, year, static_cast<std::uint8_t>(number));
  if (!summary) {
    return tl::unexpected(std::string(summary.error().is(hub::HubErrorKind::MixedCurrency) ? "currency" : "failed"));
  }
  if (summary->currency && *summary->currency != config.currency) return tl::unexpected(std::string("currency"));
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  auto amount = [&](std::int64_t minor) { return amount_text(minor, *currency); };

  std::int64_t base = 0;
  std::int64_t tax = 0;
  for (const auto& rate : summary->rates) {
    if (!add(base, rate.base_minor, base) || !add(tax, rate.tax_minor, tax)) {
      return tl::unexpected(std::string("overflow"));
    }
  }

  dto::VatMonthDto out;
  char label[16];
  std::snprintf(label, sizeof label, "%04d-%02d", year, number);
  out.month = label;
  std::string csv = "section;code;taux_bps;base_ht;tva;ttc;nombre\n";
  for (const auto& rate : summary->rates) {
    std::int64_t total = 0;
    if (!add(rate.base_minor, rate.tax_minor, total)) return tl::unexpected(std::string("overflow"));
    dto::VatMonthRateDto row{rate.code, rate.bps, amount(rate.base_minor), amount(rate.tax_minor), amount(total)};
    csv += "ventes;" + row.code + ";" + std::to_string(row.bps) + ";" + row.base + ";" + row.tax + ";" + row.total +
           ";\n";
    out.rates.push_back(std::move(row));
  }
  out.base = amount(base);
  out.tax = amount(tax);
  out.priced_sales = summary->priced_sales;
  out.unpriced_sales = summary->unpriced_sales;
  out.unpriced_total = amount(summary->unpriced_total);
  out.credit_notes = summary->credit_notes;
  out.credited_total = amount(summary->credited_total);
  out.purchases = summary->purchases;
  out.purchases_total = amount(summary->purchases_total);
  // The four empty columns keep the total under ttc and the count under nombre, the sixth and
  // seventh columns of the header.
  csv += "ventes_sans_prix;;;;;" + out.unpriced_total + ";" + std::to_string(out.unpriced_sales) + "\n";
  csv += "avoirs;;;;;" + out.credited_total + ";" + std::to_string(out.credit_notes) + "\n";
  csv += "achats;;;;;" + out.purchases_total + ";" + std::to_string(out.purchases) + "\n";
  out.csv = std::move(csv);
  return out;
}

}  // namespace desktop
