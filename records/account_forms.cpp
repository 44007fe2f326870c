/*
 * Turns JSON values into the four account form records, each through the shared from_value
 * template with its own type; a failed read comes back as an error text instead of a record.
 */
#include "records/account_forms.hpp"

namespace desktop::dto {

tl::expected<ChequeMoveDto, std::string> cheque_move_from_value(const nlohmann::json& value) {
  return from_value<ChequeMoveDto>(value);
}
tl::expected<AccountPaymentDto, std::string> account_payment_from_value(const nlohmann::json& value) {
  return from_value<AccountPaymentDto>(value);
}
tl::expected<ExpenseFormDto, std::string> expense_form_from_value(const nlohmann::json& value) {
  return from_value<ExpenseFormDto>(value);
}
tl::expected<PartnerFormDto, std::string> partner_form_from_value(const nlohmann::json& value) {
  return from_value<PartnerFormDto>(value);
}

}  // namespace desktop::dto
