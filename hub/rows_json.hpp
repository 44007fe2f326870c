#pragma once
// The array elements of outbox payloads: one JSON object per sale line,
// payment, purchase line, learned supplier code, credit line or stock
// movement row. The relay receives these shapes byte for byte and the journal
// hashes them, so they never vary: members in ascending key order (the JSON
// object is a sorted map), ids as identifier text, quantities and amounts as
// strings, days as "YYYY-MM-DD".
//
// Every builder takes the posting's already validated list and leaves it
// unchanged; the array keeps the list's order. Write the payload with
// hub::json_text.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/payment/settlement.hpp"
#include "hub/digest.hpp"
#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

using IdBytes = std::array<std::uint8_t, 16>;

struct SaleLineEntry {
  IdBytes movement;  // the stock movement the line books
  IdBytes product;
  kernel::Qty qty;  // sold, positive (the movement stores it negated)
};

struct SalePaymentEntry {
  kernel::money::Money amount;
  payment::TenderKind method;
  bool traite = false;  // a cheque drawn as a bill of exchange; read only with Cheque
};

struct PurchaseLineEntry {
  IdBytes product;
  kernel::money::Money unit_price;
  kernel::Qty qty;  // booked into stock, in base units
  kernel::Qty per;  // base units per unit of the line's packaging level
};

struct LearnedCodeEntry {
  std::string code;  // the supplier's code as typed; normalised when written
  IdBytes product;
  std::string level;  // packaging level code, as given
};

struct CreditLineEntry {
  std::uint32_t original_line = 0;  // line number on the original sale
  kernel::Qty qty;                  // credited
  bool returned = false;            // the goods come back into stock
};

// {"movement", "product", "qty"} per line.
nlohmann::json sale_line_json(const std::vector<SaleLineEntry>& lines);

// {"amount", "method", ...the method's members}: cheque adds "bank", "due",
// "number"; a traite is a cheque with "traite": true (an ordinary cheque has no
// "traite" member); transfer adds "reference"; card adds "network" and
// "reference".
nlohmann::json payment_json(const std::vector<SalePaymentEntry>& payments);

// {"per", "product", "qty", "unit_price"} per line.
nlohmann::json purchase_line_json(const std::vector<PurchaseLineEntry>& lines);

// {"code", "level", "product"}; "code" through normalise_supplier_code.
nlohmann::json learned_code_json(const std::vector<LearnedCodeEntry>& codes);

// {"original_line" (a JSON number), "qty", "returned"} per line.
nlohmann::json credit_line_json(const std::vector<CreditLineEntry>& lines);

// Row reader of the movement list of one source: columns id, product,
// warehouse, kind (text) and qty_milli (integer), in that order. Gives
// {"kind", "movement", "product", "qty", "warehouse"}, texts copied as read.
// A refused column is Sqlite with the read error's text.
HubResult<nlohmann::json> movement_row_json(const Statement& row);

}  // namespace hub
