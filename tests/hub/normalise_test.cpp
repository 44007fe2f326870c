#include "hub/normalise.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(NormaliseSupplierNumber, GroupsOfUpperCasedLettersAndDigits) {
  struct Row {
    std::string in;
    std::string want;
  };
  const Row rows[] = {
      {"fa 2024/0012", "FA-2024-0012"},
      {"FA-2024-0012", "FA-2024-0012"},
      {"  fa--2024..0012  ", "FA-2024-0012"},          // empty groups dropped
      {"", ""},
      {" -/. #", ""},                                     // no letter or digit
      {"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", "0123456789"},
      {"\u06f0\u06f1\u06f9", "019"},
      {"fa\u0661\u0662", "FA12"},                         // Arabic-Indic digits join the group
      {"straße 7", "STRASSE-7"},                          // one character becomes two
      {"\ufb01n", "FIN"},                                 // the ligature fi
      {"é-ü", "É-Ü"},
      {"فاتورة ١٢", "فاتورة-12"},                          // Arabic letters have no case
      {"x²", "X²"},                                       // other numerics count as digits
      {"a€b", "A-B"},                                     // a symbol separates
      {"a\xff" "b", "A-B"},                               // a byte that is not UTF-8 separates
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hub::normalise_supplier_number(row.in), row.want) << row.in;
  }
}

TEST(NormaliseSupplierCode, TrimsWhiteSpaceAndUpperCases) {
  struct Row {
    std::string in;
    std::string want;
  };
  const Row rows[] = {
      {"ab-12", "AB-12"},
      {"  ab 12\t\n", "AB 12"},                           // inner space stays
      {"\u00a0\u3000ref\u2003", "REF"},                   // Unicode White_Space at both ends
      {"\u200bref", "\u200bREF"},                         // zero width space is not White_Space
      {"\u0661\u0662x\u06f3", "12X3"},
      {"ß", "SS"},
      {"", ""},
      {" \t ", ""},
      {"ÿ-é", "Ÿ-É"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hub::normalise_supplier_code(row.in), row.want) << row.in;
  }
}
