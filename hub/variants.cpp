/*
 * Creates variants of a model product and lists the families they form. A family is keyed by its
 * model's own product id: the model has a head row in `product_variants` with empty labels, and
 * its variants have rows pointing to the same family. `create` settles what it can from the
 * requests alone, then in one immediate transaction checks the model, copies its catalogue rows
 * under each new id and raises the catalogue version. The queries at the end serve those checks.
 */
#include "hub/variants.hpp"

#include <initializer_list>
#include <utility>

#include "domain/kernel/unicode.hpp"
#include "hub/values.hpp"

namespace hub::variants {

namespace {

// Bytes outside A-Z pass through unchanged, so UTF-8 sequences stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds as SQLite's built-in `lower()` does, the rule `query_label_taken` applies to stored
// labels: "Rouge" equals "ROUGE", but "É" and "é" differ.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A request that passed the label checks; `label_ar` is never empty here, since it falls back to
// the French label.
struct Checked {
  std::string label_fr;
  std::string label_ar;
  std::string id;  // the new product's id text
};

}  // namespace

// Gives the cleaned text, which is what gets stored, or none when it is empty, too long or holds
// control characters. Length counts Unicode scalars, not bytes, so a precomposed "é" counts as
// one.
std::optional<std::string> check_label(std::string_view text) {
  std::string label = clean_text(text);
  if (label.empty() || kernel::unicode::count_scalars(label) > kMaxLabelChars || has_control_chars(label)) {
    return std::nullopt;
  }
  return label;
}

// Joins with a spaced middle dot: "Polo" and "Rouge" give "Polo · Rouge".
std::string variant_name(std::string_view model_name, std::string_view label) {
  std::string name(model_name);
  name += " \u00b7 ";
  name += label;
  return name;
}

// None means the product has no row yet, neither as head nor as variant.
HubResult<std::optional<std::string>> family_of(Connection& conn, std::string_view product) {
  return query_family(conn, product);
}

// The same id is bound as product and family, which marks the head. An existing row is left as it
// is, so adding more variants later can call this again.
HubResult<void> add_family_head(Store& store, std::string_view model) {
  return run_cached(store,
                    "INSERT OR IGNORE INTO product_variants (product, family, label_fr, label_ar)"
                    " VALUES (?1, ?1, '', '')",
                    {model});
}

// The head's empty label can't collide, because `check_label` refuses empty ones.
HubResult<bool> label_taken(Connection& conn, std::string_view family, std::string_view label_fr) {
  return query_label_taken(conn, family, label_fr);
}

HubResult<void> create(Store& store, const kernel::ids::ProductId& model, const std::vector<VariantRequest>& requests) {
  if (requests.empty() || requests.size() > kMaxRequests) return tl::unexpected(HubError::variants(VariantsError::Count));
  std::vector<Checked> checked;
  checked.reserve(requests.size());
  for (const auto& request : requests) {
    auto label_fr = check_label(request.label_fr);
    if (!label_fr) return tl::unexpected(HubError::variants(VariantsError::Label));
    std::string label_ar = *label_fr;
    // A missing Arabic label takes the French one; one that was typed must pass the same check.
    if (!clean_text(request.label_ar).empty()) {
      auto own = check_label(request.label_ar);
      if (!own) return tl::unexpected(HubError::variants(VariantsError::Label));
      label_ar = std::move(*own);
    }
    // Two requests for "Rouge" and "rouge" are refused here, before any write lock is taken.
    // Arabic labels aren't compared and may repeat.
    for (const auto& earlier : checked) {
      if (equal_ignoring_ascii_case(earlier.label_fr, *label_fr)) {
        return tl::unexpected(HubError::variants(VariantsError::Exists));
      }
    }
    checked.push_back(Checked{std::move(*label_fr), std::move(label_ar), request.id.to_string()});
  }

  // Taking the write lock before the reads keeps the names, family and labels from changing
  // between check and insert.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto& conn = store.connection();
  const std::string family = model.to_string();

  auto names = query_product_names(conn, family);
  if (!names) return tl::unexpected(names.error());
  if (!*names) return tl::unexpected(HubError::variants(VariantsError::Model));
  // These are references into `names`, which must outlive the loop below.
  const auto& [name_fr, name_ar] = **names;
  auto head = family_of(conn, family);
  if (!head) return tl::unexpected(head.error());
  // A variant can't serve as a model, which keeps families one level deep. A product without a
  // row, or one heading its own family, passes.
  if (*head && **head != family) return tl::unexpected(HubError::variants(VariantsError::Model));
  // Must follow the check above: the insert ignores an existing row and wouldn't report that the
  // product belongs to another family.
  if (auto done = add_family_head(store, family); !done) return done;

  for (const auto& entry : checked) {
    auto taken = label_taken(conn, family, entry.label_fr);
    if (!taken) return tl::unexpected(taken.error());
    if (*taken) return tl::unexpected(HubError::variants(VariantsError::Exists));
    const std::string new_fr = variant_name(name_fr, entry.label_fr);
    const std::string new_ar = variant_name(name_ar, entry.label_ar);
    // VAT and `decimal` are copied as they stand now; this link-free copy doesn't follow later
    // changes to the model.
    if (auto done = run_cached(store,
                               "INSERT INTO products (id, name_fr, name_ar, vat, decimal)"
                               " SELECT ?2, ?3, ?4, vat, decimal FROM products WHERE id = ?1",
                               {family, entry.id, new_fr, new_ar});
        !done) {
      return done;
    }
    // Here and in the two copies below, a model without rows gives a variant without rows, not an
    // error.
    if (auto done = run_cached(store,
                               "INSERT INTO product_levels (product, position, code, per_milli)"
                               " SELECT ?2, position, code, per_milli FROM product_levels WHERE product = ?1",
                               {family, entry.id});
        !done) {
      return done;
    }
    if (auto done = run_cached(store,
                               "INSERT INTO prices (product, level, min_milli, unit_minor, currency)"
                               " SELECT ?2, level, min_milli, unit_minor, currency FROM prices WHERE product = ?1",
                               {family, entry.id});
        !done) {
      return done;
    }
    if (auto done = run_cached(store,
                               "INSERT INTO stock_minimums (product, min_milli)"
                               " SELECT ?2, min_milli FROM stock_minimums WHERE product = ?1",
                               {family, entry.id});
        !done) {
      return done;
    }
    // The parameters swap roles here: ?1 is the new product and ?2 the family, while in the copies
    // above ?1 is the model.
    if (auto done = run_cached(store,
                               "INSERT INTO product_variants (product, family, label_fr, label_ar) VALUES (?1, ?2, ?3, ?4)",
                               {entry.id, family, entry.label_fr, entry.label_ar});
        !done) {
      return done;
    }
  }
  // The catalogue's version bump, kept here as its own copy of the statement.
  if (auto done = run_cached(store,
                             "INSERT INTO catalogue_meta (id, version) VALUES (1, 1)"
                             " ON CONFLICT (id) DO UPDATE SET version = version + 1",
                             {});
      !done) {
    return done;
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// `label_fr <> ''` is 0 for the head and 1 for variants, so each model comes before its variants.
HubResult<std::vector<VariantRow>> list(Connection& conn) {
  return read_list(conn,
                   "SELECT product, family, label_fr, label_ar FROM product_variants"
                   " ORDER BY family, label_fr <> '', label_fr, product",
                   {}, [](const Statement& row) -> HubResult<VariantRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Text, col::Text>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [product, family, label_fr, label_ar] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     // One malformed id fails the whole list instead of dropping its row.
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     auto family_id = id_of_text<kernel::ids::ProductTag>(family);
                     if (!family_id) return tl::unexpected(std::move(family_id.error()));
                     return VariantRow{*product_id, *family_id, std::move(label_fr), std::move(label_ar)};
                   });
}

}  // namespace hub::variants

namespace hub::variants {

HubResult<std::optional<RowOf<col::Text>>> query_family(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text>(conn, "SELECT family FROM product_variants WHERE product = ?1", {product}));
}

HubResult<std::optional<RowOf<col::Text, col::Text>>> query_product_names(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text>(conn, "SELECT name_fr, name_ar FROM products WHERE id = ?1", {product}));
}

// `EXISTS` yields a row even when nothing matches, hence `required` rather than `absent`.
HubResult<RowOf<col::Flag>> query_label_taken(Connection& conn, std::string_view family, std::string_view label_fr) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_variants WHERE family = ?1 AND lower(label_fr) = lower(?2))", {family, label_fr}));
}

}  // namespace hub::variants
