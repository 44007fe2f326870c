/*
 * Answers the commands on customers and suppliers: each checks the session, reads or writes the
 * store, and turns the result into texts for display. A partner's kind decides which ledger is
 * read, payables for a supplier and receivables for a customer. Saving, listing and a customer's
 * credit all build their answer through credit_terms, so balance and limit are worked out in one
 * place; the statement reads its ledger directly. Failures come back as a short word or as the
 * store error's text.
 */
#include "desktop/commands/partners.hpp"

#include <variant>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/ceiling.hpp"
#include "hub/payables.hpp"
#include "hub/receivables.hpp"

namespace desktop {
namespace {

using hub::partners::PartnerKind;

// Used for errors of the ledgers, where a mix of currencies gets the same word as in the imports.
std::string balance_error(const hub::HubError& error) {
  if (error.is(hub::HubErrorKind::MixedCurrency)) return "currency";
  return error_text(error);
}

// Per mille of the limit in use, never above 1000.
std::uint16_t used_permille(std::int64_t balance, std::int64_t limit) {
  // Nothing can be divided by a zero or negative limit: any balance owed then counts as fully
  // used, and none as unused.
  if (limit <= 0) return balance <= 0 ? 0 : 1000;
  if (balance <= 0) return 0;
  // The product with 1000 leaves 64 bits once the balance passes about 9.2e15 minor units, so it
  // is formed in 128.
  __extension__ typedef __int128 i128;
  const i128 share = static_cast<i128>(balance) * 1000 / limit;
  // The share is cut, not rounded: 1999 of 2000 gives 999, so 1000 appears only once the limit is
  // reached. 2500 of 2000 gives 1250 and is held at 1000, which also keeps the cast in range.
  return share > 999 ? 1000 : static_cast<std::uint16_t>(share);
}

}  // namespace

tl::expected<dto::PartnerDto, std::string> credit_terms(hub::Store& books, const HubConfig& config,
                                                        const hub::partners::PartnerRecord& partner) {
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  // The ledgers take a parsed PartnerId, so the record's text is parsed first, and a text that
  // does not parse is named in the refusal.
  auto id = hub::partners::PartnerId::parse(partner.id);
  if (!id) return tl::unexpected("id " + partner.id);
  auto balance = partner.kind == PartnerKind::supplier ? hub::payables::closing_balance(books, *id)
                                                       : hub::receivables::closing_balance(books, *id);
  if (!balance) return tl::unexpected(balance_error(balance.error()));

  dto::PartnerDto out;
  out.id = partner.id;
  out.kind = std::string(hub::partners::kind_text(partner.kind));
  out.name = partner.name;
  out.phone = partner.phone;
  out.address = partner.address;
  out.nif = partner.nif;
  out.nis = partner.nis;
  out.rc = partner.rc;
  out.ai = partner.ai;
  out.terms = std::string(hub::partners::terms_text(partner.terms));
  out.active = partner.active;
  out.balance = amount_text(*balance, *currency);
  // Only a Limit fills limit, used and over; for the other terms they keep their defaults.
  if (const auto* limit = std::get_if<hub::partners::Limit>(&partner.terms)) {
    // The limit keeps the exponent it was saved with.
    out.limit = limit->amount.to_decimal_string();
    out.used = used_permille(*balance, limit->amount.minor);
    // A balance equal to the limit is not over, though used is already 1000. One minor unit more
    // sets over while used stays at 1000, so only this flag tells the two apart.
    out.over = *balance > limit->amount.minor;
  }
  return out;
}

// Gives a word only to errors of the Partner kind, since the code is a PartnerError only there. A
// code outside the five cases falls through to the store's text.
std::string partner_error(const hub::HubError& error) {
  if (!error.is(hub::HubErrorKind::Partner)) return error_text(error);
  switch (static_cast<hub::PartnerError>(error.code())) {
    case hub::PartnerError::Id: return "id";
    case hub::PartnerError::Name: return "name";
    case hub::PartnerError::Identifier: return "identifier";
    case hub::PartnerError::Terms: return "terms";
    case hub::PartnerError::Kind: return "kind";
  }
  return error_text(error);
}

tl::expected<dto::PartnerDto, std::string> save_partner(hub::Store& books, const HubConfig& config,
                                                        const std::optional<Session>& session,
                                                        const dto::PartnerFormDto& form, std::string_view new_id,
                                                        std::int64_t now_ms) {
  // The role is checked before the form is read, so a refused session learns nothing about its
  // fields.
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());

  // "limit" without an amount matches no branch below and is refused as "terms"; an amount that
  // does not parse or exceeds the ceiling is refused as "limit".
  hub::partners::CreditTerms terms;
  if (form.terms == "cash_only") {
    terms = hub::partners::CashOnly{};
  } else if (form.terms == "unlimited") {
    terms = hub::partners::Unlimited{};
  } else if (form.terms == "limit" && form.limit) {
    // A negative limit passes here; the store refuses it.
    auto limit = kernel::money::Money::parse(trimmed(*form.limit), *currency);
    if (!limit || !within_ceiling(*limit)) return tl::unexpected(std::string("limit"));
    terms = hub::partners::Limit{*limit};
  } else {
    return tl::unexpected(std::string("terms"));
  }

  // An id in the form wins even when it is empty; new_id is used only when the form has none.
  const std::string id = form.id ? *form.id : std::string(new_id);
  PartnerKind kind;
  if (form.kind == "customer") {
    kind = PartnerKind::customer;
  } else if (form.kind == "supplier") {
    kind = PartnerKind::supplier;
  } else {
    return tl::unexpected(std::string("kind"));
  }

  // Filled by position, so the order must follow the fields of PartnerRecord; two text fields
  // swapped here could still compile.
  const hub::partners::PartnerRecord record{terms,   id,      form.name, form.phone, form.address, form.nif,
                                            form.nis, form.rc, form.ai,   kind,       form.active};
  if (auto saved = hub::partners::set_terms(books, record, now_ms); !saved) {
    return tl::unexpected(partner_error(saved.error()));
  }
  // The partner is read back, so the answer shows what the store now holds, with its balance,
  // rather than the form.
  auto stored = hub::partners::by_id(books, id);
  if (!stored) return tl::unexpected(error_text(stored.error()));
  if (!*stored) return tl::unexpected(std::string("id"));
  return credit_terms(books, config, **stored);
}

tl::expected<std::vector<dto::PartnerDto>, std::string> partners(hub::Store& books, const HubConfig& config,
                                                                 const std::optional<Session>& session,
                                                                 std::string_view kind) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  // The kind is matched exactly, and any other text is refused before the store is asked.
  PartnerKind which;
  if (kind == "customer") {
    which = PartnerKind::customer;
  } else if (kind == "supplier") {
    which = PartnerKind::supplier;
  } else {
    return tl::unexpected(std::string("kind"));
  }
  auto list = hub::partners::list(books, which);
  if (!list) return tl::unexpected(error_text(list.error()));
  std::vector<dto::PartnerDto> out;
  out.reserve(list->size());
  for (const auto& partner : *list) {
    // Each row reads its own balance from the ledger. The first one that fails ends the command,
    // so a partial list is never returned.
    auto row = credit_terms(books, config, partner);
    if (!row) return tl::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

tl::expected<dto::CreditDto, std::string> customer_credit(hub::Store& books, const HubConfig& config,
                                                          const std::optional<Session>& session,
                                                          std::string_view customer) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto partner = hub::partners::by_id(books, customer);
  if (!partner) return tl::unexpected(error_text(partner.error()));
  // A supplier's id gets the same answer as an unknown one.
  if (!*partner || (*partner)->kind != PartnerKind::customer) return tl::unexpected(std::string("customer"));
  auto row = credit_terms(books, config, **partner);
  if (!row) return tl::unexpected(row.error());
  // Takes four texts out of the full row, which is not used again; used and over are left behind.
  return dto::CreditDto{std::move(row->name), std::move(row->terms), std::move(row->limit), std::move(row->balance)};
}

tl::expected<std::vector<dto::StatementLineDto>, std::string> statement(hub::Store& books, const HubConfig& config,
                                                                        const std::optional<Session>& session,
                                                                        std::string_view partner) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  auto currency = books_currency(config);
  if (!currency) return tl::unexpected(currency.error());
  // The record is needed first, because its kind picks the ledger below. An id the store does not
  // know is thus "partner", not an empty statement.
  auto found = hub::partners::by_id(books, partner);
  if (!found) return tl::unexpected(error_text(found.error()));
  if (!*found) return tl::unexpected(std::string("partner"));
  auto id = hub::partners::PartnerId::parse(partner);
  if (!id) return tl::unexpected("id " + std::string(partner));
  auto lines = (*found)->kind == PartnerKind::supplier ? hub::payables::statement(books, *id)
                                                       : hub::receivables::statement(books, *id);
  if (!lines) return tl::unexpected(balance_error(lines.error()));
  std::vector<dto::StatementLineDto> out;
  out.reserve(lines->size());
  for (const auto& line : *lines) {
    // The running balance comes from the ledger with the line and is only formatted here.
    out.push_back(dto::StatementLineDto{day_text(kernel::day::Day{line.day}), line.reference,
                                        amount_text(line.debit, *currency), amount_text(line.credit, *currency),
                                        amount_text(line.balance, *currency), line.method});
  }
  return out;
}

}  // namespace desktop
