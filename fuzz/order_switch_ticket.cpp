// The order's end (argument `end` of hub_close_order), the switch to real
// books (argument `form` of hub_switch_to_real, and its marker file) and the
// ticket: the input read as a marker's text, and as JSON, its arguments
// object and each of its values read as each record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/company_answers.hpp"
#include "records/order_end.hpp"
#include "records/ticket.hpp"

namespace {

using namespace desktop::dto;

void read_each(const nlohmann::json& value) {
  (void)from_value<OrderEnd>(value);
  (void)from_value<TicketDto>(value);
  (void)ticket_from_value(value);
  (void)switch_from_value(value);
  (void)switch_arg(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)read_switch(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  read_each(args);
  if (args.is_object() || args.is_array()) {
    for (const auto& v : args) read_each(v);
  }
  return 0;
}
