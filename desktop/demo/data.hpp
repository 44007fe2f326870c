#pragma once
// The demo scenario: a food and household distributor near Sétif. Fixed data
// only; the rebuild counts every date from its own instant and makes new ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account_forms.hpp"

namespace desktop::demo {

struct DemoBreak {
  std::string_view price;  // French-style amount text ("1 620,00")
  std::string_view from;   // count of the level from which the price applies
};

struct DemoLevel {
  std::string_view code;
  std::string_view per;      // base units in one unit of the level
  std::string_view barcode;  // EAN-13
  std::vector<DemoBreak> breaks;
};

struct DemoProduct {
  std::string_view reference;
  std::string_view name_fr;
  std::string_view name_ar;
  bool decimal = false;
  std::vector<DemoLevel> levels;    // base level first
  std::string_view purchase_count;  // bought in the first level in the demo purchase
};

// The 15 products of the demo catalogue, in creation order.
const std::vector<DemoProduct>& demo_products();

// The catalogue import text of demo_products(): French header, one line per
// price break, every line ending in a single line feed.
std::string catalogue_csv();

struct DemoPartner {
  std::string_view name;
  std::string_view terms;                 // "cash_only", "limit" or "unlimited"
  std::optional<std::string_view> limit;  // amount text with terms "limit"
  std::string_view phone;
};

const std::vector<DemoPartner>& demo_customers();
const std::vector<DemoPartner>& demo_suppliers();
// The two partners of the accounts scene.
const DemoPartner& over_limit_customer();
const DemoPartner& oil_supplier();

// The demo staff's PINs, four digits each. The defaults hold unless the
// caller configures others; they are used only when demo staff are created.
struct DemoPins {
  std::string owner = "5371";
  std::string manager = "4609";
  std::string cashier = "9604";
};

inline constexpr std::string_view kOwnerName = "Gérant Démo";
inline constexpr std::string_view kManagerName = "Samira (gérante)";
inline constexpr std::string_view kCashierName = "Karim (vendeur)";

// The two drivers' first names; the first also names the van.
inline constexpr std::string_view kFirstDriver = "Yacine";
inline constexpr std::string_view kSecondDriver = "Mourad";

// Bank and branch town of the three bank instruments, in scenario order.
inline constexpr std::string_view kBankOfPayment = "BNA Sétif";   // the customer cheque, due today + 10
inline constexpr std::string_view kBankOfCheque = "CPA Sétif";    // the scene's cheque, due today
inline constexpr std::string_view kBankOfTraite = "BADR El Eulma";  // the scene's traite, due today + 30

struct BasketLine {
  std::string_view barcode;
  std::string_view count;  // in units of the barcode's level
};

// Baskets 1 to 7 of the week, at index basket - 1.
const std::vector<std::vector<BasketLine>>& demo_baskets();

struct VanLoadLine {
  std::string_view name_fr;
  std::string_view level;
  std::string_view count;
};

const std::vector<VanLoadLine>& van_load();

// A new partner's form: no id, the scenario's address, no identifiers, active.
dto::PartnerFormDto partner_form(std::string_view kind, std::string_view name, std::string_view terms,
                                 std::optional<std::string_view> limit, std::string_view phone);

// A customer receipt by cheque or traite under `command`.
dto::AccountPaymentDto bank_receipt_form(std::string command, std::string_view method, std::string_view partner,
                                         std::string_view amount, std::string_view reference, std::string_view bank,
                                         std::string_view due);

}  // namespace desktop::demo
