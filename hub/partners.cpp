/*
 * Moves partners between the table and checked records, one at a time or as a list. A read goes
 * from row_mapper to from_row, which refuses stored values that make no valid record. A save goes
 * through checked, which cleans and validates, and then write_checked, which guards the kind and
 * upserts; write_partner and import share these two steps and so the same rules. write_partner
 * relies on its caller's transaction, while set_terms and import begin their own and commit only
 * after everything succeeded.
 */
#include "hub/partners.hpp"

#include <string>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/opening.hpp"
#include "hub/values.hpp"

namespace hub::partners {

// The column types are matched by position, so this list, the names bound below, the SELECT in
// kRowSql and the field order of PartnerRow must change together. The limit amount, currency and
// exponent are read as optional because they are null for terms without a limit.
SqlResult<PartnerRow> row_mapper(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::Text, col::Text, col::Text, col::Text, col::Text,
                            col::Text, col::Text, col::OptInteger, col::OptText, col::OptInteger, col::Flag>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [id, kind, name, phone, address, nif, nis, rc, ai, terms, limit_minor, currency, exponent, active] = *cells;
  return PartnerRow{std::move(id),   std::move(kind),     std::move(name),  std::move(phone), std::move(address),
                    std::move(nif),  std::move(nis),      std::move(rc),    std::move(ai),    std::move(terms),
                    limit_minor,     std::move(currency), exponent,         active};
}

}  // namespace hub::partners

// partners::query_row hides the generic hub::query_row here: the reads name it in full.
namespace hub::partners {

HubResult<std::optional<RowOf<col::Text>>> query_kind(Connection& conn, std::string_view partner) {
  return absent(hub::query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<std::optional<PartnerRow>> query_row(Connection& conn, std::string_view partner) {
  std::string sql(kRowSql);
  sql += " WHERE id = ?1";
  return absent(query_row_with(conn, sql, {partner}, row_mapper));
}

HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view partner) {
  return required(hub::query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM partners WHERE id = ?1)", {partner}));
}

}  // namespace hub::partners

namespace hub::partners {

namespace {

// The cleaned text, or none when it is longer than `max` characters or holds
// a hidden character.
std::optional<std::string> cleaned(std::string_view text, std::size_t max) {
  // Length is measured after cleaning and in Unicode scalars, not bytes: 40 letters of two bytes
  // each take 80 bytes and still fit a maximum of 40.
  std::string out = clean_text(text);
  if (kernel::unicode::count_scalars(out) > max || has_hidden_chars(out)) return std::nullopt;
  return out;
}

constexpr std::size_t kNameMax = 120;
constexpr std::size_t kPhoneMax = 40;
constexpr std::size_t kAddressMax = 200;
constexpr std::size_t kIdentifierMax = 40;

}  // namespace

std::string_view kind_text(PartnerKind kind) { return kind == PartnerKind::customer ? "customer" : "supplier"; }

std::string_view terms_text(const CreditTerms& terms) {
  // The cases follow the order of the alternatives in CreditTerms. Reordering the variant would
  // change the text written to the table without any compile error.
  switch (terms.index()) {
    case 0: return "cash_only";
    case 1: return "limit";
    default: return "unlimited";
  }
}

HubResult<PartnerRecord> from_row(const PartnerRow& row) {
  const auto corrupt = tl::unexpected(HubError(HubErrorKind::Corrupt));
  PartnerKind kind;
  if (row.kind == "customer") {
    kind = PartnerKind::customer;
  } else if (row.kind == "supplier") {
    kind = PartnerKind::supplier;
  } else {
    return corrupt;
  }
  // Cash-only is the starting value, so the last branch below only has to refuse unknown texts.
  // Limit columns are looked at for "limit" terms alone.
  CreditTerms terms = CashOnly{};
  if (row.terms == "unlimited") {
    terms = Unlimited{};
  } else if (row.terms == "limit") {
    // The range is tested before the cast to eight bits; otherwise a stored exponent of 258 would
    // wrap to 2 and pass as an ordinary currency.
    if (!row.limit_minor || !row.currency || !row.exponent || *row.exponent < 0 || *row.exponent > 255) {
      return corrupt;
    }
    auto currency = kernel::money::Currency::make(*row.currency, static_cast<std::uint8_t>(*row.exponent));
    if (!currency) return corrupt;
    terms = Limit{kernel::money::Money{*row.limit_minor, *currency}};
  } else if (row.terms != "cash_only") {
    return corrupt;
  }
  // The order here is that of PartnerRecord, which begins with the terms, and not that of the row.
  return PartnerRecord{std::move(terms), row.id,  row.name, row.phone, row.address, row.nif,
                       row.nis,          row.rc,  row.ai,   kind,      row.active};
}

HubResult<std::optional<PartnerRecord>> by_id(Store& store, std::string_view id) {
  auto row = query_row(store.connection(), id);
  if (!row) return tl::unexpected(std::move(row.error()));
  // An unknown id is a success holding none, whereas a row that exists but cannot be read is an
  // error, so callers must test both layers.
  if (!*row) return std::optional<PartnerRecord>();
  auto record = from_row(**row);
  if (!record) return tl::unexpected(std::move(record.error()));
  return std::optional<PartnerRecord>(std::move(*record));
}

HubResult<std::vector<PartnerRecord>> list(Store& store, PartnerKind kind) {
  std::string sql(kRowSql);
  sql += " WHERE kind = ?1 ORDER BY name COLLATE NOCASE, id";
  return read_list(store.connection(), sql, {kind_text(kind)}, [](const Statement& s) -> HubResult<PartnerRecord> {
    auto row = row_mapper(s);
    // row_mapper reports an SQL error while the list wants a hub error, hence the mapping;
    // from_row already answers with the right type.
    if (!row) return tl::unexpected(map_sql_error(row.error()));
    return from_row(*row);
  });
}

namespace {

// The record's checks in their order (id, name, terms, identifiers), and the
// record as stored: its texts cleaned.
HubResult<PartnerRecord> checked(const PartnerRecord& record) {
  if (!PartnerId::parse(record.id)) return tl::unexpected(HubError::partner(PartnerError::Id));

  PartnerRecord out = record;
  // Emptiness and length are judged on the cleaned name, since that is what gets stored. The name
  // is the one text that may not be empty.
  out.name = clean_text(record.name);
  if (out.name.empty() || kernel::unicode::count_scalars(out.name) > kNameMax || has_hidden_chars(out.name)) {
    return tl::unexpected(HubError::partner(PartnerError::Name));
  }

  const auto* limit = std::get_if<Limit>(&record.terms);
  // Suppliers can have no credit terms but cash-only, so both a limit and unlimited are refused
  // for them.
  if (record.kind == PartnerKind::supplier && !std::holds_alternative<CashOnly>(record.terms)) {
    return tl::unexpected(HubError::partner(PartnerError::Terms));
  }
  // A limit of zero is accepted; a negative one, or one above the kernel's ceiling, is not.
  if (limit && (limit->amount.minor < 0 || !kernel::within_ceiling(limit->amount))) {
    return tl::unexpected(HubError::partner(PartnerError::Terms));
  }

  // Pairs a pointer to each remaining text field with its maximum, so one loop checks and cleans
  // them all. A phone or address that fails is reported as Identifier too, like the four numbers.
  const std::pair<std::string PartnerRecord::*, std::size_t> fields[] = {
      {&PartnerRecord::phone, kPhoneMax}, {&PartnerRecord::address, kAddressMax}, {&PartnerRecord::nif, kIdentifierMax},
      {&PartnerRecord::nis, kIdentifierMax}, {&PartnerRecord::rc, kIdentifierMax}, {&PartnerRecord::ai, kIdentifierMax}};
  for (const auto& [field, max] : fields) {
    auto text = cleaned(record.*field, max);
    if (!text) return tl::unexpected(HubError::partner(PartnerError::Identifier));
    out.*field = std::move(*text);
  }
  return out;
}

// Writes a checked record: the kind check, then the upsert.
HubResult<void> write_checked(Store& store, const PartnerRecord& record, std::int64_t now_ms) {
  Connection& conn = store.connection();
  // The upsert below leaves the kind out of its update list. Without this check, a supplier record
  // carrying a saved customer's id would overwrite the other fields while the row stayed a
  // customer. The read and the write belong in one transaction so that the kind cannot change
  // between them.
  auto stored_kind = query_kind(conn, record.id);
  if (!stored_kind) return tl::unexpected(std::move(stored_kind.error()));
  if (*stored_kind && **stored_kind != kind_text(record.kind)) {
    return tl::unexpected(HubError::partner(PartnerError::Kind));
  }

  // These stay null unless the terms are a limit, so a partner going from a limit to unlimited has
  // the old amount, currency and exponent cleared by the update.
  std::optional<std::int64_t> limit_minor;
  std::optional<std::string> currency;
  std::optional<std::int64_t> exponent;
  if (const auto* limit = std::get_if<Limit>(&record.terms)) {
    limit_minor = limit->amount.minor;
    currency = std::string(limit->amount.currency.code());
    exponent = limit->amount.currency.exponent();
  }
  // On a conflict, kind and created_ms keep their stored values because the update list does not
  // name them.
  return run_cached(conn,
                    "INSERT INTO partners (id, kind, name, phone, address, nif, nis, rc, ai, terms, limit_minor, currency,"
                    " exponent, active, created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"
                    " ON CONFLICT (id) DO UPDATE SET name = excluded.name, phone = excluded.phone,"
                    " address = excluded.address, nif = excluded.nif, nis = excluded.nis, rc = excluded.rc, ai = excluded.ai,"
                    " terms = excluded.terms, limit_minor = excluded.limit_minor, currency = excluded.currency,"
                    " exponent = excluded.exponent, active = excluded.active",
                    {record.id, kind_text(record.kind), record.name, record.phone, record.address, record.nif,
                     record.nis, record.rc, record.ai, terms_text(record.terms), limit_minor, currency, exponent,
                     record.active ? 1 : 0, now_ms});
}

}  // namespace

HubResult<void> write_partner(Store& store, const PartnerRecord& record, std::int64_t now_ms) {
  // The checks that need no table run first; the kind, which has to be read from the books, is
  // compared last.
  auto record_checked = checked(record);
  if (!record_checked) return tl::unexpected(std::move(record_checked.error()));
  return write_checked(store, *record_checked, now_ms);
}

// Saves the whole record, not just its terms. A failed write returns before the commit, so nothing
// of it is kept.
HubResult<void> set_terms(Store& store, const PartnerRecord& record, std::int64_t now_ms) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  if (auto written = write_partner(store, record, now_ms); !written) return written;
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

namespace {

// The row's record over a stored partner: what the row does not give, and
// the active flag, stay as stored.
PartnerRecord with_stored(const PartnerImportRow& row, const PartnerRecord& stored) {
  // Starts from the row, so the name and kind are the row's even for a saved partner. A differing
  // kind is kept on purpose of the later comparison, which then sends the record to write_checked,
  // where it is refused.
  PartnerRecord record = row.record;
  const GivenFields& given = row.given;
  if (!given.phone) record.phone = stored.phone;
  if (!given.address) record.address = stored.address;
  if (!given.nif) record.nif = stored.nif;
  if (!given.nis) record.nis = stored.nis;
  if (!given.rc) record.rc = stored.rc;
  if (!given.ai) record.ai = stored.ai;
  // Terms are kept as one value, so a stored limit comes back with its amount and currency.
  if (!given.terms) record.terms = stored.terms;
  record.active = stored.active;
  return record;
}

PartnerRecord new_partner(const PartnerImportRow& row) {
  PartnerRecord record = row.record;
  const GivenFields& given = row.given;
  // A field marked as not given may still hold text in the row's record; clearing it keeps that
  // text out of the books.
  if (!given.phone) record.phone.clear();
  if (!given.address) record.address.clear();
  if (!given.nif) record.nif.clear();
  if (!given.nis) record.nis.clear();
  if (!given.rc) record.rc.clear();
  if (!given.ai) record.ai.clear();
  if (!given.terms) record.terms = CashOnly{};
  record.active = true;
  return record;
}

}  // namespace

tl::expected<PartnerImportResult, PartnerImportFailure> import(Store& store, const std::vector<PartnerImportRow>& rows,
                                                               kernel::day::Day day, std::string_view by_user,
                                                               std::int64_t now_ms) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(PartnerImportFailure{0, std::move(tx.error())});
  PartnerImportResult result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PartnerImportRow& row = rows[i];
    const auto fail = [i](HubError e) { return tl::unexpected(PartnerImportFailure{i, std::move(e)}); };
    // Looked up inside the transaction, so a row sees what earlier rows wrote. Two identical rows
    // for a new id, without opening balances, count as one created and one unchanged.
    auto stored = by_id(store, row.record.id);
    if (!stored) return fail(std::move(stored.error()));
    const bool existed = stored->has_value();
    // The merged record is checked, including fields taken over from the books, so a stored value
    // that breaks today's rules fails the row even if the row does not give it. It also means the
    // comparison below is made on cleaned texts.
    auto record = checked(existed ? with_stored(row, **stored) : new_partner(row));
    if (!record) return fail(std::move(record.error()));
    // A row that brings nothing new writes nothing.
    bool changed = !existed || *record != **stored;
    if (changed) {
      if (auto written = write_checked(store, *record, now_ms); !written) return fail(std::move(written.error()));
    }
    // Comes after the partner is written, so that a new partner is already there, and runs even
    // when the record itself was unchanged.
    if (row.opening) {
      // The partner's id was checked above.
      const opening::OpeningBalanceInput input{std::string(by_user), *PartnerId::parse(row.record.id), *row.opening,
                                               now_ms, day};
      // The row's kind can be used here because a saved partner of the other kind would have
      // failed in write_checked already.
      auto set = row.record.kind == PartnerKind::customer ? opening::set_customer_opening(store, input)
                                                          : opening::set_supplier_opening(store, input);
      if (!set) return fail(std::move(set.error()));
      // A balance that was really set turns an otherwise unchanged row into an updated one.
      changed = changed || *set;
    }
    // The conditional picks the counter itself, and the increment applies to it. Creation is
    // tested first because a new partner also has `changed` true and must not count as updated.
    ++(!existed ? result.created : changed ? result.updated : result.unchanged);
  }
  if (auto done = commit(std::move(*tx)); !done) {
    return tl::unexpected(PartnerImportFailure{0, map_sql_error(done.error())});
  }
  return result;
}

}  // namespace hub::partners
