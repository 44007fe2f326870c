#include "hub/rows_json.hpp"

#include <type_traits>
#include <variant>

#include "domain/kernel/card.hpp"
#include "hub/normalise.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub {

namespace {

using nlohmann::json;

void add_payment_method(json& out, const payment::TenderKind& method, bool traite) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, payment::Cash>) {
          out["method"] = "cash";
        } else if constexpr (std::is_same_v<M, payment::Cheque>) {
          out["method"] = "cheque";
          out["bank"] = m.bank;
          out["due"] = day_text(m.due.number);
          out["number"] = m.number;
          if (traite) out["traite"] = true;
        } else if constexpr (std::is_same_v<M, payment::Transfer>) {
          out["method"] = "transfer";
          out["reference"] = m.reference;
        } else if constexpr (std::is_same_v<M, payment::Card>) {
          out["method"] = "card";
          out["network"] = std::string(kernel::card::to_id(m.network));
          out["reference"] = m.reference;
        } else {
          static_assert(std::is_same_v<M, payment::OnAccount>);
          out["method"] = "on_account";
        }
      },
      method);
}

}  // namespace

json sale_line_json(const std::vector<SaleLineEntry>& lines) {
  json out = json::array();
  for (const auto& line : lines) {
    json o = json::object();
    o["movement"] = id_text(line.movement);
    o["product"] = id_text(line.product);
    o["qty"] = qty_text(line.qty);
    out.push_back(std::move(o));
  }
  return out;
}

json payment_json(const std::vector<SalePaymentEntry>& payments) {
  json out = json::array();
  for (const auto& p : payments) {
    json o = json::object();
    o["amount"] = money_json(p.amount);
    add_payment_method(o, p.method, p.traite);
    out.push_back(std::move(o));
  }
  return out;
}

json purchase_line_json(const std::vector<PurchaseLineEntry>& lines) {
  json out = json::array();
  for (const auto& line : lines) {
    json o = json::object();
    o["per"] = qty_text(line.per);
    o["product"] = id_text(line.product);
    o["qty"] = qty_text(line.qty);
    o["unit_price"] = money_json(line.unit_price);
    out.push_back(std::move(o));
  }
  return out;
}

json learned_code_json(const std::vector<LearnedCodeEntry>& codes) {
  json out = json::array();
  for (const auto& c : codes) {
    json o = json::object();
    o["code"] = normalise_supplier_code(c.code);
    o["level"] = c.level;
    o["product"] = id_text(c.product);
    out.push_back(std::move(o));
  }
  return out;
}

json credit_line_json(const std::vector<CreditLineEntry>& lines) {
  json out = json::array();
  for (const auto& line : lines) {
    json o = json::object();
    o["original_line"] = line.original_line;
    o["qty"] = qty_text(line.qty);
    o["returned"] = line.returned;
    out.push_back(std::move(o));
  }
  return out;
}

HubResult<json> movement_row_json(const Statement& row) {
  auto cols = read_columns<col::Text, col::Text, col::Text, col::Text, col::Integer>(row);
  if (!cols) return tl::unexpected(map_sql_error(cols.error()));
  auto& [id, product, warehouse, kind, qty_milli] = *cols;
  json o = json::object();
  o["kind"] = std::move(kind);
  o["movement"] = std::move(id);
  o["product"] = std::move(product);
  o["qty"] = qty_text(kernel::Qty{qty_milli});
  o["warehouse"] = std::move(warehouse);
  return o;
}

}  // namespace hub
