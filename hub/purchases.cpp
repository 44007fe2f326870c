/*
 * Turns a supplier invoice into entries in the books, with record_purchase as the main path and
 * the other functions feeding it. check_purchase settles what can be refused without the database,
 * then purchase_text fixes the request as one string whose hash tells a retry from different
 * content under the same command. Inside the transaction the lookups that can refuse the posting
 * come before the first write, and the writes run from the document to the command receipt, ending
 * in one commit. codes_to_learn is the shared filter: digest, stored codes and outbox payload all
 * take their codes from it, so the three agree.
 */
#include "hub/purchases.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "domain/inventory/unit_cost.hpp"
#include "domain/kernel/ceiling.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/normalise.hpp"
#include "hub/outbox.hpp"
#include "hub/payables.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"

namespace hub {
namespace {

bool same_currency(const kernel::money::Currency& a, const kernel::money::Currency& b) { return a == b; }

// Uses the supplier number as given, while the document's supplier_number column gets the normal
// form. The supplier id in front keeps equal invoice numbers of two suppliers apart.
std::string document_number(const PurchaseRecord& purchase) {
  return id_text(purchase.supplier) + ":" + purchase.supplier_number;
}

// The learned codes are written as passed, without a second filter, so `kept` must be the list
// codes_to_learn gave.
nlohmann::json purchase_payload(const PurchaseRecord& purchase, const std::vector<LearnedCode>& kept,
                                bool correction) {
  std::vector<PurchaseLineEntry> lines;
  lines.reserve(purchase.lines.size());
  for (const auto& line : purchase.lines) {
    // The level size travels with the price: the price is for one unit of the level, so qty_milli
    // cannot be valued without per_milli.
    lines.push_back({line.product, line.unit_price, kernel::Qty{line.qty_milli}, kernel::Qty{line.per_milli}});
  }
  std::vector<LearnedCodeEntry> learned;
  learned.reserve(kept.size());
  for (const auto& code : kept) learned.push_back({code.code, code.product, code.level});

  nlohmann::json payload = nlohmann::json::object();
  // The key is present for a correction and absent otherwise, never false.
  if (correction) payload["correction"] = true;
  payload["date"] = day_text(purchase.day);
  payload["document"] = id_text(purchase.document);
  payload["kind"] = "purchase";
  payload["learned"] = learned_code_json(learned);
  payload["lines"] = purchase_line_json(lines);
  payload["site"] = purchase.site;
  payload["supplier"] = id_text(purchase.supplier);
  payload["supplier_number"] = purchase.supplier_number;
  payload["total"] = money_json(purchase.total);
  payload["warehouse"] = id_text(purchase.warehouse);
  return payload;
}

HubError sql(const SqlFailure& failure) { return map_sql_error(failure); }

// Holds the product of any two 64-bit values; __extension__ keeps pedantic builds quiet about the
// non-standard type.
__extension__ typedef __int128 i128;

// The line's value (its units of the level times their price) within the
// amount ceiling.
bool line_value_within_ceiling(const PurchaseLine& line) {
  // Keeps the division below from dividing by zero. check_purchase has refused such lines before
  // it calls this.
  if (line.per_milli < 1) return false;
  // Multiplied before dividing, so that part units keep their share of the price: 18000 received
  // at level size 12000 and price 500 gives 18000 x 500 / 12000 = 750, where dividing first would
  // give 500. The quotient is truncated, so a fraction of a minor unit does not count against the
  // ceiling.
  const i128 value = static_cast<i128>(line.qty_milli) * line.unit_price.minor / line.per_milli;
  return value >= -kernel::kAmountCeilingMinor && value <= kernel::kAmountCeilingMinor;
}

}  // namespace

// Two passes over the lines fix which error wins: a bad quantity on the last line is reported
// before a bad total or a bad price on the first.
HubResult<void> check_purchase(const PurchaseRecord& purchase) {
  if (purchase.lines.empty()) return tl::unexpected(HubError(HubErrorKind::Empty));
  for (const auto& line : purchase.lines) {
    if (line.qty_milli < 1 || line.per_milli < 1 || !kernel::within_ceiling(kernel::Qty{line.qty_milli}) ||
        !kernel::within_ceiling(kernel::Qty{line.per_milli})) {
      return tl::unexpected(HubError(HubErrorKind::Quantity));
    }
  }
  if (purchase.total.minor <= 0 || !kernel::within_ceiling(purchase.total)) {
    return tl::unexpected(HubError(HubErrorKind::Total));
  }
  for (const auto& line : purchase.lines) {
    // A price of zero passes, unlike a total of zero.
    if (line.unit_price.minor < 0 || !kernel::within_ceiling(line.unit_price) ||
        !same_currency(line.unit_price.currency, purchase.total.currency)) {
      return tl::unexpected(HubError(HubErrorKind::Total));
    }
    // Quantity and price can each be within the ceiling while their product is not.
    if (!line_value_within_ceiling(line)) return tl::unexpected(HubError(HubErrorKind::Quantity));
  }
  // The normal form is the key of the duplicate search; an empty one could not tell one invoice
  // from another.
  if (normalise_supplier_number(purchase.supplier_number).empty()) {
    return tl::unexpected(HubError(HubErrorKind::SupplierNumber));
  }
  return {};
}

// Codes that fail a test are dropped without failing the purchase. Duplicates stay in: when two
// entries share a normalised code, the later one wins in record_purchase's upsert.
std::vector<LearnedCode> codes_to_learn(const PurchaseRecord& purchase) {
  std::vector<LearnedCode> kept;
  for (const auto& code : purchase.learn) {
    if (code.supplier != purchase.supplier) continue;
    if (normalise_supplier_code(code.code).empty()) continue;
    const bool on_a_line = std::any_of(purchase.lines.begin(), purchase.lines.end(),
                                       [&](const PurchaseLine& line) { return line.product == code.product; });
    if (on_a_line) kept.push_back(code);
  }
  return kept;
}

// The text must stay stable, because its hash is stored with the command receipt: a changed field,
// order or separator would make a retry of a posted command look like different content. The order
// of the lines counts too.
std::string purchase_text(const PurchaseRecord& purchase) {
  std::string text = "purchase|";
  text += id_text(purchase.command);
  text += '|';
  text += id_text(purchase.document);
  text += '|';
  text += id_text(purchase.supplier);
  text += '|';
  // The byte count goes first because the number may itself contain a separator: A|7 is written as
  // 3:A|7, so its bar cannot pass for the end of the field.
  text += std::to_string(purchase.supplier_number.size());
  text += ':';
  text += purchase.supplier_number;
  text += '|';
  text += purchase.site;
  text += '|';
  text += std::to_string(purchase.day);
  text += '|';
  text += id_text(purchase.warehouse);
  text += '|';
  text += std::to_string(purchase.total.minor);
  text += '|';
  text += purchase.total.currency.code();
  for (const auto& line : purchase.lines) {
    text += '|';
    text += id_text(line.id);
    text += ':';
    text += id_text(line.product);
    text += ':';
    text += std::to_string(line.qty_milli);
    text += ':';
    text += std::to_string(line.unit_price.minor);
    // The default level size is left out: at price 500 a line ends in 500 for 1000 and in
    // 500/12000 for 12000.
    if (line.per_milli != 1000) {
      text += '/';
      text += std::to_string(line.per_milli);
    }
  }
  for (const auto& code : codes_to_learn(purchase)) {
    // The code goes in as typed, not normalised, so a retry that spells it differently gets
    // another digest.
    text += "|learn:";
    text += std::to_string(code.code.size());
    text += ':';
    text += code.code;
    text += ':';
    text += id_text(code.product);
    text += ':';
    text += std::to_string(code.level.size());
    text += ':';
    text += code.level;
  }
  return text;
}

std::int64_t purchase_digest(const PurchaseRecord& purchase) { return fnv1a64(purchase_text(purchase)); }

HubResult<std::optional<std::string>> purchase_exists(Store& store, std::string_view supplier,
                                                      std::string_view normalised_number) {
  return query_purchase_by_number(store.connection(), supplier, normalised_number);
}

HubResult<PostingReceipt> record_purchase(Store& store, const PurchaseRecord& purchase) {
  if (auto checked = check_purchase(purchase); !checked) return tl::unexpected(checked.error());
  const std::int64_t digest = purchase_digest(purchase);
  const std::string command = id_text(purchase.command);
  const std::string document = id_text(purchase.document);
  const std::string supplier = id_text(purchase.supplier);
  const std::string normalised = normalise_supplier_number(purchase.supplier_number);
  const std::string number = document_number(purchase);
  const auto& currency = purchase.total.currency;
  Connection& conn = store.connection();

  // Taken before the lookups, so that no other writer can post the same command or invoice number
  // between them and the inserts.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  // Must come before the duplicate search: a retried command would find its own document there and
  // be answered DuplicateInvoice instead of its receipt.
  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(seen.error());
  if (*seen) return PostingReceipt{**seen, true};

  auto existing = purchase_exists(store, supplier, normalised);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return tl::unexpected(HubError(HubErrorKind::DuplicateInvoice));

  auto held = payables::account_currency(conn, supplier);
  if (!held) return tl::unexpected(held.error());
  if (auto one = check_one_currency(*held, currency.code()); !one) return tl::unexpected(one.error());

  // An error stops the posting; the value says whether it is a correction and goes into both the
  // document row and the outbox payload.
  auto correction = periods::ensure_open(conn, purchase.day);
  if (!correction) return tl::unexpected(correction.error());

  {
    auto insert = conn.prepare(
        "INSERT INTO documents (id, kind, number, total_minor, currency, day, supplier, supplier_number, correction)"
        " VALUES (?1, 'purchase', ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert) return tl::unexpected(sql(insert.error()));
    // The order follows ?1 to ?8. The supplier number is bound in its normal form, the one
    // purchase_exists is asked for, so a later posting of the same invoice is found.
    const Param params[] = {document, number, purchase.total.minor, currency.code(), purchase.day,
                            supplier, normalised, *correction ? 1 : 0};
    if (auto bound = bind_params(*insert, params); !bound) return tl::unexpected(sql(bound.error()));
    if (auto ran = insert->run(); !ran) return tl::unexpected(sql(ran.error()));
  }

  for (std::size_t i = 0; i < purchase.lines.size(); ++i) {
    // The index becomes the movement's 32-bit line position; stopping here keeps the cast below
    // from wrapping round to a position already used.
    if (i > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
    const auto& line = purchase.lines[i];
    const MovementRecord movement{line.id,        line.product,     purchase.warehouse, MovementKind::receipt,
                                  line.qty_milli, purchase.document, static_cast<std::uint32_t>(i), std::nullopt};
    if (auto inserted = insert_movement(store, movement); !inserted) return tl::unexpected(inserted.error());
    // The price is for one unit of the level but stock is counted in base units, so the level size
    // goes along: 1200 for a level of 12000 comes to 100 per base unit.
    auto cost = inventory::unit_cost(line.unit_price, line.per_milli);
    if (!cost) {
      return tl::unexpected(HubError(cost.error() == inventory::UnitCostError::overflow ? HubErrorKind::Overflow
                                                                                        : HubErrorKind::Total));
    }
    if (auto valued = update_valuation_cost(store, movement, currency, *cost); !valued) {
      return tl::unexpected(valued.error());
    }
  }

  const std::vector<LearnedCode> kept = codes_to_learn(purchase);
  for (const auto& code : kept) {
    // A code already stored for the supplier is pointed at the new product and level, so the
    // latest purchase decides.
    auto upsert = conn.prepare(
        "INSERT INTO supplier_codes (supplier, code, product, level) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (supplier, code) DO UPDATE SET product = excluded.product, level = excluded.level");
    if (!upsert) return tl::unexpected(sql(upsert.error()));
    // Param keeps a view of its text, so these strings need names that live until the run; a
    // temporary in the array would be gone by then.
    const std::string normalised_code = normalise_supplier_code(code.code);
    const std::string product = id_text(code.product);
    const Param params[] = {supplier, normalised_code, product, code.level};
    if (auto bound = bind_params(*upsert, params); !bound) return tl::unexpected(sql(bound.error()));
    if (auto ran = upsert->run(); !ran) return tl::unexpected(sql(ran.error()));
  }

  if (auto fact = journal::record_fact(store, "document", document); !fact) return tl::unexpected(fact.error());

  const std::string payload = json_text(purchase_payload(purchase, kept, *correction));
  if (auto queued = enqueue_outbox(store, "command:" + command, "purchases:" + purchase.site, digest, payload);
      !queued) {
    return tl::unexpected(queued.error());
  }
  // Part of the same transaction as the postings, so a receipt is committed together with them or
  // not at all.
  if (auto saved = save_command_receipt(store, command, digest, number); !saved) return tl::unexpected(saved.error());

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{number, false};
}

}  // namespace hub
