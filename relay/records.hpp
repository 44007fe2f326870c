#pragma once
// The records the relay answers with, read strictly from a reply body and
// written back to the front end unchanged (keys in declaration order, a value
// that holds nothing as null, JSON values with object keys in byte order).
//
// Reading: object or array form; keys matched byte for byte; other keys
// skipped (even repeated); a record's key given twice, a required key absent,
// a wrong JSON kind or a wrong array length refuses the whole reply; only
// white space may follow. Any refusal becomes the code "cloud".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"
#include "records/writer.hpp"
#include "hub/points.hpp"
#include "relay/cloud_client.hpp"

namespace relay {

// ---- captured documents, phones, accountants, orders ----

// One captured supplier document.
struct EntryItemDto {
  std::string id;
  std::string type;                        // "supplier_invoice", "delivery_note", "expense", "other", ...
  std::string status;                      // "needs_review", ...
  std::optional<std::string> received_at;  // date-time text
  nlohmann::json result;                   // fields found on the document; null when none
  nlohmann::json issues;                   // the relay's remarks; null when none
  bool foreign_currency = false;
};

struct Phone {
  std::string id;
  std::optional<std::string> name;
  bool revoked = false;
  std::string role = "staff";  // the relay leaves it out for staff phones
};

struct AccountantInvite {
  std::string code;
  std::int64_t expires_in_secs = 0;
};

struct Accountant {
  std::string id;
  std::string name;
};

struct OrderLine {
  std::string product;  // product id in the books
  std::string level;    // packaging level
  std::string count;    // decimal text
};

struct Order {
  std::string id;
  std::optional<std::string> phone;
  std::string customer;                    // name as ordered
  std::optional<std::string> customer_id;  // id in the books, when the relay knows it
  bool online = false;
  std::optional<std::string> van_id;
  nlohmann::json collected;  // what the van's representative collected; null when nothing
  std::string note;
  std::vector<OrderLine> lines;
  std::string state;  // "pending", "receiving", "served", "refused", ...
  std::optional<std::string> sale_number;
  std::optional<std::string> reason;
  std::string received_at;
};

// ---- pairing, claims, collections, retailers, journal points ----

struct PairingCode {
  std::string code;
  std::int64_t expires_in_secs = 0;
};

struct Claimed {
  std::string state;                       // the order's state after the claim
  std::optional<std::string> sale_number;  // the sale that already served it
  std::optional<std::string> id{};         // the order's id, when the relay says it
};

struct Collection {
  std::string id;
  std::optional<std::string> phone;
  std::string customer_id;
  std::string customer;
  std::string amount;    // decimal text
  std::string taken_on;  // day text
  nlohmann::json method;  // means of payment, kept whole; may be null
  std::string note;
  std::string state;  // "pending", "receiving", "received", ...
  std::optional<std::string> receipt_number;
  std::optional<std::string> reason;
  std::string received_at;
};

struct RetailerInvite {
  std::string code;
  std::int64_t expires_in_secs = 0;
  std::optional<std::string> link;  // replaced by the invitation endpoint before use
};

struct Retailer {
  std::string id;
  std::string customer_id;
  std::string customer;
  bool revoked = false;
  std::string created_at;
};

// One page of journal points; a point without prev carries the empty text.
struct Page {
  std::vector<hub::Point> points;
  std::optional<std::int64_t> next;  // cursor of the next page; none at the end
};

// ---- reading ----

// A record from a whole reply body; the reading message, never shown.
template <class T>
tl::expected<T, std::string> read_record_text(std::string_view body);

// The list under its own key ("captures", "accountants", "collections",
// "orders", "phones", "retailers"); the envelope is dropped.
template <class T>
tl::expected<std::vector<T>, std::string> read_list_text(std::string_view body);

// Points without prev come back with the empty text.
template <>
tl::expected<Page, std::string> read_record_text<Page>(std::string_view body);

// A successful reply read as T, or "cloud" (a body cut short included).
template <class T>
tl::expected<T, std::string> read_reply_record(const HttpReply& reply) {
  if (!reply.body_complete) return tl::unexpected(std::string(code::cloud));
  auto got = read_record_text<T>(reply.body);
  if (!got) return tl::unexpected(std::string(code::cloud));
  return std::move(*got);
}

template <class T>
tl::expected<std::vector<T>, std::string> read_reply_list(const HttpReply& reply) {
  if (!reply.body_complete) return tl::unexpected(std::string(code::cloud));
  auto got = read_list_text<T>(reply.body);
  if (!got) return tl::unexpected(std::string(code::cloud));
  return std::move(*got);
}

// ---- writing: compact, declaration order; never fails for records read here ----

template <class T>
std::string write_record(const T& value) {
  desktop::dto::JsonWriter w;
  desktop::dto::write_value(w, value);
  return w.take();
}

}  // namespace relay

namespace desktop::dto {

using relay::Accountant;
using relay::AccountantInvite;
using relay::Claimed;
using relay::Collection;
using relay::EntryItemDto;
using relay::Order;
using relay::OrderLine;
using relay::PairingCode;
using relay::Phone;
using relay::Retailer;
using relay::RetailerInvite;

template <>
struct Record<EntryItemDto> {
  static constexpr std::string_view name = "EntryItemDto";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("id", &EntryItemDto::id), req("type", &EntryItemDto::type), req("status", &EntryItemDto::status),
      opt("received_at", &EntryItemDto::received_at), opt("result", &EntryItemDto::result),
      dflt("issues", &EntryItemDto::issues), dflt("foreign_currency", &EntryItemDto::foreign_currency));
};

template <>
struct Record<Phone> {
  static constexpr std::string_view name = "Phone";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(req("id", &Phone::id), opt("name", &Phone::name),
                                                 req("revoked", &Phone::revoked), dflt("role", &Phone::role));
};

template <>
struct Record<AccountantInvite> {
  static constexpr std::string_view name = "AccountantInvite";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(req("code", &AccountantInvite::code),
                                                 req("expires_in_secs", &AccountantInvite::expires_in_secs));
};

template <>
struct Record<Accountant> {
  static constexpr std::string_view name = "Accountant";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(req("id", &Accountant::id), req("name", &Accountant::name));
};

template <>
struct Record<OrderLine> {
  static constexpr std::string_view name = "OrderLine";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(req("product", &OrderLine::product), req("level", &OrderLine::level),
                                                 req("count", &OrderLine::count));
};

template <>
struct Record<Order> {
  static constexpr std::string_view name = "Order";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("id", &Order::id), opt("phone", &Order::phone), req("customer", &Order::customer),
      opt("customer_id", &Order::customer_id), opt("online", &Order::online), opt("van_id", &Order::van_id),
      opt("collected", &Order::collected), req("note", &Order::note), req("lines", &Order::lines),
      req("state", &Order::state), opt("sale_number", &Order::sale_number), opt("reason", &Order::reason),
      req("received_at", &Order::received_at));
};

template <>
struct Record<PairingCode> {
  static constexpr std::string_view name = "PairingCode";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("code", &PairingCode::code), req("expires_in_secs", &PairingCode::expires_in_secs));
};

template <>
struct Record<Claimed> {
  static constexpr std::string_view name = "Claimed";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("state", &Claimed::state), dflt("sale_number", &Claimed::sale_number),
                      skip_empty("id", &Claimed::id));
};

template <>
struct Record<Collection> {
  static constexpr std::string_view name = "Collection";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("id", &Collection::id), opt("phone", &Collection::phone), req("customer_id", &Collection::customer_id),
      req("customer", &Collection::customer), req("amount", &Collection::amount),
      req("taken_on", &Collection::taken_on), req("method", &Collection::method), req("note", &Collection::note),
      req("state", &Collection::state), opt("receipt_number", &Collection::receipt_number),
      opt("reason", &Collection::reason), req("received_at", &Collection::received_at));
};

template <>
struct Record<RetailerInvite> {
  static constexpr std::string_view name = "RetailerInvite";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("code", &RetailerInvite::code), req("expires_in_secs", &RetailerInvite::expires_in_secs),
                      dflt("link", &RetailerInvite::link));
};

template <>
struct Record<Retailer> {
  static constexpr std::string_view name = "Retailer";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("id", &Retailer::id), req("customer_id", &Retailer::customer_id),
                      req("customer", &Retailer::customer), req("revoked", &Retailer::revoked),
                      req("created_at", &Retailer::created_at));
};

}  // namespace desktop::dto
