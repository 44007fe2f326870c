#pragma once
// Product variants: new products made from a model in one step, copying its
// VAT code, decimal flag, levels, price breaks and stock minimum, named after
// the model with a label added. The model heads a family that ties them
// together for display. A local setting: no journal fact, no outbox entry.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub::variants {

// Bounds of one call and of a label, in characters after cleaning.
inline constexpr std::size_t kMaxRequests = 200;
inline constexpr std::size_t kMaxLabelChars = 40;

// One family member; the head's own row has family = product and empty labels.
struct VariantRow {
  kernel::ids::ProductId product;
  kernel::ids::ProductId family;  // the head's (model's) id
  std::string label_fr;
  std::string label_ar;

  bool operator==(const VariantRow&) const = default;
};

// One variant to create.
struct VariantRequest {
  std::string label_fr;
  std::string label_ar;        // may be empty: the French label is taken
  kernel::ids::ProductId id;  // the new product's id, made by the caller
};

// Every family member: each family's head first (empty labels), then its
// variants by French label, then by product. A product or family text that
// is no id is Corrupt.
HubResult<std::vector<VariantRow>> list(Connection& conn);

// Creates the variants of `model` in one transaction. No entry or more than
// 200 is Variants(Count); a label refused by check_label Variants(Label); two
// entries of one French label (ASCII case ignored), or a label the family
// already has, Variants(Exists); a model that does not exist or is itself a
// variant of another family Variants(Model); a new id already a product or a
// family member Conflict. Barcodes, links, supplier codes, stock, lots and
// cost are not copied. The version moves once. Any failure leaves nothing.
HubResult<void> create(Store& store, const kernel::ids::ProductId& model, const std::vector<VariantRequest>& requests);

// The label with white space runs collapsed and trimmed (hub::clean_text);
// none when empty, longer than 40 characters, or holding a control character.
std::optional<std::string> check_label(std::string_view text);

// The model's name, " · " (U+00B7 between spaces), the label.
std::string variant_name(std::string_view model_name, std::string_view label);

// The family of a product; none when it is in no family.
HubResult<std::optional<std::string>> family_of(Connection& conn, std::string_view product);

// Makes the model the head of its own family, unless it has a row already.
HubResult<void> add_family_head(Store& store, std::string_view model);

// Whether the family has a member of this French label (SQLite's lower(),
// ASCII letters only).
HubResult<bool> label_taken(Connection& conn, std::string_view family, std::string_view label_fr);

}  // namespace hub::variants

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::variants {

// Family of a variant. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_family(Connection& conn, std::string_view product);
// Names of a product. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text>>> query_product_names(Connection& conn, std::string_view product);
// Whether a family already has a variant of this French label, ASCII case
// ignored (SQLite's lower()). No row: always one row.
HubResult<RowOf<col::Flag>> query_label_taken(Connection& conn, std::string_view family, std::string_view label_fr);

}  // namespace hub::variants
