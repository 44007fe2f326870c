/*
 * Keeps the seller's identity in the books and builds the two printable views of a posted sale.
 * Editing cleans each field before anything is stored. The invoice is layered on the reprint: it
 * takes the role check, currency check and totals from there, then adds the buyer, the seller and
 * the tax lines. Amounts stay integers in minor units while they are summed, and become decimal
 * text only when the answer is filled in.
 */
#include "desktop/commands/company.hpp"

#include <map>
#include <utility>

#include "desktop/commands/goods.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/history.hpp"
#include "hub/partners.hpp"
#include "hub/promotions.hpp"
#include "hub/settings.hpp"

namespace desktop {
namespace {

constexpr std::string_view kCompanyKey = "company";

// Control characters, zero-width and direction marks, direction embeddings and isolates, and the
// BOM. clean_field tests for white space first, so a character that counts as both collapses to a
// space instead of being refused.
bool forbidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

tl::expected<CompanyDto, std::string> company(hub::Store& books, const HubConfig& settings) {
  auto stored = hub::setting(books, kCompanyKey);
  if (!stored) return tl::unexpected(error_text(stored.error()));
  // The default is not written back, so the name keeps following the settings' site until an owner
  // saves an identity.
  if (!*stored) {
    CompanyDto fresh;
    fresh.name = settings.site;
    return fresh;
  }
  auto read = dto::read_company(**stored);
  if (!read) return tl::unexpected(std::string("company"));
  return *read;
}

// A run of white space is only remembered, and its single space is written when the next kept
// character arrives. So "  A   B " gives "A B": the leading run finds `out` empty, and the
// trailing one has no character after it. Text that is empty or all white space passes as empty;
// text that does not decode is refused.
tl::expected<std::string, std::string> clean_field(std::string_view text, std::size_t limit) {
  const auto refuse = [] { return tl::unexpected(std::string("field")); };
  auto scalars = kernel::unicode::decode(text);
  if (!scalars) return refuse();
  std::u32string out;
  bool gap = false;
  for (char32_t c : *scalars) {
    if (kernel::unicode::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (forbidden(c)) return refuse();
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  // Counted after collapsing and in code points, not bytes, so an accented or Arabic letter in one
  // code point counts once.
  if (out.size() > limit) return refuse();
  return kernel::unicode::encode(out);
}

tl::expected<CompanyDto, std::string> save_company(hub::Store& books, const std::optional<Session>& session,
                                                   const CompanyDto& identity) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
  CompanyDto cleaned;
  // Each member with its limit. `cleaned` starts empty and is filled only from this table, so a
  // member left out of it would be saved blank.
  const std::pair<std::string CompanyDto::*, std::size_t> fields[] = {
      {&CompanyDto::name, 120}, {&CompanyDto::address, 200}, {&CompanyDto::phone, 40}, {&CompanyDto::nif, 40},
      {&CompanyDto::nis, 40},   {&CompanyDto::rc, 40},       {&CompanyDto::ai, 40},    {&CompanyDto::footer, 120}};
  for (const auto& [field, limit] : fields) {
    auto clean = clean_field(identity.*field, limit);
    if (!clean) return tl::unexpected(clean.error());
    cleaned.*field = std::move(*clean);
  }
  // Tested after cleaning, so a name of spaces alone is refused too. The other fields may be
  // empty.
  if (cleaned.name.empty()) return tl::unexpected(std::string("name"));
  auto text = dto::write_company(cleaned);
  if (!text) return tl::unexpected(std::string("company"));
  if (auto saved = hub::save_setting(books, kCompanyKey, *text); !saved) {
    return tl::unexpected(error_text(saved.error()));
  }
  return cleaned;
}

// An empty list sums to 0. Each step is checked, so a partial sum out of range refuses even if a
// later negative amount would bring it back.
tl::expected<std::int64_t, std::string> checked_sum(const std::vector<std::int64_t>& amounts) {
  std::int64_t sum = 0;
  for (std::int64_t a : amounts) {
    if (__builtin_add_overflow(sum, a, &sum)) return tl::unexpected(std::string("overflow"));
  }
  return sum;
}

tl::expected<std::optional<dto::SaleDto>, std::string> sale_reprint(hub::Store& books, const HubConfig& settings,
                                                                     const std::optional<Session>& session,
                                                                     std::string_view document) {
  using kernel::money::Money;
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto detail = hub::history::sale_detail(books, document);
  if (!detail) return tl::unexpected(error_text(detail.error()));
  // An unknown sale is a successful answer holding none, distinct from an error.
  if (!*detail) return std::optional<dto::SaleDto>{};
  const hub::history::SaleDetail& sale = **detail;
  auto currency = kernel::money::Currency::make(settings.currency, settings.exponent);
  // The exponent comes from the settings, not from the sale, so another currency's minor units
  // could be printed with the decimal point misplaced.
  if (sale.currency != settings.currency || !currency) return tl::unexpected(std::string("currency"));
  const auto text = [&](std::int64_t minor) { return Money{minor, *currency}.to_decimal_string(); };

  std::vector<std::int64_t> nets;
  for (const auto& l : sale.lines) nets.push_back(l.net_minor);
  std::vector<std::int64_t> taxes;
  for (const auto& t : sale.taxes) taxes.push_back(t.tax_minor);
  auto net = checked_sum(nets);
  if (!net) return tl::unexpected(net.error());
  auto tax = checked_sum(taxes);
  if (!tax) return tl::unexpected(tax.error());
  // The total is rebuilt from the stored rows: nets of 1000 and 500 with a tax of 285 give 1785.
  auto total = checked_sum({*net, *tax});
  if (!total) return tl::unexpected(total.error());

  auto free = hub::promotions::sale_free(books, document);
  if (!free) return tl::unexpected(error_text(free.error()));
  // The sale's own products, however large the catalogue; one no longer in
  // it shows its id as both names.
  LineProducts products(books.connection());
  const auto name_of = [&](const kernel::ids::ProductId& id) -> tl::expected<std::pair<std::string, std::string>, std::string> {
    auto found = products.by_bytes(id.bytes());
    if (!found) return tl::unexpected(error_text(found.error()));
    if (*found == nullptr) return std::pair{id.to_string(), id.to_string()};
    return std::pair{(*found)->name_fr, (*found)->name_ar};
  };

  dto::SaleDto out;
  for (const auto& f : *free) {
    auto names = name_of(f.product);
    if (!names) return tl::unexpected(names.error());
    auto [fr, ar] = std::move(*names);
    out.free.push_back(dto::FreeLineDto{fr, ar, f.level, kernel::Qty{f.count_milli}.to_string()});
  }
  for (const auto& l : sale.lines) {
    auto names = name_of(l.product);
    if (!names) return tl::unexpected(names.error());
    auto [fr, ar] = std::move(*names);
    out.lines.push_back(dto::SaleLineDto{fr, ar, l.level, kernel::Qty{l.count_milli}.to_string(), text(l.unit_minor),
                                         text(l.net_minor)});
  }
  for (const auto& p : sale.payments) out.payments.push_back(dto::SalePaymentDto{p.method, text(p.amount_minor), p.reference});
  out.net = text(*net);
  out.tax = text(*tax);
  out.total = text(*total);
  return std::optional<dto::SaleDto>(std::move(out));
}

tl::expected<std::optional<dto::InvoiceDto>, std::string> invoice(hub::Store& books, const HubConfig& settings,
                                                                  const std::optional<Session>& session,
                                                                  std::string_view document) {
  using kernel::money::Money;
  // Must come first: the session's role is checked only in there.
  auto sale = sale_reprint(books, settings, session, document);
  if (!sale) return tl::unexpected(sale.error());
  if (!*sale) return std::optional<dto::InvoiceDto>{};
  // Read again because the print model carries just the summed tax, while the invoice needs each
  // rate's base and tax.
  auto detail = hub::history::sale_detail(books, document);
  if (!detail) return tl::unexpected(error_text(detail.error()));
  if (!*detail) return std::optional<dto::InvoiceDto>{};
  auto currency = kernel::money::Currency::make(settings.currency, settings.exponent);
  if (!currency) return tl::unexpected(std::string("currency"));
  auto id = parse_id(document);
  if (!id) return tl::unexpected(std::string("document"));

  dto::InvoiceDto out;
  auto customer = hub::customer_of_document(books, *id);
  if (!customer) return tl::unexpected(error_text(customer.error()));
  // The buyer stays unset when the sale has no customer or no partner is found for it.
  if (*customer) {
    auto partner = hub::partners::by_id(books, **customer);
    if (!partner) return tl::unexpected(error_text(partner.error()));
    if (*partner) {
      const auto& p = **partner;
      out.buyer = dto::PartyDto{p.name, p.address, p.phone, p.nif, p.nis, p.rc, p.ai};
    }
  }
  // The identity as it stands now, so an invoice printed after an edit shows the new one, even for
  // an older sale.
  auto seller = company(books, settings);
  if (!seller) return tl::unexpected(seller.error());
  out.seller = std::move(*seller);
  out.sale = std::move(**sale);
  for (const auto& t : (*detail)->taxes) {
    out.taxes.push_back(dto::TaxLineDto{t.code, t.bps, Money{t.base_minor, *currency}.to_decimal_string(),
                                        Money{t.tax_minor, *currency}.to_decimal_string()});
  }
  return std::optional<dto::InvoiceDto>(std::move(out));
}

}  // namespace desktop
