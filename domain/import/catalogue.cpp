/*
 * Turns the CSV text of a catalogue into products, or into the list of what is wrong with it.
 * Encoding and header faults end the work at once; after that each row is checked up to its first
 * problem, and reading goes on so that one run reports the problems of many rows. Rows whose
 * references give the same id build one product: by_id holds its index, which products and seen
 * share. One problem is enough to return no products at all; otherwise the price breaks are sorted
 * last.
 */
#include "domain/import/catalogue.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <utility>

#include "domain/import/csv.hpp"
#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"

namespace import {
namespace {

using kernel::Qty;
using kernel::money::Currency;
using kernel::money::Money;

// Columns in the order they are looked for; all are required.
enum Column : std::size_t {
  // The values index both kColumnNames and the positions found in the header, so the two lists
  // must keep the same order; column_count stays last to give their size.
  reference, nom_fr, nom_ar, tva, decimal, niveau, contenance, code_barre, prix, a_partir_de, column_count
};
constexpr std::array<std::string_view, column_count> kColumnNames = {
    "reference", "nom_fr", "nom_ar", "tva", "decimal", "niveau", "contenance", "code_barre", "prix", "a_partir_de"};

// Qty counts in thousandths, so 1000 is one unit.
constexpr Qty kOneBaseUnit{1000};

// What a product needs while its rows are read, beside what it returns.
struct Seen {
  std::unordered_map<std::string, std::string> barcode_level;  // barcode -> level code
  std::set<std::pair<std::size_t, std::int64_t>> breaks;       // (index in prices, min in thousandths)
};

// The default line is the header's, for problems that concern the file and not one row.
std::vector<Problem> only(std::string_view column, ProblemKind kind, std::uint64_t line = 1) {
  return {Problem{std::string(column), line, kind}};
}

// What the catalogue writer takes for a barcode: 1 to 64 bytes from "!" to "~".
bool is_barcode_text(std::string_view code) {
  // A space inside the code is refused, and so is a non-ASCII byte: it lies below "!" where char
  // is signed and above "~" where it is not.
  return !code.empty() && code.size() <= 64 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '!' && c <= '~'; });
}

// Seven digits: an EAN-8 whose leading 0 a number column dropped; no
// scanner reads such a code.
bool lost_leading_zero(std::string_view code) {
  // For example, "01234565" kept as a number comes back as "1234565".
  return code.size() == 7 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A quantity of digits, a "." and three digits ("1.000"): a thousand to one
// who groups digits with dots, one to one who writes decimals with them.
bool is_dot_thousands(std::string_view cell) {
  const std::size_t dot = cell.find('.');
  // Exactly three characters must follow the first dot: "12.500" has its dot at 2 and a size of 6,
  // so it is ambiguous. "1.5" is too short, and "0.500" is let through because no thousands group
  // starts with 0.
  if (dot == std::string_view::npos || dot == 0 || dot > 3 || cell[0] == '0' || cell.size() != dot + 4) return false;
  return std::all_of(cell.begin(), cell.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The first problem of a barcode cell's shape, if any.
std::optional<ProblemKind> barcode_shape(std::string_view code) {
  // Comes first because "6,13999E12" is made of printable bytes and would pass is_barcode_text.
  if (const auto shape = number_shape(code)) return shape;
  if (!is_barcode_text(code)) return ProblemKind::Barcode;
  if (lost_leading_zero(code)) return ProblemKind::LeadingZero;
  return std::nullopt;
}

}  // namespace

tl::expected<std::vector<Product>, std::vector<Problem>> parse_catalogue(
    std::string_view text, Currency currency, std::optional<std::span<const std::string_view>> vat_classes) {
  // Has to come before the header is read: matching column names folds them through ICU, which
  // throws on invalid UTF-8.
  if (auto fault = encoding_problem(text, kColumnNames)) return tl::unexpected(std::vector<Problem>{std::move(*fault)});
  const std::vector<Row> rows = read_rows(text, detect_separator(text));
  // No rows means the text is blank; a header without cells means that a quote opened in it is
  // never closed.
  if (rows.empty() || !rows.front().cells) return tl::unexpected(only("reference", ProblemKind::Header));

  const std::vector<std::string>& header = *rows.front().cells;
  std::array<std::size_t, column_count> at{};
  for (std::size_t c = 0; c < column_count; ++c) {
    const auto found = find_column(header, kColumnNames[c]);
    // Stops at the first column not found, since without its position the rows cannot be read.
    if (!found) return tl::unexpected(only(kColumnNames[c], ProblemKind::Header));
    at[c] = *found;
  }
  // Letters a legacy code page cannot hold (Arabic in Windows-1252) come as
  // "?", a byte the first check cannot see: the file was still not saved as
  // UTF-8.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // A row with an unclosed quote has no cells to look at; the main loop reports it as Format.
    if (!row.cells) continue;
    for (const Column column : {reference, nom_fr, nom_ar}) {
      const std::string_view cell = cell_at(*row.cells, at[column]);
      if (lost_to_question_marks(cell)) {
        return tl::unexpected(only(kColumnNames[column], ProblemKind::Encoding, row.line));
      }
    }
  }
  // Unknown and repeated columns are reported together, and no row is checked until there are
  // none.
  if (auto refused = header_problems(header, kColumnNames); !refused.empty()) return tl::unexpected(std::move(refused));

  std::vector<Product> products;
  std::vector<Seen> seen;
  std::unordered_map<DerivedId, std::size_t, DerivedIdHash> by_id;  // id -> index in products
  std::vector<Problem> problems;

  // What a row has added before its problem is found stays. If the first row of a product has good
  // names but a bad level, the product is still known, and later rows may leave the names empty
  // without being reported as Missing.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const auto fail = [&](Column column, ProblemKind kind) {
      problems.push_back(Problem{std::string(kColumnNames[column]), row.line, kind});
    };
    // A row shorter than the header is accepted: cell_at reads its absent cells as empty. A longer
    // one often means a separator typed inside a cell, which would shift the values.
    if (!row.cells || row.cells->size() > header.size()) {
      fail(reference, ProblemKind::Format);
      continue;
    }
    // Gives a trimmed view into the row's own strings, so whatever a product keeps has to be
    // copied.
    const auto cell = [&](Column column) { return cell_at(*row.cells, at[column]); };

    if (cell(reference).empty()) {
      fail(reference, ProblemKind::Missing);
      continue;
    }
    if (has_hidden_character(cell(reference), false)) {
      fail(reference, ProblemKind::Hidden);
      continue;
    }
    // An EAN typed as the reference: in a number column its digits are lost.
    if (const auto shape = number_shape(cell(reference))) {
      fail(reference, *shape);
      continue;
    }
    // The id ignores case and outer white space: "ab-1" and "AB-1" are one product, which keeps
    // the spelling of its first row.
    const DerivedId id = reference_id(cell(reference));
    std::size_t index;
    if (const auto found = by_id.find(id); found != by_id.end()) {
      // A continuation row: what it repeats must agree with the first row.
      index = found->second;
      const Product& product = products[index];
      const std::pair<Column, const std::string*> texts[] = {
          {nom_fr, &product.nom_fr}, {nom_ar, &product.nom_ar}, {tva, &product.tva}};
      // An empty cell repeats nothing and so agrees. A filled one must match exactly, case
      // included.
      const auto differs = std::find_if(std::begin(texts), std::end(texts), [&](const auto& t) {
        return !cell(t.first).empty() && cell(t.first) != *t.second;
      });
      if (differs != std::end(texts)) {
        fail(differs->first, ProblemKind::Differs);
        continue;
      }
      if (!cell(decimal).empty() &&
          parse_yes_no(cell(decimal)) != (product.decimal ? YesNo::yes : YesNo::no)) {
        fail(decimal, ProblemKind::Differs);
        continue;
      }
    } else {
      // The decimal column is not in this list: parse_yes_no reads an empty cell as unreadable,
      // which is reported below as YesNo.
      const Column required[] = {nom_fr, nom_ar, tva};
      const auto empty = std::find_if(std::begin(required), std::end(required),
                                      [&](Column c) { return cell(c).empty(); });
      if (empty != std::end(required)) {
        fail(*empty, ProblemKind::Missing);
        continue;
      }
      // Names are kept as typed, trimmed: a TAB, a NUL or a direction mark
      // inside would be printed on every ticket.
      const Column names[] = {nom_fr, nom_ar};
      const auto hidden = std::find_if(std::begin(names), std::end(names),
                                       [&](Column c) { return has_hidden_character(cell(c), false); });
      if (hidden != std::end(names)) {
        fail(*hidden, ProblemKind::Hidden);
        continue;
      }
      const auto too_long = std::find_if(std::begin(names), std::end(names), [&](Column c) {
        // Counts characters and not bytes, as an Arabic letter takes two bytes in UTF-8.
        return kernel::unicode::count_scalars(cell(c)) > max_chars(kColumnNames[c]);
      });
      if (too_long != std::end(names)) {
        fail(*too_long, ProblemKind::TooLong);
        continue;
      }
      // The comparison is exact, case included. Without a list, a class that is not empty is taken
      // as typed.
      if (vat_classes && std::find(vat_classes->begin(), vat_classes->end(), cell(tva)) == vat_classes->end()) {
        fail(tva, ProblemKind::VatClass);
        continue;
      }
      const YesNo is_decimal = parse_yes_no(cell(decimal));
      if (is_decimal == YesNo::unreadable) {
        fail(decimal, ProblemKind::YesNo);
        continue;
      }
      // by_id, products and seen grow together from here to the end of the branch, with no way out
      // in between; that keeps one index good for both vectors.
      index = products.size();
      by_id.emplace(id, index);
      products.push_back(Product{row.line,
                                 std::string(cell(reference)),
                                 *kernel::ids::ProductId::from_bytes(id),
                                 std::string(cell(nom_fr)),
                                 std::string(cell(nom_ar)),
                                 std::string(cell(tva)),
                                 is_decimal == YesNo::yes,
                                 {},
                                 {},
                                 {},
                                 {}});
      seen.emplace_back();
    }
    // Taken after the push_back above, which may move the products in memory. Nothing is added to
    // products for the rest of the row.
    Product& product = products[index];

    // Needed on continuation rows too, since it says which level the barcode and price of the row
    // belong to.
    const std::string_view level_code = cell(niveau);
    if (level_code.empty()) {
      fail(niveau, ProblemKind::Missing);
      continue;
    }
    if (!inventory::is_valid_code(level_code)) {
      fail(niveau, ProblemKind::LevelCode);
      continue;
    }
    if (is_dot_thousands(cell(contenance))) {
      fail(contenance, ProblemKind::Ambiguous);
      continue;
    }
    const auto per = Qty::parse(cell(contenance));
    if (!per || !kernel::within_ceiling(*per)) {
      fail(contenance, ProblemKind::Quantity);
      continue;
    }

    // Either cell announces a price break, so a minimum typed alone still has its price cell read.
    // Both are read before the level is added: a row refused here leaves the product's levels
    // unchanged.
    const bool has_break = !cell(prix).empty() || !cell(a_partir_de).empty();
    std::optional<Money> price;
    Qty min = kOneBaseUnit;  // an empty minimum means one base unit
    if (has_break) {
      price = parse_number(cell(prix), currency);
      if (!price || !kernel::within_ceiling(*price)) {
        fail(prix, ProblemKind::Amount);
        continue;
      }
      if (!cell(a_partir_de).empty()) {
        if (is_dot_thousands(cell(a_partir_de))) {
          fail(a_partir_de, ProblemKind::Ambiguous);
          continue;
        }
        const auto typed = Qty::parse(cell(a_partir_de));
        if (!typed || !kernel::within_ceiling(*typed)) {
          fail(a_partir_de, ProblemKind::Quantity);
          continue;
        }
        min = *typed;
      }
    }

    const auto level = std::find_if(product.levels.begin(), product.levels.end(),
                                     [&](const inventory::Level& l) { return l.code == level_code; });
    if (level != product.levels.end()) {
      // A level may come back on several rows, one per price break, but with the same content each
      // time.
      if (level->per != *per) {
        fail(contenance, ProblemKind::Level);
        continue;
      }
    } else {
      // The new level is tried on a copy, because Packaging::make judges the whole set. When it
      // refuses, the product keeps the last set that passed.
      std::vector<inventory::Level> levels = product.levels;
      levels.push_back(inventory::Level{std::string(level_code), *per});
      if (!inventory::Packaging::make(levels, product.decimal)) {
        fail(contenance, ProblemKind::Packaging);
        continue;
      }
      product.levels = std::move(levels);
      // Grows with levels, so the same index in both gives a level and its row.
      product.level_lines.push_back(row.line);
    }

    if (const std::string_view barcode = cell(code_barre); !barcode.empty()) {
      if (const auto shape = barcode_shape(barcode)) {
        fail(code_barre, *shape);
        continue;
      }
      auto& barcode_level = seen[index].barcode_level;
      // The same barcode repeated for the same level is accepted and stored once; for another
      // level of the product it is a problem. Barcodes of different products are not compared
      // here.
      const auto [listed, added] = barcode_level.try_emplace(std::string(barcode), level_code);
      if (added) {
        product.barcodes.push_back(Barcode{std::string(barcode), std::string(level_code), row.line});
      } else if (listed->second != level_code) {
        fail(code_barre, ProblemKind::Barcode);
        continue;
      }
    }

    if (has_break) {
      // An empty minimum has become 1000 thousandths by now, so this can only refuse a typed one.
      if (min.milli <= 0) {
        fail(a_partir_de, ProblemKind::Quantity);
        continue;
      }
      auto list = std::find_if(product.prices.begin(), product.prices.end(),
                               [&](const LevelPrices& p) { return p.level == level_code; });
      // For a level without a list yet this equals prices.size(), the very index the push_back
      // below will give it. With one list stored, a new level gets 1.
      const auto list_index = static_cast<std::size_t>(list - product.prices.begin());
      // An empty minimum and a typed one of one unit are both 1000, so the second row for that
      // level is Repeated.
      if (!seen[index].breaks.emplace(list_index, min.milli).second) {
        fail(a_partir_de, ProblemKind::Repeated);
        continue;
      }
      if (list == product.prices.end()) {
        product.prices.push_back(LevelPrices{std::string(level_code), {}});
        // The push_back may have moved the lists, so the iterator is taken again.
        list = product.prices.end() - 1;
      }
      list->breaks.push_back(PriceBreak{min, *price});
    }
  }

  if (!problems.empty()) return tl::unexpected(std::move(problems));
  for (auto& product : products) {
    for (auto& list : product.prices) {
      // Rows may give the minimums as 10, 1, 5; they leave as 1, 5, 10. Equal ones were refused
      // above.
      std::stable_sort(list.breaks.begin(), list.breaks.end(),
                       [](const PriceBreak& a, const PriceBreak& b) { return a.min < b.min; });
    }
  }
  return products;
}

}  // namespace import
