#include "hub/partners.hpp"

namespace hub::partners {

HubResult<std::optional<RowOf<col::Text>>> query_kind(Connection& conn, std::string_view partner) {
  return absent(query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view partner) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM partners WHERE id = ?1)", {partner}));
}

}  // namespace hub::partners
