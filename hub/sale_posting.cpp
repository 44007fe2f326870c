#include "hub/sale_posting.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/kernel/card.hpp"
#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/fnv.hpp"
#include "hub/cash.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/promotions.hpp"
#include "hub/query.hpp"
#include "hub/returnables.hpp"
#include "hub/rows_json.hpp"
#include "hub/sale_catalogue.hpp"
#include "hub/series.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"
#include "hub/vans.hpp"

namespace hub {
namespace {

HubError sql(const SqlFailure& failure) { return map_sql_error(failure); }
HubError overflow() { return HubError(HubErrorKind::Overflow); }

constexpr std::size_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();

// An id's text held on the stack, for the many ids a sale writes out.
class IdText {
 public:
  explicit IdText(const std::array<std::uint8_t, 16>& bytes) : view_(write_id_text(bytes, text_)) {}
  IdText(const IdText&) = delete;
  IdText& operator=(const IdText&) = delete;
  operator std::string_view() const { return view_; }  // NOLINT: implicit by design

 private:
  char text_[kIdTextSize];
  std::string_view view_;
};

// Where sale_text's bytes go: a text, or straight into the digest so that
// hashing a sale allocates nothing.
struct TextSink {
  std::string& text;
  void add(std::string_view part) { text += part; }
};
struct Fnv1aSink {
  kernel::Fnv1a64 h;
  void add(std::string_view part) { h.add(part); }
};

template <class Sink>
void add_integer(Sink& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <class Sink>
void add_id(Sink& out, const std::array<std::uint8_t, 16>& bytes) {
  out.add(IdText(bytes));
}

// A free text with its UTF-8 byte length first, so a ":" inside it cannot
// shift the fields after it.
template <class Sink>
void add_sized(Sink& out, std::string_view value) {
  add_integer(out, static_cast<std::int64_t>(value.size()));
  out.add(":");
  out.add(value);
}

template <class Sink>
void add_paper(Sink& out, const std::string& number, const std::string& bank, kernel::day::Day due) {
  add_sized(out, number);
  out.add(":");
  add_sized(out, bank);
  out.add(":");
  add_integer(out, due.number);
}

template <class Sink>
void add_method(Sink& out, const SalePaymentMethod& method) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, payment::Cash>) {
          out.add("cash");
        } else if constexpr (std::is_same_v<M, payment::OnAccount>) {
          out.add("on_account");
        } else if constexpr (std::is_same_v<M, payment::Transfer>) {
          out.add("transfer:");
          add_sized(out, m.reference);
        } else if constexpr (std::is_same_v<M, payment::Card>) {
          out.add("card:");
          out.add(kernel::card::to_id(m.network));
          out.add(":");
          add_sized(out, m.reference);
        } else if constexpr (std::is_same_v<M, payment::Cheque>) {
          out.add("cheque:");
          add_paper(out, m.number, m.bank, m.due);
        } else {
          static_assert(std::is_same_v<M, Traite>);
          out.add("traite:");
          add_paper(out, m.number, m.bank, m.due);
        }
      },
      method);
}

// The columns of one payment row besides document, line, amount and session.
struct PaymentColumns {
  const char* method = "cash";
  std::optional<std::string> reference;
  std::optional<std::string> bank;
  std::optional<std::int64_t> due_day;
  bool traite = false;
};

PaymentColumns payment_columns(const SalePaymentMethod& method) {
  return std::visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        PaymentColumns c;
        if constexpr (std::is_same_v<M, payment::Cash>) {
          c.method = "cash";
        } else if constexpr (std::is_same_v<M, payment::OnAccount>) {
          c.method = "on_account";
        } else if constexpr (std::is_same_v<M, payment::Transfer>) {
          c.method = "transfer";
          c.reference = m.reference;
        } else if constexpr (std::is_same_v<M, payment::Card>) {
          c.method = "card";
          c.reference = m.reference;
          c.bank = std::string(kernel::card::to_id(m.network));
        } else {
          static_assert(std::is_same_v<M, payment::Cheque> || std::is_same_v<M, Traite>);
          c.method = "cheque";  // a traite is a cheque with the flag set
          c.reference = m.number;
          c.bank = m.bank;
          c.due_day = m.due.number;
          c.traite = std::is_same_v<M, Traite>;
        }
        return c;
      },
      method);
}

// The payment as the outbox entry shows it: a traite is a cheque marked so.
SalePaymentEntry payment_entry(const SalePayment& p) {
  return std::visit(
      [&](const auto& m) -> SalePaymentEntry {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Traite>) {
          return {p.amount, payment::Cheque{m.number, m.bank, m.due}, true};
        } else {
          return {p.amount, m, false};
        }
      },
      p.method);
}

nlohmann::json sale_payload(const SaleRecord& sale, const std::string& number, bool correction) {
  std::vector<SaleLineEntry> lines;
  lines.reserve(sale.lines.size());
  for (const auto& line : sale.lines) lines.push_back({line.movement, line.product, kernel::Qty{line.qty_milli}});
  std::vector<SalePaymentEntry> payments;
  payments.reserve(sale.payments.size());
  for (const auto& p : sale.payments) payments.push_back(payment_entry(p));

  nlohmann::json payload = nlohmann::json::object();
  if (correction) payload["correction"] = true;
  payload["customer"] = sale.customer ? nlohmann::json(id_text(*sale.customer)) : nlohmann::json(nullptr);
  payload["date"] = day_text(sale.day.number);
  payload["document"] = id_text(sale.document);
  payload["kind"] = "sale";
  payload["lines"] = sale_line_json(lines);
  payload["number"] = number;
  payload["payments"] = payment_json(payments);
  payload["site"] = sale.site;
  payload["total"] = money_json(sale.total);
  payload["warehouse"] = id_text(sale.warehouse);
  return payload;
}

// json_text(sale_payload(...)) written straight, when every text in it is
// printable ASCII without '"' or '\\', which json_text writes as it is; none
// otherwise, and the caller goes through the JSON value.
class PlainPayload {
 public:
  std::string text;
  bool plain = true;

  PlainPayload& key(std::string_view k) {
    text += '"';
    text += k;
    text += "\":";
    return *this;
  }
  PlainPayload& string(std::string_view v) {
    for (const char c : v) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    text += '"';
    text += v;
    text += '"';
    return *this;
  }
  PlainPayload& raw(std::string_view v) {
    text += v;
    return *this;
  }
  PlainPayload& money(const kernel::money::Money& m) {
    raw("{").key("amount").string(m.to_decimal_string()).raw(",").key("currency").string(m.currency.code());
    return raw("}");
  }
};

std::optional<std::string> plain_sale_payload(const SaleRecord& sale, const std::string& number, bool correction) {
  PlainPayload w;
  w.text.reserve(512 + 160 * sale.lines.size() + 96 * sale.payments.size());
  w.raw("{");
  if (correction) w.key("correction").raw("true,");
  w.key("customer");
  if (sale.customer) {
    w.string(IdText(*sale.customer));
  } else {
    w.raw("null");
  }
  w.raw(",").key("date").string(day_text(sale.day.number));
  w.raw(",").key("document").string(IdText(sale.document));
  w.raw(",").key("kind").string("sale");
  w.raw(",").key("lines").raw("[");
  for (std::size_t i = 0; i < sale.lines.size(); ++i) {
    const auto& line = sale.lines[i];
    if (i > 0) w.raw(",");
    w.raw("{").key("movement").string(IdText(line.movement));
    w.raw(",").key("product").string(IdText(line.product));
    w.raw(",").key("qty").string(qty_text(kernel::Qty{line.qty_milli})).raw("}");
  }
  w.raw("],").key("number").string(number);
  w.raw(",").key("payments").raw("[");
  for (std::size_t i = 0; i < sale.payments.size(); ++i) {
    const SalePaymentEntry entry = payment_entry(sale.payments[i]);
    if (i > 0) w.raw(",");
    w.raw("{").key("amount").money(entry.amount);
    // The method's members, keys in order as json_text sorts them.
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, payment::Cash>) {
            w.raw(",").key("method").string("cash");
          } else if constexpr (std::is_same_v<M, payment::Cheque>) {
            w.raw(",").key("bank").string(m.bank).raw(",").key("due").string(day_text(m.due.number));
            w.raw(",").key("method").string("cheque").raw(",").key("number").string(m.number);
            if (entry.traite) w.raw(",").key("traite").raw("true");
          } else if constexpr (std::is_same_v<M, payment::Transfer>) {
            w.raw(",").key("method").string("transfer").raw(",").key("reference").string(m.reference);
          } else if constexpr (std::is_same_v<M, payment::Card>) {
            w.raw(",").key("method").string("card").raw(",").key("network").string(kernel::card::to_id(m.network));
            w.raw(",").key("reference").string(m.reference);
          } else {
            static_assert(std::is_same_v<M, payment::OnAccount>);
            w.raw(",").key("method").string("on_account");
          }
        },
        entry.method);
    w.raw("}");
  }
  w.raw("],").key("site").string(sale.site);
  w.raw(",").key("total").money(sale.total);
  w.raw(",").key("warehouse").string(IdText(sale.warehouse)).raw("}");
  if (!w.plain) return std::nullopt;
  return std::move(w.text);
}

// The sale's "document" fact as journal::fact_payload reads it back once the
// posting's rows are in, built from what the posting wrote: the same
// sections, columns, values and row order, so the journal need not read the
// document again.
class DocumentFact {
 public:
  std::string text = "[\"document\"";

  DocumentFact& row(std::string_view label) {
    text += ",[";
    journal::append_json_string(text, label);
    return *this;
  }
  DocumentFact& integer(std::int64_t v) {
    text += ',';
    text += std::to_string(v);
    return *this;
  }
  DocumentFact& string(std::string_view v) {
    text += ',';
    journal::append_json_string(text, v);
    return *this;
  }
  DocumentFact& maybe(const std::optional<std::string>& v) { return v ? string(*v) : null(); }
  DocumentFact& maybe(const std::optional<std::int64_t>& v) { return v ? integer(*v) : null(); }
  DocumentFact& null() {
    text += ",null";
    return *this;
  }
  void end_row() { text += ']'; }
};

std::string document_fact(const SaleRecord& sale, const std::string& number, bool correction,
                          const std::optional<std::string>& session) {
  const std::string currency(sale.total.currency.code());
  DocumentFact f;
  f.text.reserve(256 + 160 * sale.lines.size());
  // kind, number, total, currency, day, customer, then original, reason,
  // supplier and supplier number, which a sale leaves empty, and correction.
  f.row("doc").string("sale").string(number).integer(sale.total.minor).string(currency);
  f.integer(std::int64_t{sale.day.number});
  f.maybe(sale.customer ? std::optional<std::string>(id_text(*sale.customer)) : std::nullopt);
  f.null().null().null().null().integer(correction ? 1 : 0).end_row();
  for (std::size_t i = 0; i < sale.payments.size(); ++i) {
    const auto& p = sale.payments[i];
    const PaymentColumns c = payment_columns(p.method);
    f.row("pay").integer(static_cast<std::int64_t>(i)).string(c.method).integer(p.amount.minor).string(currency);
    f.maybe(c.reference).maybe(c.bank).maybe(c.due_day).maybe(session).end_row();
  }
  if (sale.pricing) {
    const auto& priced = sale.pricing->priced;
    for (std::size_t n = 0; n < priced.size(); ++n) {
      const auto& line = priced[n];
      f.row("price").integer(static_cast<std::int64_t>(n)).string(IdText(line.product.bytes())).string(line.level);
      f.integer(line.count.milli).integer(line.unit.minor).integer(line.net.minor).string(line.vat).end_row();
    }
    // Read back by code: the table's key keeps the codes distinct.
    std::vector<const pricing::RateTotal*> taxes;
    taxes.reserve(sale.pricing->taxes.size());
    for (const auto& tax : sale.pricing->taxes) taxes.push_back(&tax);
    std::sort(taxes.begin(), taxes.end(), [](const auto* a, const auto* b) { return a->code < b->code; });
    for (const auto* tax : taxes) {
      f.row("tax").string(tax->code).integer(static_cast<std::int64_t>(tax->bps)).integer(tax->base.minor);
      f.integer(tax->tax.minor).end_row();
    }
    const auto& free = sale.pricing->free;
    for (std::size_t n = 0; n < free.size(); ++n) {
      const auto& line = free[n];
      f.row("free").integer(static_cast<std::int64_t>(n)).string(IdText(line.product.bytes())).string(line.level);
      f.integer(line.count.milli).end_row();
    }
  }
  const IdText warehouse(sale.warehouse);
  const std::string_view kind = inventory::to_word(MovementKind::sale);
  for (std::size_t i = 0; i < sale.lines.size(); ++i) {
    const auto& line = sale.lines[i];
    f.row("move").string(IdText(line.movement)).string(IdText(line.product)).string(warehouse).string(kind);
    f.integer(-line.qty_milli).integer(static_cast<std::int64_t>(i)).null().end_row();
  }
  f.text += ']';
  return std::move(f.text);
}

// Prepares (from the cache), binds and runs one write.
HubResult<void> run(Store& store, std::string_view statement, Params params) {
  auto stmt = store.connection().prepare_kept(statement);
  if (!stmt) return tl::unexpected(sql(stmt.error()));
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(sql(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(sql(ran.error()));
  return {};
}

HubResult<void> insert_payments(Store& store, const SaleRecord& sale, const std::string& document,
                                const std::optional<std::string>& session) {
  const std::string currency(sale.total.currency.code());
  for (std::size_t i = 0; i < sale.payments.size(); ++i) {
    if (i > kMaxPosition) return tl::unexpected(overflow());
    const auto& p = sale.payments[i];
    const PaymentColumns c = payment_columns(p.method);
    const Param params[] = {document, static_cast<std::int64_t>(i), c.method, p.amount.minor, currency,
                            c.reference, c.bank, c.due_day, session, c.traite ? 1 : 0};
    auto done = run(store,
                    "INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day,"
                    " session, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                    params);
    if (!done) return done;
  }
  return {};
}

HubResult<void> insert_pricing(Store& store, const SaleRecord& sale, const std::string& document) {
  if (!sale.pricing) return {};
  const auto& priced = sale.pricing->priced;
  for (std::size_t n = 0; n < priced.size(); ++n) {
    if (n > kMaxPosition) return tl::unexpected(overflow());
    const auto& line = priced[n];
    const IdText product(line.product.bytes());
    const Param params[] = {document,         static_cast<std::int64_t>(n), std::string_view(product), line.level,
                            line.count.milli, line.unit.minor,              line.net.minor,            line.vat};
    auto done = run(store,
                    "INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                    params);
    if (!done) return done;
  }
  for (const auto& tax : sale.pricing->taxes) {
    const Param params[] = {document, tax.code, static_cast<std::int64_t>(tax.bps), tax.base.minor, tax.tax.minor};
    auto done = run(store,
                    "INSERT INTO sale_taxes (document, code, bps, base_minor, tax_minor) VALUES (?1, ?2, ?3, ?4, ?5)",
                    params);
    if (!done) return done;
  }
  return {};
}

}  // namespace

namespace {

// A free text of the canonical text, written with its length first.
struct Sized {
  std::string_view text;
};

template <class Sink>
void add_field(Sink& out, std::int64_t value) {
  add_integer(out, value);
}
template <class Sink>
void add_field(Sink& out, const std::array<std::uint8_t, 16>& id) {
  add_id(out, id);
}
template <class Sink>
void add_field(Sink& out, Sized value) {
  add_sized(out, value.text);
}

// `head`, then the fields separated by ':'.
template <class Sink, class... Fields>
void add_fields(Sink& out, std::string_view head, const Fields&... fields) {
  out.add(head);
  bool first = true;
  ((first ? void(first = false) : out.add(":"), add_field(out, fields)), ...);
}

template <class Sink>
void write_sale_text(Sink& out, const SaleRecord& sale) {
  add_id(out, sale.command);
  out.add("|");
  add_id(out, sale.document);
  out.add("|");
  out.add(sale.site);
  add_fields(out, "|", std::int64_t{sale.day.number});
  add_fields(out, "|", sale.warehouse);
  add_fields(out, "|", sale.total.minor);
  out.add("|");
  out.add(sale.total.currency.code());
  out.add("|customer:");
  if (sale.customer) add_id(out, *sale.customer);
  for (const auto& p : sale.payments) {
    out.add("|pay:");
    add_method(out, p.method);
    add_fields(out, ":", p.amount.minor);
  }
  for (const auto& line : sale.lines) add_fields(out, "|", line.movement, line.product, line.qty_milli);
  if (!sale.pricing) return;
  for (const auto& line : sale.pricing->priced) {
    add_fields(out, "|priced:", line.product.bytes(), Sized{line.level}, line.count.milli, line.unit.minor,
               line.net.minor, Sized{line.vat});
  }
  for (const auto& line : sale.pricing->free) {
    add_fields(out, "|free:", line.product.bytes(), Sized{line.level}, line.count.milli);
  }
  for (const auto& tax : sale.pricing->taxes) {
    add_fields(out, "|tax:", Sized{tax.code}, static_cast<std::int64_t>(tax.bps), tax.base.minor, tax.tax.minor);
  }
}

}  // namespace

std::string sale_text(const SaleRecord& sale) {
  std::string text;
  text.reserve(256 + 80 * sale.lines.size());
  TextSink sink{text};
  write_sale_text(sink, sale);
  return text;
}

std::int64_t sale_digest(const SaleRecord& sale) {
  Fnv1aSink sink;
  write_sale_text(sink, sale);
  return static_cast<std::int64_t>(sink.h.value());
}

HubResult<PostingReceipt> validate_sale(Store& store, const trade_docs::NumberingScheme& scheme,
                                        const SaleRecord& sale, const std::optional<std::string>& drawer,
                                        const SaleChecks& checks) {
  if (sale.lines.empty()) return tl::unexpected(HubError(HubErrorKind::Empty));
  for (const auto& line : sale.lines) {
    if (line.qty_milli < 1 || !kernel::within_ceiling(kernel::Qty{line.qty_milli})) {
      return tl::unexpected(HubError(HubErrorKind::Quantity));
    }
  }
  // Built before the write lock is taken.
  const std::int64_t digest = sale_digest(sale);
  const std::string command = id_text(sale.command);
  const std::string document = id_text(sale.document);
  const std::string warehouse = id_text(sale.warehouse);
  const std::string currency(sale.total.currency.code());
  Connection& conn = store.connection();

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());

  // Held for after the checks of the sale itself: a retired van is refused
  // only once payments, pricing and free goods passed.
  auto van_active = query_van_active(conn, warehouse);
  if (!van_active) return tl::unexpected(std::move(van_active.error()));

  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(std::move(seen.error()));
  if (*seen) return PostingReceipt{std::move(**seen), true};

  if (auto ok = check_sale_payments(sale); !ok) return tl::unexpected(std::move(ok.error()));
  if (auto ok = check_priced_lines(sale); !ok) return tl::unexpected(std::move(ok.error()));
  if (auto ok = promotions::free_goods(conn, sale); !ok) return tl::unexpected(std::move(ok.error()));
  if (auto ok = check_sale_catalogue(conn, sale, checks.pack); !ok) return tl::unexpected(std::move(ok.error()));
  if (*van_active && !**van_active) return tl::unexpected(HubError::warehouses(WarehousesError::Unknown));
  if (checks.stock) {
    if (auto ok = check_sale_stock(store, sale, *checks.stock); !ok) return tl::unexpected(std::move(ok.error()));
  }

  std::optional<std::string> session;
  if (drawer) {
    auto open = cash::session_in(conn, *drawer, currency);
    if (!open) return tl::unexpected(std::move(open.error()));
    session = std::move(open->id);
  }

  auto number = next_document_number(store, scheme, trade_docs::DocKind::Sale, sale.site, sale.day.to_ymd().year);
  if (!number) return tl::unexpected(std::move(number.error()));

  const bool on_account = std::any_of(sale.payments.begin(), sale.payments.end(), [](const SalePayment& p) {
    return std::holds_alternative<payment::OnAccount>(p.method);
  });
  if (sale.customer && on_account) {
    auto held = customer_currencies(store, id_text(*sale.customer));
    if (!held) return tl::unexpected(std::move(held.error()));
    if (auto one = check_one_currency(*held, currency); !one) return tl::unexpected(std::move(one.error()));
  }

  auto correction = periods::ensure_open(conn, sale.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  {
    const std::optional<std::string> customer =
        sale.customer ? std::optional<std::string>(id_text(*sale.customer)) : std::nullopt;
    const Param params[] = {document, *number, sale.total.minor, currency, customer, sale.day.number};
    auto done = run(store,
                    "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
                    " VALUES (?1, 'sale', ?2, ?3, ?4, ?5, ?6)",
                    params);
    if (!done) return tl::unexpected(std::move(done.error()));
    if (*correction) {
      const Param id[] = {document};
      auto marked = run(store, "UPDATE documents SET correction = 1 WHERE id = ?1", id);
      if (!marked) return tl::unexpected(std::move(marked.error()));
    }
  }

  // A movement written earlier under this document's id (another writer's
  // source) would join the fact's rows: then the fact is read back instead.
  auto foreign_moves = required(query_row<col::Flag>(
      conn, "SELECT EXISTS (SELECT 1 FROM stock_movements WHERE source = ?1)", {std::string_view(document)}));
  if (!foreign_moves) return tl::unexpected(std::move(foreign_moves.error()));

  for (std::size_t i = 0; i < sale.lines.size(); ++i) {
    if (i > kMaxPosition) return tl::unexpected(overflow());
    const auto& line = sale.lines[i];
    const MovementRecord movement{line.movement,  line.product,  sale.warehouse, MovementKind::sale,
                                  -line.qty_milli, sale.document, static_cast<std::uint32_t>(i), std::nullopt};
    if (auto inserted = insert_costed_movement(store, movement, sale.total.currency, std::nullopt); !inserted) {
      return tl::unexpected(inserted.error());
    }
  }

  // A van order's goods leave the books once, whether its van was counted before this sale or not.
  if (auto settled = vans::settle_van_order_sale(store, sale, *number); !settled) {
    return tl::unexpected(settled.error());
  }
  if (auto paid = insert_payments(store, sale, document, session); !paid) return tl::unexpected(paid.error());
  if (auto free = insert_sale_free(store, sale); !free) return tl::unexpected(free.error());
  if (auto priced = insert_pricing(store, sale, document); !priced) return tl::unexpected(priced.error());

  auto plain_payload = plain_sale_payload(sale, *number, *correction);
  const std::string payload =
      plain_payload ? std::move(*plain_payload) : json_text(sale_payload(sale, *number, *correction));

  if (auto booked = returnables::book_sale(store, sale); !booked) return tl::unexpected(booked.error());
  // The head the document's line leaves is where the sent line goes.
  std::optional<journal::Head> top;
  if (*foreign_moves) {
    if (auto fact = journal::record_fact(store, "document", document); !fact) return tl::unexpected(fact.error());
  } else {
    auto fact =
        journal::record_payload(conn, "document", document, document_fact(sale, *number, *correction, session));
    if (!fact) return tl::unexpected(fact.error());
    top = std::move(*fact);
  }
  const std::string outbox_id = "command:" + command;
  const std::string lane = "sales:" + sale.site;
  auto queued = top ? enqueue_outbox(store, outbox_id, lane, digest, payload, *top)
                    : enqueue_outbox(store, outbox_id, lane, digest, payload);
  if (!queued) return tl::unexpected(queued.error());
  if (auto saved = save_command_receipt(store, command, digest, *number); !saved) {
    return tl::unexpected(saved.error());
  }

  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{std::move(*number), false};
}

HubResult<PostingReceipt> post_sale(Store& store, const trade_docs::NumberingScheme& scheme, const SaleRecord& sale,
                                    const std::optional<std::string>& drawer, const SaleChecks& checks) {
  return validate_sale(store, scheme, sale, drawer, checks);
}

}  // namespace hub
