#pragma once
// A sale checked against what the books hold, inside the posting's
// transaction: its stock lines against its priced and free lines, its prices
// against the books' own price list with the counter's tax pack, and its
// lines against the warehouse's stock. Each reads only the sale's own
// products, by key, so a sale costs the same whatever the catalogue's size.

#include "domain/inventory/stock.hpp"
#include "domain/pricing/country_pack.hpp"
#include "hub/error.hpp"
#include "hub/sales.hpp"
#include "hub/store.hpp"

namespace hub {

// With pricing (nothing to check without): every product the sale names is
// in the catalogue and every priced or free count is one its level takes
// (whole at a level above the base, and at the base of a product that is
// not loose); the sale has one stock line per product, equal to the base
// quantity of that product's priced and free lines (count x the level's
// size). With `pack`, the priced lines are also priced again as the counter
// prices them: each line's VAT code is its product's, its unit is the books'
// price list's for its level and count, its net is that unit x count (the
// counter gives no discount at checkout), and the tax lines and the total
// are what `pricing::quote` makes of those lines with the pack (each rate's
// tax the pack's rounding of base x rate). Pricing otherwise; a sum beyond
// 64 bits is Overflow. Writes nothing.
HubResult<void> check_sale_catalogue(Connection& conn, const SaleRecord& sale, const pricing::CountryPack* pack);

// Each product the sale takes, against its on-hand in the sale's warehouse
// as the counter's stock policy decides it when nobody approves: a product
// whose lines the policy would not let go is refused, and the refusal,
// Warehouses(NotEnough), names every such product with what the books hold
// ("<product id>=<on hand>", joined by ";", in the order of the sale's lines).
HubResult<void> check_sale_stock(Store& store, const SaleRecord& sale, inventory::Policy policy);

}  // namespace hub
