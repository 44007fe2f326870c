#pragma once
// The catalogue's price breaks: per product level, from a minimum quantity
// up, the price of one unit of the level; and the counter's price list read
// from them. Writing breaks moves the catalogue version (catalogue.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/pricing/price_list.hpp"
#include "hub/catalogue.hpp"
#include "hub/product_table.hpp"
#include "hub/store.hpp"

namespace hub::catalogue {

// The price breaks of one product level: (min_milli, unit_minor, currency),
// ascending min_milli.
HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level);

// Replaces the breaks of one level inside the caller's transaction: unknown
// product Catalogue(Unknown), a level the product lacks (exact code)
// Catalogue(BarcodeLevel), no break Catalogue(Prices), a unit in another
// currency MixedCurrency, a min or unit past the books' ceiling or breaks the
// price list check refuses (order, first min, negative unit) Catalogue(Prices). Breaks equal to the stored ones
// write nothing and answer false; a write moves the version.
HubResult<bool> write_level_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                                   const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency);

// write_level_prices's checks and write on the product as just read, for a
// writer of many products (the import); it moves no version: the caller
// bumps it once per answer of true. `fresh`: the product was created in this
// transaction, so it has no breaks to compare or replace.
HubResult<bool> write_breaks(Store& store, const ProductRecord& product, std::string_view level,
                             const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency, bool fresh);

// write_level_prices in a transaction of its own (start-up and demo catalogue).
HubResult<void> save_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                            const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency);

// The whole catalogue's price list in `currency`: one entry per product level
// with breaks, in catalogue order, then level code, breaks ascending. Its
// version is the stored version plus one (a stored 4294967295 is Overflow). A
// row in another currency is MixedCurrency; a product text that is no id, Corrupt.
HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency);

// The same, the catalogue order taken from the id texts of every product as
// all_products just read them (nothing written since) instead of read again.
HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency,
                                         const std::vector<std::string>& catalogue_ids);

// The counter price list's breaks as rows of numbers, for the answers that
// write them out in order instead of holding the list.
struct PriceRows {
  struct Row {
    std::uint32_t product = 0;  // position in the table it was read for
    std::uint32_t level = 0;    // position in `levels`
    std::int64_t min_milli = 0;
    std::int64_t unit_minor = 0;
  };
  std::vector<std::string> levels;  // the level codes met
  std::vector<Row> rows;            // by product position, then level code, then minimum
  std::uint32_t version = 0;        // as price_list's
};

// price_list's breaks (same rows, order, version and failures) for the
// products of `table`, just read with nothing written since.
HubResult<PriceRows> price_rows(Connection& conn, const ProductTable& table, const kernel::money::Currency& currency);

// The same breaks of one product alone (each row's `product` 0), read from
// its own rows whatever the catalogue's size; a row in another currency is
// MixedCurrency. The version is not read (0).
HubResult<PriceRows> product_price_rows(Connection& conn, std::string_view product,
                                       const kernel::money::Currency& currency);

}  // namespace hub::catalogue
