/*
 * Turns a JSON settle request into typed values, runs the settlement and writes the outcome back
 * as JSON. The readers return an empty optional or a null pointer on a missing or mistyped member,
 * and that result travels up unchanged until the entry point answers with a single bad-request
 * error. The currency is read before the amounts, because they are parsed in it. No partial
 * request reaches the settlement.
 */
#include "domain/payment/settle_json.hpp"

#include <cctype>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/payment/settlement.hpp"

namespace payment {
namespace {

using nlohmann::json;
using kernel::money::Currency;
using kernel::money::Money;

struct Request {
  Money due;
  std::vector<Tender> tenders;
  CreditContext credit;
};

// The pointer leads into the parsed document, so it must not outlive it. Null means the key is
// absent; a JSON null value still gives a pointer.
const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const json& object, const char* key) {
  const json* v = member(object, key);
  // A number or other non-string counts as absent, so callers need one null test for both cases.
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<Money> amount_member(const json& object, const char* key, Currency currency) {
  const std::string* text = text_member(object, key);
  if (!text) return std::nullopt;
  auto m = Money::parse(*text, currency);
  if (!m) return std::nullopt;
  return *m;
}

// An unsigned JSON integer no larger than `max`.
std::optional<std::uint64_t> unsigned_number(const json& v, std::uint64_t max) {
  // Tests the stored JSON type, so -1, 5.0 and "5" are refused instead of being converted.
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto n = v.get<std::uint64_t>();
  if (n > max) return std::nullopt;
  return n;
}

std::optional<Currency> read_currency(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const std::string* code = text_member(v, "code");
  const json* exponent = member(v, "exponent");
  if (!code || !exponent) return std::nullopt;
  // The bound makes the later narrowing cast lossless: an exponent of 256 is refused here, where
  // the cast would have turned it into 0.
  const auto e = unsigned_number(*exponent, std::numeric_limits<std::uint8_t>::max());
  if (!e) return std::nullopt;
  auto c = Currency::make(*code, static_cast<std::uint8_t>(*e));
  if (!c) return std::nullopt;
  return *c;
}

std::optional<kernel::day::Day> read_day(const json& v) {
  if (!v.is_array() || v.size() != 3) return std::nullopt;
  // These limits only protect the casts. A month of 13 passes them and is left to from_ymd.
  const auto y = unsigned_number(v[0], std::numeric_limits<std::uint32_t>::max());
  const auto m = unsigned_number(v[1], std::numeric_limits<std::uint8_t>::max());
  const auto d = unsigned_number(v[2], std::numeric_limits<std::uint8_t>::max());
  if (!y || !m || !d) return std::nullopt;
  return kernel::day::Day::from_ymd(static_cast<std::uint32_t>(*y), static_cast<std::uint8_t>(*m),
                                    static_cast<std::uint8_t>(*d));
}

std::optional<Tender> read_tender(const json& v, Currency currency) {
  // A tender is an object with exactly one key, which names its kind, such as
  // {"cash":{"amount":"..."}}. Two keys would leave the kind ambiguous, and begin() below needs at
  // least one.
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  const std::string& kind = v.begin().key();
  const json& body = v.begin().value();
  if (!body.is_object()) return std::nullopt;
  // The amount is common to all kinds, so it is read before the kind is looked at. An unknown kind
  // falls through to the last return.
  const auto amount = amount_member(body, "amount", currency);
  if (!amount) return std::nullopt;
  if (kind == "cash") return Tender{*amount, Cash{}};
  if (kind == "on_account") return Tender{*amount, OnAccount{}};
  if (kind == "transfer") {
    const std::string* reference = text_member(body, "reference");
    if (!reference) return std::nullopt;
    return Tender{*amount, Transfer{*reference}};
  }
  if (kind == "cheque") {
    const std::string* number = text_member(body, "number");
    const std::string* bank = text_member(body, "bank");
    const json* due = member(body, "due");
    // Blank strings pass here, since only presence and type matter; the settlement rejects a blank
    // number or bank with its own error.
    if (!number || !bank || !due) return std::nullopt;
    const auto day = read_day(*due);
    if (!day) return std::nullopt;
    return Tender{*amount, Cheque{*number, *bank, *day}};
  }
  if (kind == "card") {
    const std::string* network = text_member(body, "network");
    const std::string* reference = text_member(body, "reference");
    if (!network || !reference) return std::nullopt;
    const auto n = kernel::card::from_id(*network);
    if (!n) return std::nullopt;
    return Tender{*amount, Card{*n, *reference}};
  }
  return std::nullopt;
}

std::optional<Request> read_request(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next test.
  const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;  // also the parse failure (discarded)

  const json* currency_v = member(doc, "currency");
  if (!currency_v) return std::nullopt;
  const auto currency = read_currency(*currency_v);
  if (!currency) return std::nullopt;

  const auto due = amount_member(doc, "due", *currency);
  if (!due) return std::nullopt;

  const json* tenders_v = member(doc, "tenders");
  if (!tenders_v || !tenders_v->is_array()) return std::nullopt;
  std::vector<Tender> tenders;
  tenders.reserve(tenders_v->size());
  // One unreadable tender rejects the whole request, because leaving it out would change the sums.
  for (const json& t : *tenders_v) {
    auto tender = read_tender(t, *currency);
    if (!tender) return std::nullopt;
    tenders.push_back(std::move(*tender));
  }

  const std::string* terms_text = text_member(doc, "terms");
  if (!terms_text) return std::nullopt;
  receivables::CreditTerms terms;
  // The two words are matched first; other text must be an amount in the request's currency, which
  // becomes the credit limit.
  if (*terms_text == "cash_only") {
    terms = receivables::CreditTerms::cash_only();
  } else if (*terms_text == "unlimited") {
    terms = receivables::CreditTerms::unlimited();
  } else {
    const auto limit = Money::parse(*terms_text, *currency);
    if (!limit) return std::nullopt;
    terms = receivables::CreditTerms::limited(*limit);
  }

  const auto balance = amount_member(doc, "balance", *currency);
  if (!balance) return std::nullopt;
  const json* approved = member(doc, "approved");
  if (!approved || !approved->is_boolean()) return std::nullopt;

  // The members are copied or moved out, so the request stays usable after the parsed document is
  // destroyed.
  return Request{*due, std::move(tenders), CreditContext{terms, *balance, approved->get<bool>()}};
}

// "OnAccountTwice" -> "onaccounttwice".
std::string error_word(PayErrorKind kind) {
  std::string word(name(kind));
  // The cast to unsigned char is required: tolower is undefined for negative char values other
  // than EOF.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

std::string settle_json(std::string_view request) {
  const auto req = read_request(request);
  if (!req) return R"({"error":"bad_request"})";

  // The empty third argument means no stamp rule, so the stamp comes back as zero.
  const auto s = settle(req->due, req->tenders, std::nullopt, req->credit);
  // The default json object keeps its keys in a sorted map, so the output order does not depend on
  // the order of the assignments below.
  json answer = json::object();
  if (!s) {
    answer["error"] = error_word(s.error().kind);
    if (s.error().missing) answer["missing"] = s.error().missing->to_decimal_string();
    return answer.dump();
  }
  answer["cash_kept"] = s->cash_kept.to_decimal_string();
  answer["cash_only"] = s->cash_only;
  answer["change"] = s->change.to_decimal_string();
  answer["needs_approval"] = s->needs_approval;
  answer["on_account"] = s->on_account.to_decimal_string();
  answer["over_limit"] = s->over_limit.to_decimal_string();
  answer["stamp"] = s->stamp.to_decimal_string();
  answer["stamp_duty"] = "to_verify";
  answer["total_due"] = s->total_due.to_decimal_string();
  return answer.dump();
}

}  // namespace payment
