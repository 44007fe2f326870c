/*
 * Plays one scripted sale through the same steps a counter sale takes: a snapshot of the books
 * feeds a session, the session scans, counts and totals the lines, and its checkout answer is
 * reshaped into a record that validate_sale posts to the books. True means posted, false means the
 * sale was turned down and can be skipped, and an error text means the scenario itself broke.
 */
#include "desktop/demo/sale.hpp"

#include <nlohmann/json.hpp>

#include "desktop/commands/counter.hpp"
#include "records/checkout.hpp"
#include "domain/counter_sale/session.hpp"

namespace desktop::demo {

namespace {

// Searches the raw answer text without parsing it, so an "error" key at any depth counts.
bool is_error(const std::string& answer) { return answer.find("\"error\"") != std::string::npos; }

// A missing key becomes JSON null, leaving it to the checkout reader to accept or refuse the gap.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nlohmann::json() : *it;
}

}  // namespace

tl::expected<bool, std::string> checkout(hub::Store& books, const HubConfig& settings, const DemoSale& sale) {
  auto snapshot = van_snapshot(books, settings, std::nullopt, sale.at_secs);
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  std::string snapshot_text;
  try {
    // dump throws on text that is not valid UTF-8, hence the catch.
    snapshot_text = snapshot->snapshot.dump();
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  auto session = wasm::Session::make(snapshot_text);
  if (!session) return tl::unexpected(std::move(session.error()));

  for (std::size_t i = 0; i < sale.lines.size(); ++i) {
    const auto& line = sale.lines[i];
    const std::string scanned = session->apply(nlohmann::json{{"scan", line.barcode}}.dump());
    if (is_error(scanned)) return tl::unexpected("scan " + std::string(line.barcode) + ": " + scanned);
    // set_count addresses a line by position, so the i-th scan must have become line i of the
    // session.
    const std::string counted = session->apply(
        nlohmann::json{{"set_count", nlohmann::json::array({i, std::string(line.count)})}}.dump());
    if (is_error(counted)) return tl::unexpected("count " + std::string(line.barcode) + ": " + counted);
  }

  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(session->checkout(false));
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  // An answer without "checkout" is a refusal, not a failure: nothing has been posted yet.
  if (!answer.is_object() || !answer.contains("checkout")) return false;
  const auto& out = answer["checkout"];
  if (!out.is_object()) return tl::unexpected(std::string("total"));
  auto total = out.find("total");
  if (total == out.end() || !total->is_string()) return tl::unexpected(std::string("total"));

  nlohmann::json payment;
  // One payment covers the whole total. A customer wins over the transfer flag; a transfer at
  // 1700000000 gets the reference "VIR-1700000000".
  if (sale.customer) {
    payment = {{"on_account", {{"amount", *total}}}};
  } else if (sale.transfer) {
    payment = {{"transfer", {{"amount", *total}, {"reference", "VIR-" + std::to_string(sale.at_secs)}}}};
  } else {
    payment = {{"cash", {{"amount", *total}}}};
  }
  nlohmann::json record = {
      {"lines", member_or_null(out, "lines")},
      {"total", *total},
      {"currency", member_or_null(out, "currency")},
      {"customer", sale.customer ? nlohmann::json(*sale.customer) : nlohmann::json()},
      {"payments", nlohmann::json::array({std::move(payment)})},
      {"priced", member_or_null(out, "priced")},
      {"taxes", member_or_null(out, "taxes")},
  };
  auto read = dto::checkout_from_owned_value(std::move(record));
  if (!read) return tl::unexpected(std::move(read.error()));

  SaleRequest request{sale.command, std::move(*read), sale.at_secs, sale.now_secs, std::nullopt, std::nullopt};
  auto posted = validate_sale(books, settings, request);
  if (posted) return true;
  // Only the credit limit counts as an ordinary refusal; other errors go back to the caller as
  // text.
  if (posted.error() == "credit_limit") return false;
  return tl::unexpected(std::move(posted.error()));
}

}  // namespace desktop::demo
