// The argument records of the commands: a JSON object of arguments, each of
// its values read as every form, line and payment record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/account_forms.hpp"
#include "records/capture_forms.hpp"
#include "records/catalogue_forms.hpp"
#include "records/checkout.hpp"
#include "records/delivery_forms.hpp"
#include "records/promotion_forms.hpp"
#include "records/return_forms.hpp"
#include "records/stock_forms.hpp"

namespace {

using namespace desktop::dto;

// The comma fold reads the one value as each T in turn, left to right. The results are cast to
// void, since only the reading is exercised.
template <class... T>
void read_as_each(const nlohmann::json& value) {
  ((void)from_value<T>(value), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value instead of a
  // throw.
  const auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  auto each = [](const nlohmann::json& v) {
    read_as_each<CheckoutDto, PaymentDto, PricedDto, TaxDto, FreeDto, ChequeMoveDto, AccountPaymentDto,
                 ExpenseFormDto, PartnerFormDto, EntryFieldsDto, ProductFormDto, ReturnableDto, DeliveryFormDto,
                 DeliveryMoveDto, PromotionDto, VariantLabelDto, ReturnFormDto, PurchaseFormDto, WarehouseDto,
                 TransferDto, VanCountDto, LotDto, ReturnablesBackDto>(v);
  };
  each(args);
  // The document itself has been read once already, then its direct members are: {"a":1,"b":{}}
  // gives three rounds, on the object, on 1 and on {}. A scalar stays out, as iterating it would
  // yield itself again.
  if (args.is_object() || args.is_array()) {
    for (const auto& v : args) each(v);
  }
  return 0;
}
