#pragma once
// Returnable containers (cases, bottles, pallets), their links to packaging
// levels and each customer's ledger of containers held. Containers carry no
// money: the module counts pieces. Types and links are local settings (no
// journal fact); every move is journalled as "returnable_move" and queues no
// outbox entry. Moves are append-only: a wrong move is corrected by another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub {
struct SaleRecord;
}

namespace hub::returnables {

// Bounds of a move's or a link's count, either way.
inline constexpr std::int64_t kMaxQty = 100'000;
// Limits in characters (Unicode scalar values), after cleaning.
inline constexpr std::size_t kMaxNameChars = 80;
inline constexpr std::size_t kMaxNoteChars = 200;

// A container type.
struct ReturnableRow {
  std::string id;  // id text, chosen by the caller
  std::string name_fr;
  std::string name_ar;
  bool active = true;  // false: retired, still valid in moves, never booked by a sale

  bool operator==(const ReturnableRow&) const = default;
};

// How many containers go with one unit of a product's packaging level.
struct ReturnableLink {
  std::string level;       // packaging level code of the product, exact
  std::string returnable;  // container type id text
  std::int64_t per = 0;    // containers per unit of the level, 1..100000

  bool operator==(const ReturnableLink&) const = default;
};

// Containers of one type held by one customer.
struct ReturnableBalance {
  std::string customer;    // partner id text
  std::string returnable;  // container type id text
  std::int64_t qty = 0;    // the non-zero sum of the moves: > 0 held by the customer

  bool operator==(const ReturnableBalance&) const = default;
};

// A manual move as the command body gives it.
struct ReturnableMove {
  std::string id;  // the command id text, so a re-sent command replays
  std::string customer;
  std::string returnable;
  std::int64_t qty = 0;  // whole containers, as typed (give_back: positive, booked negative)
  std::string note;
  std::int32_t day = 0;  // business day
};

// Every container type, by French name.
HubResult<std::vector<ReturnableRow>> list(Connection& conn);

// Creates or updates a container type: the id must be an id text (else
// Corrupt), both names pass check_name; then an upsert of names and active.
HubResult<void> save(Store& store, const ReturnableRow& row);

// A product's links, by level, then container id.
HubResult<std::vector<ReturnableLink>> links_of(Connection& conn, std::string_view product);

// Every product's links in one read, keyed by product id text; each list in
// the order links_of gives it.
HubResult<std::unordered_map<std::string, std::vector<ReturnableLink>>> links_by_product(Connection& conn);

// Replaces every link of the product, inside the caller's transaction (never
// opens or ends one). Per link in order: per outside 1..100000 is
// Returnable(Qty), a level the product lacks Returnable(Level), an unknown
// container Returnable(Unknown). A second link of one (level, container)
// replaces the first one's per. An empty list leaves the product without links.
HubResult<void> replace_links(Store& store, std::string_view product, const std::vector<ReturnableLink>& links);

// replace_links in a transaction of its own.
HubResult<void> save_links(Store& store, std::string_view product, const std::vector<ReturnableLink>& links);

// A correction of either sign (qty non-zero, within ±100000) with a required note.
HubResult<void> adjust(Store& store, const ReturnableMove& move, std::string_view by_user, std::int64_t at_ms);

// Containers brought back: qty in 1..100000, booked negative; the note is optional.
HubResult<void> give_back(Store& store, const ReturnableMove& move, std::string_view by_user, std::int64_t at_ms);

// The common writer of adjust and give_back, in its own transaction; `qty` is
// the signed count booked. A move id met again with the same customer,
// container, qty and cleaned note is success without a write; with other
// values Conflict.
HubResult<void> record_move(Store& store, const ReturnableMove& move, std::int64_t qty, bool note_required,
                            std::string_view by_user, std::int64_t at_ms);

// Non-zero balances per (customer, container), by customer then container;
// every customer when `customer` is none.
HubResult<std::vector<ReturnableBalance>> balances(Connection& conn, std::optional<std::string> customer);

// The containers a sale booked: container id and summed qty, by container id.
HubResult<std::vector<std::tuple<std::string, std::int64_t>>> of_source(Connection& conn, std::string_view document);

// Books the containers of a sale to its customer, inside the sale's
// transaction once its document row is written. Per line with a whole
// positive count, the priced lines at positions i from 0 and then the free
// lines after them, and per link of its product level to an active
// container: a move "<document>:<i>:<container>" of per × units. A sale
// without customer or pricing and fractional counts book nothing. A count
// beyond 64 bits is Overflow.
HubResult<void> book_sale(Store& store, const SaleRecord& sale);

// Whether a container type exists, retired or not.
HubResult<bool> exists(Connection& conn, std::string_view returnable);
// Whether the partner exists with kind 'customer'.
HubResult<bool> is_customer(Connection& conn, std::string_view partner);

// The name cleaned with hub::clean_text; empty, longer than 80 characters or
// holding a hidden character is Returnable(Name).
HubResult<std::string> check_name(std::string_view text);

}  // namespace hub::returnables

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::returnables {

// Customer, returnable, qty, note of a manual move, to judge a repeated command. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_move(Connection& conn, std::string_view move);
// Whether a container type exists, retired or not. No row: always one row.
HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view returnable);
// Whether a partner exists with kind 'customer'. No row: always one row.
HubResult<RowOf<col::Flag>> query_customer_exists(Connection& conn, std::string_view partner);
// Whether the container type a link names exists, retired or not. No row: always one row.
HubResult<RowOf<col::Flag>> query_link_target_exists(Connection& conn, std::string_view returnable);
// Whether a product has a packaging level (exact code). No row: always one row.
HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level);

}  // namespace hub::returnables
