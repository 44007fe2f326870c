#pragma once
// The catalogue forms: a product with its packaging levels, price breaks,
// barcodes, minimum stock and returnable packaging, and a kind of returnable
// packaging. The form is the whole product, not a change to it. The readers
// check JSON kinds and keys only; quantities, prices and ids stay texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/catalogue_answers.hpp"
#include "records/reader.hpp"

namespace desktop::dto {

struct ProductLevelDto {
  std::string code;     // level code, unique within the product
  std::string per;      // quantity text: base units in one unit of this level, "1" for the base level
  std::string barcode;  // the level's own barcode; blank: none
};

struct ProductPriceDto {
  std::string level;  // level code the break is for
  std::string min;    // quantity text: units of that level from which the price applies
  std::string unit;   // amount text: price of one unit of that level, tax excluded
};

// Argument `form` of hub_save_product.
struct ProductFormDto {
  std::optional<std::string> id;  // none: a new product, which takes the call's fresh id
  std::string name_fr;
  std::string name_ar;
  std::string vat;                      // VAT class code of the tax pack
  bool decimal = false;                 // sold loose: the base unit may be counted in fractions
  std::vector<ProductLevelDto> levels;  // base unit first
  std::vector<ProductPriceDto> prices;
  std::vector<std::pair<std::string, std::string>> extra_barcodes;  // [barcode, level code]
  std::string minimum;                                              // quantity text in base units; empty: no minimum
  // [level code, returnable id, per]: `per` units of the packaging go out with one unit of the level
  std::vector<std::tuple<std::string, std::string, std::int64_t>> returnables;
  // The catalogue item the form was opened from: a save over a product
  // changed since then is refused. None: no such check.
  std::optional<CatalogueProductDto> opened;
};

// Argument `form` of hub_save_returnable; also the rows of hub_returnables.
struct ReturnableDto {
  std::optional<std::string> id;  // none: a new kind, which takes the call's fresh id
  std::string name_fr;
  std::string name_ar;
  bool active = false;  // packaging not in use is not booked on new sales
};

template <>
struct Record<ProductLevelDto> {
  static constexpr std::string_view name = "ProductLevelDto";
  static constexpr auto fields = std::make_tuple(req("code", &ProductLevelDto::code), req("per", &ProductLevelDto::per),
                                                 req("barcode", &ProductLevelDto::barcode));
};
template <>
struct Record<ProductPriceDto> {
  static constexpr std::string_view name = "ProductPriceDto";
  static constexpr auto fields = std::make_tuple(
      req("level", &ProductPriceDto::level), req("min", &ProductPriceDto::min), req("unit", &ProductPriceDto::unit));
};
template <>
struct Record<ProductFormDto> {
  static constexpr std::string_view name = "ProductFormDto";
  static constexpr auto fields =
      std::make_tuple(opt("id", &ProductFormDto::id), req("name_fr", &ProductFormDto::name_fr),
                      req("name_ar", &ProductFormDto::name_ar), req("vat", &ProductFormDto::vat),
                      req("decimal", &ProductFormDto::decimal), req("levels", &ProductFormDto::levels),
                      req("prices", &ProductFormDto::prices), dflt("extra_barcodes", &ProductFormDto::extra_barcodes),
                      dflt("minimum", &ProductFormDto::minimum), dflt("returnables", &ProductFormDto::returnables),
                      skip_empty("opened", &ProductFormDto::opened));
};
template <>
struct Record<ReturnableDto> {
  static constexpr std::string_view name = "ReturnableDto";
  static constexpr auto fields =
      std::make_tuple(opt("id", &ReturnableDto::id), req("name_fr", &ReturnableDto::name_fr),
                      req("name_ar", &ReturnableDto::name_ar), req("active", &ReturnableDto::active));
};

// Named readers, for the callers that know them by these names.
tl::expected<ProductFormDto, std::string> product_form_from_value(const nlohmann::json& value);
tl::expected<ProductLevelDto, std::string> product_level_from_value(const nlohmann::json& value);
tl::expected<ProductPriceDto, std::string> product_price_from_value(const nlohmann::json& value);
tl::expected<ReturnableDto, std::string> returnable_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
