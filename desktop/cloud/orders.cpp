#include "desktop/cloud/orders.hpp"

#include "desktop/commands/amounts.hpp"
#include "desktop/commands/payment_method.hpp"
#include "desktop/commands/payments.hpp"
#include "hub/partners.hpp"
#include "hub/receipts.hpp"
#include "hub/receivables.hpp"
#include "relay/ids.hpp"

namespace desktop {
namespace {

tl::expected<std::optional<std::string>, std::string> recorded_under(hub::Store& books, std::string_view command) {
  auto bytes = parse_id(command);
  if (!bytes) return tl::unexpected(bytes.error());
  auto number = hub::receipt_number_of_command(books, *bytes);
  if (!number) return tl::unexpected(error_text(number.error()));
  return *number;
}

}  // namespace

tl::expected<std::string, std::string> order_command(std::string_view order_id) {
  const auto any = relay::read_any_uuid(order_id);
  if (!any) return tl::unexpected(std::string("id"));
  const IdBytes read = *any;
  IdBytes key = read;
  key[6] = static_cast<std::uint8_t>(0x70 | (read[6] & 0x0F));
  key[8] = static_cast<std::uint8_t>(0x80 | (read[8] & 0x3F));
  const std::uint64_t index = (std::uint64_t{0x64} << 56) + 256u * read[6] + read[8];
  return derived_id(key, index);
}

tl::expected<std::optional<std::string>, std::string> order_recorded(hub::Store& books, std::string_view order_id) {
  auto command = order_command(order_id);
  if (!command) return tl::unexpected(command.error());
  return recorded_under(books, *command);
}

tl::expected<std::string, std::string> collection_command(std::string_view collection_id) {
  auto id = parse_id(collection_id);
  if (!id) return tl::unexpected(id.error());
  return derived_id(*id, 52);
}

tl::expected<std::optional<std::string>, std::string> collection_recorded(hub::Store& books,
                                                                          std::string_view collection_id) {
  auto command = collection_command(collection_id);
  if (!command) return tl::unexpected(command.error());
  return recorded_under(books, *command);
}

std::string method_text(const relay::Collection& collection, std::string_view member) {
  if (!collection.method.is_object()) return {};
  auto it = collection.method.find(std::string(member));
  if (it == collection.method.end() || !it->is_string()) return {};
  return std::string(trimmed(it->get_ref<const std::string&>()));
}

tl::expected<dto::PostedDto, std::string> receive_collection(hub::Store& books, const HubConfig& config,
                                                            const std::optional<Session>& session,
                                                            const relay::Collection& collection) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  if (collection.state != "receiving") return tl::unexpected(std::string("not_pending"));
  auto partner = hub::partners::by_id(books, collection.customer_id);
  if (!partner) return tl::unexpected(error_text(partner.error()));
  if (!*partner || (*partner)->kind != hub::partners::PartnerKind::customer) {
    return tl::unexpected(std::string("customer"));
  }
  auto amount = account_amount_of(config, collection.amount);
  if (!amount) return tl::unexpected(amount.error());

  // The kind as sent (untrimmed); the other members trimmed.
  std::string kind;
  if (collection.method.is_object()) {
    auto it = collection.method.find("kind");
    if (it != collection.method.end() && it->is_string()) kind = it->get<std::string>();
  }
  using Kind = MethodParts::Kind;
  MethodParts parts;
  if (kind == "cash") {
    parts.kind = Kind::cash;
  } else if (kind == "cheque") {
    parts = {Kind::cheque, method_text(collection, "number"), method_text(collection, "bank"),
             parse_day(method_text(collection, "due")), {}};
  } else if (kind == "card") {
    parts = {Kind::card, method_text(collection, "reference"), {}, {}, method_text(collection, "network")};
  } else {
    return tl::unexpected(std::string("method"));
  }
  auto method = method_of<hub::AccountPaymentMethod>(std::move(parts));
  if (!method) return tl::unexpected(method.error());

  auto command_text = collection_command(collection.id);
  if (!command_text) return tl::unexpected(command_text.error());
  auto command = parse_id(*command_text);
  if (!command) return tl::unexpected(command.error());
  auto receipt_id = parse_id(derived_id(*command, 0));
  if (!receipt_id) return tl::unexpected(receipt_id.error());
  auto customer = parse_id(collection.customer_id);
  if (!customer) return tl::unexpected(customer.error());
  auto day = parse_day(collection.taken_on);
  if (!day) return tl::unexpected(std::string("day"));

  const bool cash = std::holds_alternative<hub::account_method::Cash>(*method);
  const hub::receivables::CustomerReceiptRecord record{std::move(*method), *command, *receipt_id,
                                                      *customer,         *amount,  *day};
  auto posted = hub::receivables::receive_payment(
      books, record, cash ? std::optional<std::string_view>(config.drawer) : std::nullopt);
  if (!posted) return tl::unexpected(payment_error(posted.error()));
  return dto::PostedDto{posted->number, posted->replayed, config.demo};
}

}  // namespace desktop
