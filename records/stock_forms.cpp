/*
 * Gives each stock form a named reader over the shared from_value template, which works from the
 * form's Record field list in the header. The result holds either the filled form or an error
 * text, so callers must test it before use.
 */
#include "records/stock_forms.hpp"

namespace desktop::dto {

tl::expected<PurchaseFormDto, std::string> purchase_form_from_value(const nlohmann::json& value) {
  return from_value<PurchaseFormDto>(value);
}
tl::expected<PurchaseLineFormDto, std::string> purchase_line_form_from_value(const nlohmann::json& value) {
  return from_value<PurchaseLineFormDto>(value);
}
tl::expected<WarehouseDto, std::string> warehouse_from_value(const nlohmann::json& value) {
  return from_value<WarehouseDto>(value);
}
tl::expected<TransferDto, std::string> transfer_from_value(const nlohmann::json& value) {
  return from_value<TransferDto>(value);
}
tl::expected<TransferLineDto, std::string> transfer_line_from_value(const nlohmann::json& value) {
  return from_value<TransferLineDto>(value);
}
tl::expected<VanCountDto, std::string> van_count_from_value(const nlohmann::json& value) {
  return from_value<VanCountDto>(value);
}
tl::expected<VanCountLineDto, std::string> van_count_line_from_value(const nlohmann::json& value) {
  return from_value<VanCountLineDto>(value);
}
// Record<LotDto> sets skip_unknown, as Record<WarehouseDto> does, so extra keys in an element are
// passed over. The other forms here do not set it.
tl::expected<LotDto, std::string> lot_from_value(const nlohmann::json& value) { return from_value<LotDto>(value); }
tl::expected<ReturnablesBackDto, std::string> returnables_back_from_value(const nlohmann::json& value) {
  return from_value<ReturnablesBackDto>(value);
}

}  // namespace desktop::dto
