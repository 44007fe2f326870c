/*
 * Holds the demo scenario as constant tables and turns parts of them into the forms the
 * application's commands take. The tables are static locals returned by reference, built on first
 * use. They refer to each other by text: baskets name barcodes, the van load names products in
 * French, and the rebuild finds products by that same name. A changed name or barcode therefore
 * has to be changed in each place that uses it.
 */
#include "desktop/demo/data.hpp"

namespace desktop::demo {

// The order counts: the rebuild hands product i to supplier i modulo the number of suppliers. The
// first break of the first level also sets the purchase price, so COUS1 is bought as 480 paquets
// at 80 % of 140,00, which is 112,00 each.
const std::vector<DemoProduct>& demo_products() {
  static const std::vector<DemoProduct> products{
      {"COUS1", "Couscous moyen 1 kg", "كسكس متوسط 1 كغ", false,
       {{"paquet", "1", "6139990000011", {{"140,00", "1"}}},
        {"carton", "12", "6139990000028", {{"1 620,00", "1"}, {"1 560,00", "10"}}}},
       "480"},
      {"SEMO1", "Semoule fine 1 kg", "سميد رقيق 1 كغ", false,
       {{"paquet", "1", "6139990000035", {{"120,00", "1"}}}, {"sac", "10", "6139990000042", {{"1 150,00", "1"}}}},
       "300"},
      {"FARI1", "Farine boulangère 1 kg", "فرينة 1 كغ", false,
       {{"paquet", "1", "6139990000059", {{"95,00", "1"}}},
        {"sac", "25", "6139990000066", {{"2 300,00", "1"}, {"2 250,00", "5"}}}},
       "500"},
      {"PATE1", "Pâtes spaghetti 500 g", "عجائن سباغيتي 500 غ", false,
       {{"paquet", "1", "6139990000073", {{"85,00", "1"}}}, {"carton", "20", "6139990000080", {{"1 640,00", "1"}}}},
       "400"},
      {"RIZ1", "Riz long grain 1 kg", "أرز طويل الحبة 1 كغ", false,
       {{"paquet", "1", "6139990000097", {{"230,00", "1"}}}, {"carton", "10", "6139990000103", {{"2 250,00", "1"}}}},
       "200"},
      {"LENT1", "Lentilles 1 kg", "عدس 1 كغ", false, {{"paquet", "1", "6139990000110", {{"260,00", "1"}}}}, "120"},
      {"POIS1", "Pois chiches 1 kg", "حمص 1 كغ", false, {{"paquet", "1", "6139990000127", {{"290,00", "1"}}}}, "100"},
      {"TOMA1", "Concentré de tomate 400 g", "طماطم مصبّرة 400 غ", false,
       {{"boite", "1", "6139990000134", {{"150,00", "1"}}}, {"carton", "24", "6139990000141", {{"3 480,00", "1"}}}},
       "360"},
      {"LAIT1", "Lait UHT 1 L", "حليب معقّم 1 ل", false,
       {{"brique", "1", "6139990000158", {{"120,00", "1"}}},
        {"pack", "6", "6139990000165", {{"700,00", "1"}, {"680,00", "20"}}}},
       "600"},
      {"CAFE1", "Café moulu 250 g", "قهوة مطحونة 250 غ", false,
       {{"paquet", "1", "6139990000172", {{"330,00", "1"}}}, {"carton", "20", "6139990000189", {{"6 400,00", "1"}}}},
       "160"},
      {"THE1", "Thé vert 500 g", "شاي أخضر 500 غ", false, {{"boite", "1", "6139990000196", {{"420,00", "1"}}}}, "60"},
      {"SAVO1", "Savon de ménage 400 g", "صابون منزلي 400 غ", false,
       {{"piece", "1", "6139990000202", {{"75,00", "1"}}}, {"carton", "48", "6139990000219", {{"3 450,00", "1"}}}},
       "480"},
      {"DETE1", "Détergent poudre 1 kg", "مسحوق غسيل 1 كغ", false,
       {{"paquet", "1", "6139990000226", {{"310,00", "1"}}}}, "90"},
      {"OLIV1", "Olives vertes au kilo", "زيتون أخضر بالكيلو", true, {{"kg", "1", "6139990000233", {{"650,00", "1"}}}},
       "35"},
      {"BISC1", "Biscuits secs 200 g", "بسكويت 200 غ", false,
       {{"paquet", "1", "6139990000240", {{"60,00", "1"}}}, {"carton", "36", "6139990000257", {{"2 050,00", "1"}}}},
       "720"},
  };
  return products;
}

std::string catalogue_csv() {
  std::string text = "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n";
  for (const auto& product : demo_products()) {
    for (const auto& level : product.levels) {
      bool first = true;
      for (const auto& brk : level.breaks) {
        // Same order as the header's columns. The barcode is written on a level's first line and
        // left empty on the others: the COUS1 carton gives one line ending in 12;6139990000028;1
        // 620,00;1 and one ending in 12;;1 560,00;10.
        const std::string_view fields[] = {product.reference, product.name_fr, product.name_ar, "std",
                                           product.decimal ? "oui" : "non", level.code, level.per,
                                           first ? level.barcode : std::string_view{}, brk.price, brk.from};
        for (std::size_t i = 0; i < std::size(fields); ++i) {
          // Fields are joined without quoting, so no text in the table may hold a semicolon or a
          // line break.
          if (i) text += ';';
          text += fields[i];
        }
        text += '\n';
        first = false;
      }
    }
  }
  return text;
}

// The rebuild picks customers by position. Its sales on account fall on the fourth, whose terms
// are "unlimited", and accounts_scene takes the cheque from the fourth and the traite from the
// first. Adding, removing or reordering rows can move those records to other customers.
const std::vector<DemoPartner>& demo_customers() {
  static const std::vector<DemoPartner> customers{
      {"Superette El Baraka", "limit", "60000.00", "0550 10 20 30"},
      {"Alimentation Amine", "limit", "40000.00", "0661 22 33 44"},
      {"Épicerie du Marché", "cash_only", std::nullopt, "0770 55 66 77"},
      {"Restaurant Le Palmier", "unlimited", std::nullopt, "036 12 34 56"},
  };
  return customers;
}

// The first supplier receives the scenario's transfer of 20000.00, and three rows split the
// fifteen products into invoices of five lines.
const std::vector<DemoPartner>& demo_suppliers() {
  static const std::vector<DemoPartner> suppliers{
      {"SARL Hodna Distribution", "cash_only", std::nullopt, "035 11 22 33"},
      {"EURL Sétif Agro", "cash_only", std::nullopt, "036 44 55 66"},
      {"Grossiste Atlas", "cash_only", std::nullopt, "021 77 88 99"},
  };
  return suppliers;
}

// Saved apart from demo_customers, so it takes no position there. The rebuild gives it an opening
// balance of 34,800.00, above this limit.
const DemoPartner& over_limit_customer() {
  static const DemoPartner nour{"Supérette Nour", "limit", "30000.00", "0555 40 50 60"};
  return nour;
}

const DemoPartner& oil_supplier() {
  static const DemoPartner sahel{"Huilerie du Sahel", "cash_only", std::nullopt, "033 20 30 40"};
  return sahel;
}

// Barcodes starting with 6130000 belong to the starter catalogue, not to demo_products, so the
// starters have to be in the books before these are sold. The barcode also sets the level:
// 6139990000028 with a count of 2 sells two cartons of 12, not two packets.
const std::vector<std::vector<BasketLine>>& demo_baskets() {
  static const std::vector<std::vector<BasketLine>> baskets{
      {{"6139990000028", "2"}, {"6139990000165", "3"}},                           // couscous carton, milk pack
      {{"6130000000028", "5"}, {"6139990000073", "12"}},                          // water pack, spaghetti
      {{"6139990000066", "2"}, {"6139990000141", "1"}},                           // flour sac, tomato carton
      {{"6139990000158", "24"}, {"6139990000172", "6"}, {"6139990000196", "2"}},  // milk, coffee, tea
      {{"6139990000233", "1.5"}, {"6139990000202", "10"}},                        // olives by weight, soap
      {{"6139990000257", "3"}, {"6139990000097", "8"}},                           // biscuits carton, rice
      {{"6130000000042", "2"}, {"6139990000035", "15"}},                          // oil can, semolina
  };
  return baskets;
}

const std::vector<VanLoadLine>& van_load() {
  static const std::vector<VanLoadLine> load{
      {"Couscous moyen 1 kg", "carton", "8"},
      {"Semoule fine 1 kg", "sac", "6"},
      {"Lait UHT 1 L", "pack", "10"},
      {"Café moulu 250 g", "paquet", "40"},
  };
  return load;
}

dto::PartnerFormDto partner_form(std::string_view kind, std::string_view name, std::string_view terms,
                                 std::optional<std::string_view> limit, std::string_view phone) {
  dto::PartnerFormDto form;
  form.kind = kind;
  form.name = name;
  form.phone = phone;
  form.address = "Zone d'activité, Sétif";
  form.terms = terms;
  if (limit) form.limit = std::string(*limit);
  form.active = true;
  return form;
}

// The record's field order differs from the parameters': partner and amount come before method.
// All are text, so a swap would still compile.
dto::AccountPaymentDto bank_receipt_form(std::string command, std::string_view method, std::string_view partner,
                                         std::string_view amount, std::string_view reference, std::string_view bank,
                                         std::string_view due) {
  return dto::AccountPaymentDto{std::move(command), std::string(partner),   std::string(amount), std::string(method),
                                std::string(reference), std::string(bank), std::string(due)};
}

}  // namespace desktop::demo
