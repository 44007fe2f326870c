#include "hub/vat.hpp"

namespace hub::vat {

namespace {

std::string_view sum_sql(SumRow which) {
  switch (which) {
    case SumRow::priced_sales:
      return "SELECT count(*), 0 FROM documents d WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
             " AND EXISTS (SELECT 1 FROM sale_taxes t WHERE t.document = d.id)";
    case SumRow::unpriced_sales:
      return "SELECT count(*), SUM(d.total_minor) FROM documents d WHERE d.kind = 'sale' AND d.day BETWEEN ?1 AND ?2"
             " AND NOT EXISTS (SELECT 1 FROM sale_taxes t WHERE t.document = d.id)";
    case SumRow::credit_notes:
      return "SELECT count(*), -SUM(total_minor) FROM documents WHERE kind = 'credit_note' AND day BETWEEN ?1 AND ?2";
    case SumRow::purchases:
      return "SELECT count(*), SUM(total_minor) FROM documents WHERE kind = 'purchase' AND day BETWEEN ?1 AND ?2";
  }
  return {};
}

}  // namespace

HubResult<RowOf<col::Uint32, col::OptInteger>> query_sum_row(Connection& conn, SumRow which, std::int32_t first_day,
                                                             std::int32_t last_day) {
  return required(query_row<col::Uint32, col::OptInteger>(conn, sum_sql(which), {first_day, last_day}));
}

}  // namespace hub::vat
