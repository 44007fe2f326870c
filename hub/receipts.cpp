#include "hub/receipts.hpp"

#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub {

HubResult<std::optional<std::string>> find_command_receipt(Store& store, std::string_view command,
                                                           std::int64_t digest) {
  auto row = absent(query_row<col::Integer, col::Text>(
      store.connection(), "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto& [stored_digest, number] = **row;
  if (stored_digest != digest) return tl::unexpected(HubError::conflict());
  return std::optional<std::string>(std::move(number));
}

HubResult<std::optional<std::string>> receipt_number_of_command(Store& store, const IdBytes& command) {
  const std::string text = id_text(command);
  return absent(
      query_row<col::Text>(store.connection(), "SELECT number FROM command_receipts WHERE command = ?1", {text}));
}

HubResult<void> save_command_receipt(Store& store, std::string_view command, std::int64_t digest,
                                     std::string_view number) {
  auto stmt = store.connection().prepare_kept(
      "INSERT INTO command_receipts (command, digest, number) VALUES (?1, ?2, ?3)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  SqlResult<void> done = stmt->bind(1, command);
  if (done) done = stmt->bind(2, digest);
  if (done) done = stmt->bind(3, number);
  if (done) done = stmt->run();
  if (!done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

}  // namespace hub
