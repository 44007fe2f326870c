#pragma once
// Customers and suppliers loaded from a spreadsheet saved as CSV, one partner
// per row, French column names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/import/problem.hpp"
#include "domain/kernel/money.hpp"

namespace import::partners {

enum class PartnerKind : std::uint8_t { customer = 0, supplier = 1 };

enum class CreditTerms : std::uint8_t { none = 0, limit = 1, unlimited = 2 };

// The optional columns a file may leave out, each a bit of `Partner::given`.
enum Given : std::uint8_t {
  given_telephone = 1 << 0,
  given_adresse = 1 << 1,
  given_nif = 1 << 2,
  given_nis = 1 << 3,
  given_rc = 1 << 4,
  given_ai = 1 << 5,
  given_credit = 1 << 6,
};

struct Partner {
  std::uint64_t line;  // its row
  std::string code;  // trimmed, as typed
  std::string id;    // 36-character identifier text from `partner_id`
  PartnerKind kind;
  std::string nom;
  std::string telephone;  // the optional texts are empty when absent
  std::string adresse;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
  CreditTerms terms;
  // Both within the books' ceiling (kernel/ceiling.hpp): a cell past it is
  // refused as unreadable (Credit, Balance).
  std::optional<kernel::money::Money> limit;    // set only for `CreditTerms::limit`, not negative
  std::optional<kernel::money::Money> balance;  // opening balance, never zero; negative when typed "-"
  // The optional columns the file has (Given bits): a column left out says
  // nothing of a partner the books already hold; its texts above are then
  // empty and its terms `none`. The file's header decides, for every row.
  std::uint8_t given;
};

// One partner per accepted row, in row order, or every problem of the file
// (never both). The header must hold code, type and nom; the eight other
// columns may be left out.
tl::expected<std::vector<Partner>, std::vector<Problem>> parse_partners(std::string_view text,
                                                                        kernel::money::Currency currency);

// Identifier text of "C:" or "F:" + the code trimmed and upper-cased: the same
// code as customer and as supplier gives two partners. `code` must be UTF-8.
std::string partner_id(bool is_supplier, std::string_view code);

}  // namespace import::partners
