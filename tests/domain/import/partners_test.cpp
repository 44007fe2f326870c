/*
 * Checks the partners import from file text to result: parse_partners takes the text and a
 * currency and gives either the list of partners or the list of problems that made it refuse the
 * file. A problem is a column word, a line and a kind, and the tests compare whole lists, so an
 * extra problem fails as surely as a missing one. The first tests read accepted files field by
 * field; the later ones cover bad rows, bad files and bad cells, mostly through problems_of. The
 * last two cover the flags for the columns a file has and the ids of partners.
 */
#include "domain/import/partners.hpp"

#include <gtest/gtest.h>

#include "tests/domain/import/problem_printer.hpp"

using import::Problem;
using import::ProblemKind;
using namespace import::partners;

namespace {

// Two decimals, so the limits and balances below are expected in hundredths.
kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }

// An accepted file gives an empty list, so comparing with an empty list is the way to say that a
// text passes.
std::vector<Problem> problems_of(const std::string& text) {
  auto result = parse_partners(text, dzd());
  if (result) return {};
  return result.error();
}

}  // namespace

// The smallest header that is accepted, here with commas: the caller passes no separator, so the
// parser finds it in the text.
TEST(PartnersImport, RequiredColumnsOnly) {
  const auto partners = parse_partners("Code,Type,Nom\nA12,C,Épicerie Amine\n", dzd());
  ASSERT_TRUE(partners);
  ASSERT_EQ(partners->size(), 1u);
  const Partner& p = partners->front();
  EXPECT_EQ(p.code, "A12");
  EXPECT_EQ(p.id, "0fea095b-9e07-7184-b8c8-1fb47f525c07");
  EXPECT_EQ(p.kind, PartnerKind::customer);
  EXPECT_EQ(p.nom, "Épicerie Amine");
  // Joined, the six texts are empty just when each of them is, so one check covers them.
  EXPECT_EQ(p.telephone + p.adresse + p.nif + p.nis + p.rc + p.ai, "");
  // Without a credit column the terms are none and no limit is set; likewise a missing balance
  // stays absent instead of becoming zero.
  EXPECT_EQ(p.terms, CreditTerms::none);
  EXPECT_FALSE(p.limit);
  EXPECT_FALSE(p.balance);
}

TEST(PartnersImport, FullFile) {
  // The codes a12 and A12 differ in case alone, yet the file is accepted, because one is a
  // customer and the other a supplier. The address holds a quoted line break, and the words for
  // type and credit come in French, English and Arabic.
  const std::string text =
      "\xEF\xBB\xBF" "Code;Type;Nom;Téléphone;Adresse;NIF;NIS;RC;AI;Crédit;Solde\r\n"
      " a12 ;Client;Amine;0555 12 34 56;\"Rue 1\nBab Ezzouar\";216001234567890;197516010012345;16/00-12 B 1;"
      "16012345678;50 000,00;-1 500\r\n"
      "A12;Fournisseur;Sarl Nour;;;;;;;;2500,5\r\n"
      "B7;زبون;بقالة;;;;;;;Illimité;\r\n"
      "B8;CUSTOMER;X;;;;;;;unlimited;\r\n"
      "S1;مورد;Y;;;;;;;;\r\n";
  const auto partners = parse_partners(text, dzd());
  // The streamed part is evaluated when the assertion fails, the one case in which there is an
  // error to read.
  ASSERT_TRUE(partners) << import::to_word(partners.error().front().kind);
  ASSERT_EQ(partners->size(), 5u);

  const Partner& amine = (*partners)[0];
  // The code keeps the case it was typed in and loses its outer spaces; the id on the next line is
  // the same as for A12.
  EXPECT_EQ(amine.code, "a12");
  EXPECT_EQ(amine.id, partner_id(false, "A12"));
  EXPECT_EQ(amine.telephone, "0555 12 34 56");  // "Téléphone" is the word "telephone"
  EXPECT_EQ(amine.adresse, "Rue 1 Bab Ezzouar");
  // The bars keep the four values apart, so a digit that slipped from one column into the next
  // would show.
  EXPECT_EQ(amine.nif + "|" + amine.nis + "|" + amine.rc + "|" + amine.ai,
            "216001234567890|197516010012345|16/00-12 B 1|16012345678");
  EXPECT_EQ(amine.terms, CreditTerms::limit);
  // "50 000,00" is 50,000 with two decimals, so 5,000,000 hundredths. The balance below may be
  // negative: "-1 500" gives -150,000.
  EXPECT_EQ(amine.limit->minor, 5'000'000);
  EXPECT_EQ(amine.balance->minor, -150'000);

  const Partner& nour = (*partners)[1];
  EXPECT_EQ(nour.kind, PartnerKind::supplier);
  EXPECT_EQ(nour.id, "5a92e362-84b7-756b-a056-49c13270e2f8");
  EXPECT_NE(nour.id, amine.id);
  // A single decimal means tenths: "2500,5" is 2500.50, not 2500.05.
  EXPECT_EQ(nour.balance->minor, 250'050);

  EXPECT_EQ((*partners)[2].terms, CreditTerms::unlimited);
  EXPECT_EQ((*partners)[2].kind, PartnerKind::customer);
  EXPECT_EQ((*partners)[3].terms, CreditTerms::unlimited);
  EXPECT_EQ((*partners)[4].kind, PartnerKind::supplier);
  // A supplier's blank credit cell gives none, the one outcome open to a supplier, since a filled
  // one is refused.
  EXPECT_EQ((*partners)[4].terms, CreditTerms::none);
}

TEST(PartnersImport, RowProblems) {
  // One bad row per problem kind; the quoted line break shifts the lines after it.
  const std::string text =
      "code;type;nom;credit;solde\n"
      "P1;C;\"Deux\nlignes\";;\n"   // lines 2-3: accepted
      ";C;Sans code;;\n"            // 4
      "P2;Cl;Type inconnu;;\n"      // 5
      "P3;F;;;\n"                   // 6
      "P4;F;Fournisseur;0;\n"       // 7
      "P5;C;Crédit;beaucoup;\n"     // 8
      "P6;C;Solde nul;;-0\n"        // 9
      "P7;C;Solde;;1.000,00\n"      // 10
      "p1 ;client;Encore;;\n"       // 11
      "P8;C;Trop;;;x\n"             // 12
      "\n"                          // 13
      "P9;C;\"ouvert;;\n";          // 14
  const std::vector<Problem> expected = {
      {"code", 4, ProblemKind::Missing},    {"type", 5, ProblemKind::Side},
      {"nom", 6, ProblemKind::Missing},     {"credit", 7, ProblemKind::Credit},
      {"credit", 8, ProblemKind::Credit},   {"solde", 9, ProblemKind::ZeroBalance},
      {"solde", 10, ProblemKind::Balance},  {"code", 11, ProblemKind::Repeated},
      {"code", 12, ProblemKind::Format},    {"code", 14, ProblemKind::Format},
  };
  EXPECT_EQ(problems_of(text), expected);
}

TEST(PartnersImport, TypeAndCreditWords) {
  struct Case {
    const char* type;
    const char* credit;
    std::optional<PartnerKind> kind;  // none: the row is refused
    // Compared for accepted rows; where kind is empty the value here is not looked at.
    CreditTerms terms;
  };
  // A blank credit and a credit of 0 differ for a customer: the first gives no terms, the second a
  // limit. The type must be a whole known word, so C and client pass but Cl does not.
  const Case cases[] = {
      {"C", "", PartnerKind::customer, CreditTerms::none},
      {"client", "ILLIMITÉ", PartnerKind::customer, CreditTerms::unlimited},
      {"Customer", "illimite", PartnerKind::customer, CreditTerms::unlimited},
      {"زبون", "بلا حد", PartnerKind::customer, CreditTerms::unlimited},
      {"c", "0", PartnerKind::customer, CreditTerms::limit},
      {"F", "", PartnerKind::supplier, CreditTerms::none},
      {"FOURNISSEUR", "", PartnerKind::supplier, CreditTerms::none},
      {"supplier", "", PartnerKind::supplier, CreditTerms::none},
      {"مورد", "", PartnerKind::supplier, CreditTerms::none},
      {"Cl", "", std::nullopt, CreditTerms::none},
      {"", "", std::nullopt, CreditTerms::none},
      {"F", "0", std::nullopt, CreditTerms::none},
      {"C", "-5", std::nullopt, CreditTerms::none},
  };
  for (const auto& c : cases) {
    // Builds a file of one row, so a refusal can come from the type or credit cell under test and
    // nothing else.
    const std::string text = std::string("code;type;nom;credit\nX;") + c.type + ";Nom;" + c.credit + "\n";
    const auto partners = parse_partners(text, dzd());
    // Fatal, since the checks below read the first partner and dereference the expected kind.
    ASSERT_EQ(partners.has_value(), c.kind.has_value()) << c.type << " / " << c.credit;
    if (partners) {
      EXPECT_EQ(partners->front().kind, *c.kind) << c.type;
      EXPECT_EQ(partners->front().terms, c.terms) << c.type << " / " << c.credit;
    }
  }
}

TEST(PartnersImport, WholeFileProblems) {
  struct Case {
    const char* name;
    std::string text;
    Problem problem;
  };
  const Case cases[] = {
      {"missing nom column", "code;type;solde\nA;C;5\n", {"nom", 1, ProblemKind::Header}},
      {"missing type column", "code;nom\n;\n", {"type", 1, ProblemKind::Header}},
      {"empty text", "", {"code", 1, ProblemKind::Header}},
      {"blank lines only", "\n ; \n", {"code", 1, ProblemKind::Header}},
      {"header ends inside quotes", "code;type;\"nom\n", {"code", 1, ProblemKind::Header}},
      {"legacy code page", "code;type;nom\nA;C;Caf\xEF\xBF\xBD\n", {"nom", 2, ProblemKind::Encoding}},
      {"not UTF-8", "code;type;nom\nA;C;Caf\xE9\n", {"nom", 2, ProblemKind::Encoding}},
      // Arabic saved in Windows-1252: "?" for each letter, no byte above 0x7F.
      {"Arabic name lost", "code;type;nom\nA;C;Nour\nB;C;????? ????\n", {"nom", 3, ProblemKind::Encoding}},
      {"Arabic type lost", "code;type;nom\nA;????;Nour\n", {"type", 2, ProblemKind::Encoding}},
      // Every text column loses its letters the same way.
      {"an address lost", "code;type;nom;adresse\nA;C;Nour;?? 500 ????? ??????\n", {"adresse", 2, ProblemKind::Encoding}},
      {"a code lost", "code;type;nom\n????;C;Nour\n", {"code", 2, ProblemKind::Encoding}},
      {"a phone column twice", "code;type;nom;Téléphone;telephone\nA;C;Nour;0550;0661\n",
       {"telephone", 1, ProblemKind::Twice}},
      {"a column of its own", "code;type;nom;Remarque\nA;C;Nour;x\n", {"Remarque", 1, ProblemKind::Column}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems_of(c.text), std::vector<Problem>{c.problem}) << c.name;
  }
  // A missing optional column is no problem.
  EXPECT_TRUE(parse_partners("code;type;nom;credit\nA;C;Nom;\n", dzd()));
}

// The shapes a spreadsheet gives the identifiers and phones, and what the
// partners writer refuses of a text: each at its row and column.
TEST(PartnersImport, TextCells) {
  struct Case {
    const char* name;
    // Held as a std::string because one case has a NUL in its address, which a plain literal would
    // lose on conversion.
    std::string row;  // code;type;nom;telephone;adresse;nif;nis;rc;ai
    std::optional<Problem> problem;
  };
  // One character over what an address may have. The case that passes joins 100 letters, five
  // spaces and 99 letters: 204 as typed, but 100 + 1 + 99 = 200 once the spaces become one, so the
  // length is measured after cleaning.
  const std::string long_address(201, 'a');
  // The number checks depend on the column. A name or address may look like a formatted number,
  // while a code, phone or identifier may not. Plain digits are refused where a first 0 or + must
  // be gone: a phone of 550123456, or a NIF or NIS under 15 digits. A code such as 1001 has no
  // such length to miss and passes, as does an AI of 11 digits.
  const Case cases[] = {
      {"a NIF in scientific notation", "A;C;Nour;;;2,16001E+14;;;", Problem{"nif", 2, ProblemKind::Scientific}},
      {"a NIS so", "A;C;Nour;;;;1,97516E+14;;", Problem{"nis", 2, ProblemKind::Scientific}},
      {"an RC so", "A;C;Nour;;;;;1,6001E+13;", Problem{"rc", 2, ProblemKind::Scientific}},
      {"an AI so", "A;C;Nour;;;;;;1,6001E+11", Problem{"ai", 2, ProblemKind::Scientific}},
      {"a phone so", "A;C;Nour;5,50123E+08;;;;;", Problem{"telephone", 2, ProblemKind::Scientific}},
      {"a name with a direction mark", "A;C;\u0628\u0642\u0627\u0644\u0629\u200F;;;;;;", Problem{"nom", 2, ProblemKind::Hidden}},
      {"an address with a NUL", "A;C;Nour;;Rue" + std::string(1, '\0') + "1;;;;", Problem{"adresse", 2, ProblemKind::Hidden}},
      {"a code with a zero-width space", "A\u200B;C;Nour;;;;;;", Problem{"code", 2, ProblemKind::Hidden}},
      {"a TAB inside a name: cleaned to a space", "A;C;Nour\tCentre;;;;;;", std::nullopt},
      {"an address of 201 characters", "A;C;Nour;;" + long_address + ";;;;", Problem{"adresse", 2, ProblemKind::TooLong}},
      {"200 once its spaces are cleaned", "A;C;Nour;;" + long_address.substr(0, 100) + "     " + long_address.substr(0, 99) + ";;;;",
       std::nullopt},
      {"a phone of 41 characters", "A;C;Nour;" + std::string(41, '5') + ";;;;;", Problem{"telephone", 2, ProblemKind::TooLong}},
      {"a name of 121 characters", "A;C;" + std::string(121, 'n') + ";;;;;;", Problem{"nom", 2, ProblemKind::TooLong}},
      {"identifiers typed as text", "A;C;Nour;0550 12 34 56;Blida;216001234567890;;16/00-1234567 B 12;", std::nullopt},
      // What a number format makes of a code, at its column.
      {"a NIF in two decimals", "A;C;Nour;;;216001234567,00;;;", Problem{"nif", 2, ProblemKind::NumberShape}},
      {"an AI in two decimals", "A;C;Nour;;;;;;16011234567,00", Problem{"ai", 2, ProblemKind::NumberShape}},
      {"a NIF in thousands", "A;C;Nour;;;216\u00A0001\u00A0234\u00A0567;;;", Problem{"nif", 2, ProblemKind::NumberShape}},
      {"a NIS in thousands", "A;C;Nour;;;;197 516 010 012 345;;", Problem{"nis", 2, ProblemKind::NumberShape}},
      {"an RC in two decimals", "A;C;Nour;;;;;1600123456,00;", Problem{"rc", 2, ProblemKind::NumberShape}},
      {"a phone in thousands", "A;C;Nour;550 123 456;;;;;", Problem{"telephone", 2, ProblemKind::NumberShape}},
      {"a phone in scientific notation, no sign", "A;C;Nour;5,50123E8;;;;;", Problem{"telephone", 2, ProblemKind::Scientific}},
      // Digits a number column kept: their first 0 is gone.
      {"a phone without its 0", "A;C;Nour;550123456;;;;;", Problem{"telephone", 2, ProblemKind::LeadingZero}},
      {"a phone without its +", "A;C;Nour;213550123456;;;;;", Problem{"telephone", 2, ProblemKind::LeadingZero}},
      {"a NIF short of 15 digits", "A;C;Nour;;;216001234567;;;", Problem{"nif", 2, ProblemKind::LeadingZero}},
      {"a NIS short of 15 digits", "A;C;Nour;;;;97516010012345;;", Problem{"nis", 2, ProblemKind::LeadingZero}},
      {"digits with their 0s", "A;C;Nour;0550123456;;099916001234567;097516010012345;;16011234567", std::nullopt},
      {"a phone with its +", "A;C;Nour;+213 550 12 34 56;;;;;", std::nullopt},
      {"a NIF of 20 digits", "A;C;Nour;;;21600123456789012345;;;", std::nullopt},
      {"a name and an address of digits stay", "A;C;1 000,00;;550 123,00;;;;", std::nullopt},
      {"a soft hyphen in a name", "A;C;Bis\u00ADcuiterie;;;;;;", Problem{"nom", 2, ProblemKind::Hidden}},
      {"a code in two decimals", "1001,00;C;Nour;;;;;;", Problem{"code", 2, ProblemKind::NumberShape}},
      {"a code in scientific notation", "1,00123E+05;C;Nour;;;;;;", Problem{"code", 2, ProblemKind::Scientific}},
      {"a code of digits typed as text", "1001;C;Nour;;;;;;", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto problems = problems_of("code;type;nom;telephone;adresse;nif;nis;rc;ai\n" + c.row + "\n");
    EXPECT_EQ(problems, c.problem ? std::vector<Problem>{*c.problem} : std::vector<Problem>{}) << c.name;
  }
}

// Which optional columns the file has, for every partner: one it lacks says
// nothing of a partner the books hold.
TEST(PartnersImport, GivenColumns) {
  // The header must begin with code, type and nom, as the row fills just those three. Cells
  // missing at the end of a row are accepted, so the flags tested come from the header and not
  // from filled cells. A refused file shows as 0xFF.
  const auto given = [](const std::string& header) {
    const auto partners = parse_partners(header + "\nA;C;Nour\n", dzd());
    return partners ? partners->front().given : 0xFF;
  };
  EXPECT_EQ(given("code;type;nom"), 0);
  EXPECT_EQ(given("code;type;nom;Téléphone"), given_telephone);
  EXPECT_EQ(given("code;type;nom;NIF;Crédit"), given_credit | given_nif);
  // The header has solde too, but no flag for it is expected; a partner's balance is itself
  // optional.
  EXPECT_EQ(given("code;type;nom;telephone;adresse;nif;nis;rc;ai;credit;solde"),
            given_telephone | given_adresse | given_nif | given_nis | given_rc | given_ai | given_credit);
}

// The first argument is true for a supplier and is part of what the id is made from, so one code
// gives two ids, one per side. The strings are the same as those expected from parsed files above:
// the parser and this function must agree, or a partner would be looked up under a different id.
TEST(PartnersImport, PartnerIds) {
  EXPECT_EQ(partner_id(false, "A12"), "0fea095b-9e07-7184-b8c8-1fb47f525c07");
  EXPECT_EQ(partner_id(false, " a12\t"), "0fea095b-9e07-7184-b8c8-1fb47f525c07");
  EXPECT_EQ(partner_id(true, "A12"), "5a92e362-84b7-756b-a056-49c13270e2f8");
}
