// The dispatcher's table: exactly the program's 92 command names, the
// nineteen cloud ones among them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

constexpr const char* kNames[] = {
    "hub_vat", "hub_label", "hub_login", "hub_sales", "hub_staff", "hub_stock", "hub_drawer", "hub_logout",
    "hub_orders", "hub_phones", "hub_ticket", "hub_backups", "hub_cheques", "hub_company", "hub_invoice",
    "hub_is_demo", "hub_session", "hub_expenses", "hub_partners", "hub_snapshot", "hub_transfer", "hub_variants",
    "hub_whatsapp", "hub_add_staff", "hub_catalogue", "hub_count_van", "hub_dashboard", "hub_integrity",
    "hub_reminders", "hub_retailers", "hub_run_sheet", "hub_statement", "hub_van_sheet", "hub_backup_now",
    "hub_deliveries", "hub_entry_list", "hub_promotions", "hub_reset_demo", "hub_warehouses", "new_command_id",
    "hub_accountants", "hub_claim_order", "hub_close_order", "hub_collections", "hub_delivery_of",
    "hub_entry_photo", "hub_move_cheque", "hub_open_drawer", "hub_record_lots", "hub_return_sale",
    "hub_returnables", "hub_sale_detail", "hub_sync_status", "hub_top_sellers", "hub_close_drawer",
    "hub_counter_vans", "hub_create_owner", "hub_pairing_code", "hub_pay_supplier", "hub_product_lots",
    "hub_revoke_phone", "hub_sale_reprint", "hub_save_company", "hub_save_partner", "hub_save_product",
    "hub_submit_entry", "hub_expiring_lots", "hub_move_delivery", "hub_plan_delivery", "hub_post_purchase",
    "hub_validate_sale", "hub_record_expense", "hub_save_promotion", "hub_save_warehouse", "hub_switch_to_real",
    "hub_create_variants", "hub_customer_credit", "hub_import_partners", "hub_receive_payment",
    "hub_retailer_invite", "hub_revoke_retailer", "hub_save_returnable", "hub_warehouse_stock",
    "hub_import_catalogue", "hub_accountant_invite", "hub_refuse_collection", "hub_unlink_accountant",
    "hub_adjust_returnables", "hub_receive_collection", "hub_return_returnables", "hub_returnable_balances",
    "hub_set_counter_warehouse",
};

TEST(CommandTable, HoldsExactlyTheProgramsNames) {
  static_assert(std::size(kNames) == 92);
  Hub hub;  // no state placed: every command that runs answers that it has none
  EXPECT_EQ(hub.dispatcher.size(), 92u);
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (const char* name : kNames) {
    desktop::Invocation call{name, nlohmann::json::object(), false,
                             desktop::Responder([answered](bool, std::string) { ++*answered; })};
    EXPECT_TRUE(hub.dispatcher.dispatch_command(std::move(call))) << name;
  }
  // The cloud ones answer from their task; none may outlive the hub.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (*answered < 92 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(*answered, 92);
  EXPECT_FALSE(hub.dispatcher.dispatch_command(desktop::Invocation{"hub_vatx", nlohmann::json::object(), false, {}}));
}

}  // namespace
}  // namespace korvane_test
