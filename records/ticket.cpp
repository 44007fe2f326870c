/*
 * Reads the ticket argument through from_value and Record<TicketDto>'s field list.
 */
#include "records/ticket.hpp"

namespace desktop::dto {

tl::expected<TicketDto, std::string> ticket_from_value(const nlohmann::json& value) {
  return from_value<TicketDto>(value);
}

}  // namespace desktop::dto
