/*
 * Ties orders and collections arriving through the relay to what the books record. An outside id
 * is turned into a command id by computation, so whether something was recorded can be asked later
 * by computing the command again and looking up its receipt number. receive_collection takes that
 * path to post a customer's payment, while the van functions build an order's note, match it to a
 * sale and list a van's orders. Failures come back as short codes or as the store's error texts.
 */
#include "desktop/cloud/orders.hpp"

#include <algorithm>

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/goods.hpp"
#include "desktop/commands/payment_method.hpp"
#include "desktop/commands/payments.hpp"
#include "hub/partners.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"
#include "hub/receipts.hpp"
#include "hub/receivables.hpp"
#include "relay/ids.hpp"

namespace desktop {
namespace {

constexpr std::int64_t kSaleTimeBehindSecs = 7 * 86'400;  // how far back the counter takes a sale's time

// Keeps two outcomes apart: an empty optional means no receipt number stands under the command, an
// error means the id was unreadable or the store failed.
tl::expected<std::optional<std::string>, std::string> recorded_under(hub::Store& books, std::string_view command) {
  auto bytes = parse_id(command);
  if (!bytes) return tl::unexpected(bytes.error());
  auto number = hub::receipt_number_of_command(books, *bytes);
  if (!number) return tl::unexpected(error_text(number.error()));
  return *number;
}

}  // namespace

tl::expected<std::string, std::string> order_command(std::string_view order_id) {
  const auto any = relay::read_any_uuid(order_id);
  if (!any) return tl::unexpected(std::string("id"));
  const IdBytes read = *any;
  IdBytes key = read;
  // Forces the UUID version to 7 and, on the next line, the variant bits to binary 10, keeping the
  // other bits. Bytes 0x4A and 0x9C at positions 6 and 8 become 0x7A and 0x9C.
  key[6] = static_cast<std::uint8_t>(0x70 | (read[6] & 0x0F));
  key[8] = static_cast<std::uint8_t>(0x80 | (read[8] & 0x3F));
  // Carries the original bytes 6 and 8 in the low 16 bits, since the key has lost part of them.
  // For 0x4A and 0x9C these bits are 0x4A9C, so two order ids that differ just in the overwritten
  // bits still reach derived_id with different indexes.
  const std::uint64_t index = (std::uint64_t{0x64} << 56) + 256u * read[6] + read[8];
  return derived_id(key, index);
}

tl::expected<std::optional<std::string>, std::string> order_recorded(hub::Store& books, std::string_view order_id) {
  auto command = order_command(order_id);
  if (!command) return tl::unexpected(command.error());
  return recorded_under(books, *command);
}

tl::expected<bool, std::string> holds_sale(hub::Store& books, std::string_view number) {
  // EXISTS gives one row either way, so an absent sale is a false and not an empty result.
  auto held = hub::required(hub::query_row<hub::col::Flag>(
      books.connection(), "SELECT EXISTS (SELECT 1 FROM documents WHERE kind = 'sale' AND number = ?1)", {number}));
  if (!held) return tl::unexpected(error_text(held.error()));
  return *held;
}

// A full number wins over a tail, so a sale numbered exactly as typed is found even if others end
// the same way.
tl::expected<std::string, std::string> typed_sale_number(hub::Store& books, std::string_view typed) {
  auto exact = holds_sale(books, typed);
  if (!exact) return tl::unexpected(exact.error());
  if (*exact) return std::string(typed);
  // The tail of a number, as a receipt shows it big: only when one sale ends so.
  const std::string tail = "-" + std::string(typed);
  // LIMIT 2 is enough to tell a single match from several. Typed "0042" becomes "-0042", which
  // matches "A-0042" but not "A-10042", as the dash must stand right before the typed part. The
  // length test asks for something ahead of the dash. No match and two matches both end in
  // "unknown_sale".
  auto ending = hub::read_list(books.connection(),
                               "SELECT number FROM documents WHERE kind = 'sale' AND length(number) > length(?1)"
                               " AND substr(number, -length(?1)) = ?1 LIMIT 2",
                               {std::string_view(tail)}, [](const hub::Statement& row) -> hub::HubResult<std::string> {
                                 auto cells = hub::read_columns<hub::col::Text>(row);
                                 if (!cells) return tl::unexpected(hub::map_sql_error(cells.error()));
                                 return std::move(*cells);
                               });
  if (!ending) return tl::unexpected(error_text(ending.error()));
  if (ending->size() == 1) return ending->front();
  return tl::unexpected(std::string("unknown_sale"));
}

namespace {

// Unix ms of an RFC 3339 date-time ("2026-01-15T10:20:00Z", a fraction and
// an offset allowed); none when it does not read.
std::optional<std::int64_t> instant_ms(std::string_view t) {
  // Reads exactly n digits at a position; running past the end or meeting another character gives
  // none, so callers need no length check of their own.
  const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The shortest accepted form, "2026-01-15T10:20:00Z", has 20 characters. Testing the size first
  // keeps the fixed positions up to 16 inside the text.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
             se = digits(17, 2);
  // Second 60 is let through for leap seconds and counts as the first second of the next minute:
  // 23:59:60 gives the same instant as 00:00:00 the day after.
  if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  const auto day = kernel::day::Day::from_ymd(static_cast<std::uint32_t>(*y), static_cast<std::uint8_t>(*mo),
                                              static_cast<std::uint8_t>(*d));
  if (!day) return std::nullopt;
  std::size_t at = 19;
  std::int64_t ms = 0;
  if (at < t.size() && t[at] == '.') {
    std::int64_t scale = 100;
    // Keeps milliseconds and cuts the rest: ".1234" adds 100, 20 and 3, then scale has reached 0
    // and the 4 adds nothing, giving 123.
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, scale /= 10) ms += (t[at] - '0') * scale;
  }
  std::int64_t offset_min = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':') return std::nullopt;
    // Minutes ahead of UTC, subtracted below: 10:20 at +01:00 has offset 60 and becomes 09:20 UTC.
    offset_min = (t[at] == '-' ? -1 : 1) * (*oh * 60 + *om);
    at += 6;
  } else {
    // A time without a zone is refused, since it names no single instant.
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text unreadable.
  if (at != t.size()) return std::nullopt;
  // Relies on the day number counting from 1970-01-01.
  const std::int64_t secs = static_cast<std::int64_t>(day->number) * 86'400 + *h * 3600 + *mi * 60 + *se -
                            offset_min * 60;
  return secs * 1000 + ms;
}

}  // namespace

// Gives none for an order without a van, and also when the van's or the order's id does not read
// as a UUID.
std::optional<hub::vans::VanOrder> van_order_note(const relay::Order& order, std::string_view command,
                                                  std::int64_t claimed_ms) {
  if (!order.van_id) return std::nullopt;
  const auto van = relay::read_any_uuid(*order.van_id);
  const auto id = relay::canonical_uuid(order.id);
  if (!van || !id) return std::nullopt;
  hub::vans::VanOrder note;
  note.order = *id;
  note.command = std::string(command);
  note.van = *van;
  note.customer = order.customer;
  // The earlier of the two times: claimed 5,000 and received 3,000 give 3,000. A received_at that
  // does not read falls back to the claimed time, so it changes nothing.
  note.taken_ms = std::min(claimed_ms, instant_ms(order.received_at).value_or(claimed_ms));
  for (const auto& l : order.lines) note.lines.push_back({l.product, l.level, l.count});
  return note;
}

// Names the van order behind a sale when the sale's warehouse is the van the order was noted for.
// No warehouse, no note, an unreadable warehouse id or another van all give an empty optional;
// just a failed read of the note is an error.
tl::expected<std::optional<std::string>, std::string> van_order_of_sale(hub::Store& books, std::string_view command,
                                                                        const std::optional<std::string>& warehouse) {
  if (!warehouse) return std::optional<std::string>();
  auto note = hub::vans::van_order(books.connection(), command);
  if (!note) return tl::unexpected(error_text(note.error()));
  const auto van = relay::read_any_uuid(*warehouse);
  // Both sides are compared as id bytes, so a different spelling of the same UUID still matches.
  if (!*note || !van || (*note)->van != *van) return std::optional<std::string>();
  return std::optional<std::string>((*note)->order);
}

tl::expected<dto::VanOrdersDto, std::string> van_orders(hub::Store& books, const std::optional<Session>& session,
                                                       std::string_view van) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  const auto van_id = relay::canonical_uuid(van);
  if (!van_id) return tl::unexpected(std::string("unknown"));
  LineProducts products(books.connection());
  const auto dto_of = [&](const hub::vans::VanOrder& o) -> tl::expected<dto::VanOrderDto, std::string> {
    dto::VanOrderDto d{o.order, o.customer, o.taken_ms, {}, std::nullopt, {}};
    for (const auto& l : o.lines) {
      auto found = products.by_text(l.product);
      if (!found) return tl::unexpected(error_text(found.error()));
      const auto* product = *found;
      // A product that is not found keeps its line, with empty names; a failed lookup, by
      // contrast, fails the whole answer.
      d.lines.push_back({l.product, product ? product->name_fr : std::string(),
                         product ? product->name_ar : std::string(), l.level, l.count});
    }
    // Until an order is settled, sale stays null and taken_back empty.
    if (o.settled) {
      d.sale = o.settled->sale;
      for (const auto& [product, qty] : o.settled->taken_back) d.taken_back.emplace_back(product, hub::qty_text(kernel::Qty{qty}));
    }
    return d;
  };
  // Converts one list into its place in the answer and stops at the first failure. The caller then
  // returns that error, so a partly filled list is never handed out.
  const auto answer = [&](const hub::HubResult<std::vector<hub::vans::VanOrder>>& read,
                          std::vector<dto::VanOrderDto>& to) -> tl::expected<void, std::string> {
    if (!read) return tl::unexpected(error_text(read.error()));
    for (const auto& o : *read) {
      auto d = dto_of(o);
      if (!d) return tl::unexpected(d.error());
      to.push_back(std::move(*d));
    }
    return {};
  };
  dto::VanOrdersDto out;
  if (auto done = answer(hub::vans::open_van_orders(books.connection(), *van_id), out.open); !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = answer(hub::vans::settled_at_last_count(books.connection(), *van_id), out.settled); !done) {
    return tl::unexpected(done.error());
  }
  return out;
}

// Computed from the collection's id and a fixed index, so collection_recorded can arrive at the
// same command later. Unlike order_command, it takes the id through parse_id with no change to its
// bits.
tl::expected<std::string, std::string> collection_command(std::string_view collection_id) {
  auto id = parse_id(collection_id);
  if (!id) return tl::unexpected(id.error());
  return derived_id(*id, 52);
}

tl::expected<std::optional<std::string>, std::string> collection_recorded(hub::Store& books,
                                                                          std::string_view collection_id) {
  auto command = collection_command(collection_id);
  if (!command) return tl::unexpected(command.error());
  return recorded_under(books, *command);
}

// A method that is no object, a missing member and one that is not a string all read as empty
// text, so odd relay data raises no JSON exception here.
std::string method_text(const relay::Collection& collection, std::string_view member) {
  if (!collection.method.is_object()) return {};
  auto it = collection.method.find(std::string(member));
  if (it == collection.method.end() || !it->is_string()) return {};
  return std::string(trimmed(it->get_ref<const std::string&>()));
}

// Checks the session, state, customer, amount, method, ids and day in that order, and the first
// failure decides the code returned. Posting comes last, so a refused collection leaves no
// receipt.
tl::expected<dto::PostedDto, std::string> receive_collection(hub::Store& books, const HubConfig& config,
                                                            const std::optional<Session>& session,
                                                            const relay::Collection& collection,
                                                            std::int64_t now_secs) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  if (collection.state != "receiving") return tl::unexpected(std::string("not_pending"));
  auto partner = hub::partners::by_id(books, collection.customer_id);
  if (!partner) return tl::unexpected(error_text(partner.error()));
  // A partner of another kind is refused with the same code as an unknown one.
  if (!*partner || (*partner)->kind != hub::partners::PartnerKind::customer) {
    return tl::unexpected(std::string("customer"));
  }
  auto amount = account_amount_of(config, collection.amount);
  if (!amount) return tl::unexpected(amount.error());

  // The kind as sent (untrimmed); the other members trimmed.
  std::string kind;
  if (collection.method.is_object()) {
    auto it = collection.method.find("kind");
    if (it != collection.method.end() && it->is_string()) kind = it->get<std::string>();
  }
  using Kind = MethodParts::Kind;
  MethodParts parts;
  if (kind == "cash") {
    parts.kind = Kind::cash;
  } else if (kind == "cheque") {
    // Missing members are not refused at this point: they go in as empty text, and the result of
    // method_of below decides.
    parts = {Kind::cheque, method_text(collection, "number"), method_text(collection, "bank"),
             parse_day(method_text(collection, "due")), {}};
  } else if (kind == "card") {
    parts = {Kind::card, method_text(collection, "reference"), {}, {}, method_text(collection, "network")};
  } else {
    return tl::unexpected(std::string("method"));
  }
  auto method = method_of<hub::AccountPaymentMethod>(std::move(parts));
  if (!method) return tl::unexpected(method.error());

  auto command_text = collection_command(collection.id);
  if (!command_text) return tl::unexpected(command_text.error());
  auto command = parse_id(*command_text);
  if (!command) return tl::unexpected(command.error());
  // The receipt's id follows from the command, which follows from the collection's id. A
  // collection sent again therefore carries the same two ids as the first time.
  auto receipt_id = parse_id(derived_id(*command, 0));
  if (!receipt_id) return tl::unexpected(receipt_id.error());
  auto customer = parse_id(collection.customer_id);
  if (!customer) return tl::unexpected(customer.error());
  auto day = parse_day(collection.taken_on);
  if (!day) return tl::unexpected(std::string("day"));
  // The phone's date book the receipt: never a day after the books' own,
  // never further back than the counter takes a sale's time.
  if (day->number > local_day(now_secs).number) return tl::unexpected(std::string("day_ahead"));
  // Days are compared, not instants: at noon on 15 January, a collection taken on 8 January passes
  // whatever its hour, and one of 7 January is "day_old".
  if (day->number < local_day(now_secs - kSaleTimeBehindSecs).number) return tl::unexpected(std::string("day_old"));

  // Read before the method is moved into the record on the next line.
  const bool cash = std::holds_alternative<hub::account_method::Cash>(*method);
  const hub::receivables::CustomerReceiptRecord record{std::move(*method), *command, *receipt_id,
                                                      *customer,         *amount,  *day};
  // Cash names the configured drawer; a cheque or a card passes none.
  auto posted = hub::receivables::receive_payment(
      books, record, cash ? std::optional<std::string_view>(config.drawer) : std::nullopt);
  if (!posted) return tl::unexpected(payment_error(posted.error()));
  // Passes on whether the posting was a replay, so the caller can tell a repeat from a new
  // receipt.
  return dto::PostedDto{posted->number, posted->replayed, config.demo};
}

}  // namespace desktop
