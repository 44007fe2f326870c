#include "hub/partners.hpp"

#include <string>

namespace hub::partners {

SqlResult<PartnerRow> row_mapper(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::Text, col::Text, col::Text, col::Text, col::Text,
                            col::Text, col::Text, col::OptInteger, col::OptText, col::OptInteger, col::Flag>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [id, kind, name, phone, address, nif, nis, rc, ai, terms, limit_minor, currency, exponent, active] = *cells;
  return PartnerRow{std::move(id),   std::move(kind),     std::move(name),  std::move(phone), std::move(address),
                    std::move(nif),  std::move(nis),      std::move(rc),    std::move(ai),    std::move(terms),
                    limit_minor,     std::move(currency), exponent,         active};
}

}  // namespace hub::partners

// partners::query_row hides the generic hub::query_row here: the reads name it in full.
namespace hub::partners {

HubResult<std::optional<RowOf<col::Text>>> query_kind(Connection& conn, std::string_view partner) {
  return absent(hub::query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<std::optional<PartnerRow>> query_row(Connection& conn, std::string_view partner) {
  const std::string sql = std::string(kRowSql) + " WHERE id = ?1";
  return absent(query_row_with(conn, sql, {partner}, row_mapper));
}

HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view partner) {
  return required(hub::query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM partners WHERE id = ?1)", {partner}));
}

}  // namespace hub::partners
