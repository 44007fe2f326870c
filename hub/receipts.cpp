/*
 * Looks up and inserts command_receipts rows, so that a command sent again can be answered with
 * its stored number. The reads go through absent, which turns a missing row into an empty optional
 * and leaves other failures as errors. find_command_receipt also compares the digest, while
 * receipt_number_of_command and posted_warehouse go by the command alone. No transaction is opened
 * here, so lookup and later insert belong together only inside the caller's.
 */
#include "hub/receipts.hpp"

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub {

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn,
                                                                               std::string_view command) {
  return absent(
      query_row<col::Integer, col::Text>(conn, "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<std::optional<RowOf<col::Text>>> query_receipt_number(Connection& conn, std::string_view command) {
  return absent(query_row<col::Text>(conn, "SELECT number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<std::optional<std::string>> find_command_receipt(Store& store, std::string_view command,
                                                           std::int64_t digest) {
  auto row = query_command_receipt(store.connection(), command);
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto& [stored_digest, number] = **row;
  // The command is known but its content differs, so the old number must not be passed off as the
  // answer.
  if (stored_digest != digest) return tl::unexpected(HubError::conflict());
  return std::optional<std::string>(std::move(number));
}

HubResult<std::optional<std::string>> receipt_number_of_command(Store& store, const IdBytes& command) {
  return query_receipt_number(store.connection(), id_text(command));
}

// The receipt is checked first: without one, stock_movements is not read. LIMIT 1 has no ORDER BY,
// so with several warehouses the choice among them is not fixed.
HubResult<std::optional<IdBytes>> posted_warehouse(Store& store, const IdBytes& command, const IdBytes& document) {
  auto number = receipt_number_of_command(store, command);
  if (!number) return tl::unexpected(std::move(number.error()));
  if (!*number) return std::optional<IdBytes>();
  // Param keeps only a view of this text, so it has to outlive the bind.
  const std::string source = id_text(document);
  auto row = absent(query_row<col::Text>(store.connection(),
                                         "SELECT warehouse FROM stock_movements WHERE source = ?1 LIMIT 1", {source}));
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<IdBytes>();
  auto id = kernel::Id<void>::parse(**row);
  if (!id) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return std::optional<IdBytes>(id->bytes());
}

HubResult<void> save_command_receipt(Store& store, std::string_view command, std::int64_t digest,
                                     std::string_view number) {
  auto stmt = store.connection().prepare_kept(
      "INSERT INTO command_receipts (command, digest, number) VALUES (?1, ?2, ?3)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  // Each step runs only if the one before succeeded, so the insert cannot run half bound and
  // `done` keeps the first failure.
  SqlResult<void> done = stmt->bind(1, command);
  if (done) done = stmt->bind(2, digest);
  if (done) done = stmt->bind(3, number);
  if (done) done = stmt->run();
  if (!done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

}  // namespace hub
