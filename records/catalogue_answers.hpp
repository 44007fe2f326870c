#pragma once
// The catalogue leaving the core: the answer of hub_catalogue (also the body
// of the stock push), the import result, variant rows and the shelf label.
// Every value is final text when it reaches these records: ids, amount texts
// in the books' currency, quantity texts, day texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"
#include "records/writer.hpp"

namespace desktop::dto {

struct PriceBreakDto {
  std::string level;  // level code the break prices
  std::string min;    // quantity text: minimum count of that level
  std::string unit;   // amount text: price of one unit of the level

  friend bool operator==(const PriceBreakDto&, const PriceBreakDto&) = default;
};

struct CatalogueProductDto {
  std::string id;
  std::string name_fr;
  std::string name_ar;
  std::vector<std::string> barcodes;                          // first elements of barcode_levels, same order
  std::vector<std::pair<std::string, std::string>> levels;    // [level code, base units in one unit], base first
  std::string on_hand;                                        // quantity text in the counter warehouse
  std::vector<PriceBreakDto> prices;
  std::vector<std::pair<std::string, std::string>> barcode_levels;  // [barcode, level code it sells]
  std::string vat;                                            // VAT code, e.g. "std"
  bool decimal = false;                                       // quantities may have decimals
  std::optional<std::string> minimum;                         // quantity text; left out when none
  std::vector<std::tuple<std::string, std::string, std::int64_t>> returnables;  // [level, returnable id, per unit]; left out when empty
};

// Filled for the stock push only.
struct CatalogueCustomerDto {
  std::string id;
  std::string name;
  std::string phone;
  std::string terms;                // "cash_only", "limit" or "unlimited"
  std::optional<std::string> limit;  // amount text, only for "limit"
  std::string balance;              // amount text owed now (zero text when nothing)
  bool over = false;                // terms "limit" and balance above limit
};

// Filled for the stock push only.
struct CatalogueVanDto {
  std::string id;
  std::string name;
  std::vector<std::pair<std::string, std::string>> stock;  // [product id, quantity text], non-zero only
};

struct CatalogueDto {
  std::string site;
  std::string warehouse;  // counter warehouse id
  std::string currency;
  bool demo = false;
  std::vector<CatalogueProductDto> items;
  std::vector<CatalogueCustomerDto> customers;  // left out when empty
  std::vector<CatalogueVanDto> vans;            // left out when empty
  std::string fingerprint;                      // content_fingerprint of the record written with this empty
};

struct ImportProblemDto {
  std::uint64_t row = 0;  // CSV row as the import numbers it; 0 when no single row
  std::string column;     // header name, or the refused record's reference or code; may be empty
  std::string problem;    // snake_case problem code
};

// A stored barcode (not an in-store code the books gave) that the file's
// code for its level replaced.
struct ImportReplacedDto {
  std::uint64_t row = 0;  // CSV row that gave the level its new barcode
  std::string code;       // the barcode the books no longer hold
};

struct ImportResultDto {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;
  std::uint32_t unchanged = 0;
  std::vector<ImportProblemDto> problems;  // not empty: nothing imported, the counts 0
  std::vector<ImportReplacedDto> replaced{};  // left out when empty
};

struct VariantDto {
  std::string product;
  std::string family;    // the family's model product; the model is its own family
  std::string label_fr;  // empty on the model's own row
  std::string label_ar;
};

struct ShelfLabelDto {
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::string level;
  std::string code;                    // barcode printed
  std::optional<std::string> modules;  // 95 "0"/"1" modules; none when `code` is not a valid EAN-13
  std::optional<std::string> price;    // amount text of one unit; none when the level has no price
  bool assigned = false;               // this call gave the level an in-store code
};

template <>
struct Record<PriceBreakDto> {
  static constexpr std::string_view name = "PriceBreakDto";
  static constexpr auto fields = std::make_tuple(req("level", &PriceBreakDto::level), req("min", &PriceBreakDto::min),
                                                 req("unit", &PriceBreakDto::unit));
};
template <>
struct Record<CatalogueProductDto> {
  using P = CatalogueProductDto;
  static constexpr std::string_view name = "CatalogueProductDto";
  static constexpr auto fields = std::make_tuple(
      req("id", &P::id), req("name_fr", &P::name_fr), req("name_ar", &P::name_ar), req("barcodes", &P::barcodes),
      req("levels", &P::levels), req("on_hand", &P::on_hand), req("prices", &P::prices),
      req("barcode_levels", &P::barcode_levels), req("vat", &P::vat), req("decimal", &P::decimal),
      skip_empty("minimum", &P::minimum), skip_empty("returnables", &P::returnables));
};
template <>
struct Record<CatalogueCustomerDto> {
  using C = CatalogueCustomerDto;
  static constexpr std::string_view name = "CatalogueCustomerDto";
  static constexpr auto fields =
      std::make_tuple(req("id", &C::id), req("name", &C::name), req("phone", &C::phone), req("terms", &C::terms),
                      opt("limit", &C::limit), req("balance", &C::balance), req("over", &C::over));
};
template <>
struct Record<CatalogueVanDto> {
  static constexpr std::string_view name = "CatalogueVanDto";
  static constexpr auto fields = std::make_tuple(req("id", &CatalogueVanDto::id), req("name", &CatalogueVanDto::name),
                                                 req("stock", &CatalogueVanDto::stock));
};
template <>
struct Record<CatalogueDto> {
  using C = CatalogueDto;
  static constexpr std::string_view name = "CatalogueDto";
  static constexpr auto fields = std::make_tuple(
      req("site", &C::site), req("warehouse", &C::warehouse), req("currency", &C::currency), req("demo", &C::demo),
      req("items", &C::items), skip_empty("customers", &C::customers), skip_empty("vans", &C::vans),
      req("fingerprint", &C::fingerprint));
};
template <>
struct Record<ImportProblemDto> {
  static constexpr std::string_view name = "ImportProblemDto";
  static constexpr auto fields =
      std::make_tuple(req("row", &ImportProblemDto::row), req("column", &ImportProblemDto::column),
                      req("problem", &ImportProblemDto::problem));
};
template <>
struct Record<ImportReplacedDto> {
  static constexpr std::string_view name = "ImportReplacedDto";
  static constexpr auto fields =
      std::make_tuple(req("row", &ImportReplacedDto::row), req("code", &ImportReplacedDto::code));
};
template <>
struct Record<ImportResultDto> {
  static constexpr std::string_view name = "ImportResultDto";
  static constexpr auto fields =
      std::make_tuple(req("created", &ImportResultDto::created), req("updated", &ImportResultDto::updated),
                      req("unchanged", &ImportResultDto::unchanged), req("problems", &ImportResultDto::problems),
                      skip_empty("replaced", &ImportResultDto::replaced));
};
template <>
struct Record<VariantDto> {
  static constexpr std::string_view name = "VariantDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &VariantDto::product), req("family", &VariantDto::family),
                      req("label_fr", &VariantDto::label_fr), req("label_ar", &VariantDto::label_ar));
};
template <>
struct Record<ShelfLabelDto> {
  using L = ShelfLabelDto;
  static constexpr std::string_view name = "ShelfLabelDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &L::product), req("name_fr", &L::name_fr), req("name_ar", &L::name_ar),
                      req("level", &L::level), req("code", &L::code), opt("modules", &L::modules),
                      opt("price", &L::price), req("assigned", &L::assigned));
};

// Sets `fingerprint` to the content_fingerprint of the record's answer text
// written with an empty `fingerprint`. "json" (and the field left empty) when
// a text in it is not valid UTF-8.
tl::expected<void, std::string> set_catalogue_fingerprint(CatalogueDto& catalogue);

// The record's answer text with that fingerprint set, the record written
// once; "json" as above.
tl::expected<std::string, std::string> catalogue_answer_text(CatalogueDto catalogue);

// Writes that same answer text item by item, so that a large catalogue is
// never held as a record: the head's fields first, each item as it comes,
// then the head's customers and vans (its items are not written).
class CatalogueTextWriter {
 public:
  // `items`: how many are coming, for the room taken at once.
  CatalogueTextWriter(const CatalogueDto& head, std::size_t items);
  void add(const CatalogueProductDto& item) { write_value(w_, item); }
  // The text with its fingerprint filled in place; "json" as above.
  tl::expected<std::string, std::string> finish();

 private:
  const CatalogueDto& head_;
  JsonWriter w_;
};

// The stock push as a value tree: the answer's fields (same omissions), every
// object's keys in ascending byte order. "json" when it cannot be built.
tl::expected<nlohmann::json, std::string> stock_push_body(const CatalogueDto& catalogue);

// The text sent to the relay: the tree with `taken_at_ms` (the round's Unix
// time in ms) added, compact.
tl::expected<std::string, std::string> stock_push_text(const CatalogueDto& catalogue, std::int64_t taken_at_ms);

// ImportProblemDto { row: 3, column: "Prix", problem: "bad_price" }
std::string problem_text(const ImportProblemDto& problem);
// [<problem>, <problem>]: the list in the failure text of the demo rebuild.
std::string problems_text(const std::vector<ImportProblemDto>& problems);

}  // namespace desktop::dto
