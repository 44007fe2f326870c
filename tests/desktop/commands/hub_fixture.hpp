#pragma once
// A fresh data folder set up as at a first start, with the session and staff
// commands registered over fake clocks. A call returns with its answer, waited
// for when a task answers it (the imports, the big lists read apart).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"

namespace korvane_test {

// 2026-01-01 00:00:00 UTC.
inline constexpr std::int64_t kStartMs = 1'767'225'600'000;

class FakeClock final : public desktop::Clock {
 public:
  std::int64_t ms = kStartMs;
  std::int64_t now_unix_ms() override { return ms; }
};

class FakeMonotonic final : public desktop::Monotonic {
 public:
  desktop::Instant at = desktop::Instant(std::chrono::hours(1000));
  desktop::Instant now() override { return at; }
};

// A scratch folder removed at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The shell as the commands see it: the scratch data folder, restarts
// counted instead of made, links recorded instead of opened.
class FakeShell final : public desktop::ShellServices {
 public:
  std::filesystem::path data;
  std::optional<std::string> unresolvable;  // the resolver's text, when it fails
  int restarts = 0;
  bool opener_starts = true;
  std::vector<std::string> opened;
  tl::expected<std::filesystem::path, std::string> data_folder() override {
    if (unresolvable) return tl::unexpected(*unresolvable);
    return data;
  }
  void restart() override { ++restarts; }
  bool open_link(const std::string& url) override {
    if (!opener_starts) return false;
    opened.push_back(url);
    return true;
  }
};

struct Answer {
  bool ok = false;
  std::string text;  // the answer's JSON text, or the rejection text
};

class Hub {
 public:
  // Registers the commands; set_up() places the state.
  Hub();
  // Runs start-up over data/ of the scratch folder; false on failure.
  ::testing::AssertionResult set_up();
  Answer call(const std::string& name, const std::string& args_json, bool bytes_payload = false);
  // The same, for a call answered from a task of its own (hub_backup_now).
  Answer call_task(const std::string& name, const std::string& args_json) { return call(name, args_json); }
  // A call that must end in a restart: no answer, one restart asked for.
  // Then the program starts again in place over the same data folder, with
  // every start-up step (demo reset, switch to real books, opening stock).
  ::testing::AssertionResult call_and_restart(const std::string& name, const std::string& args_json);
  ::testing::AssertionResult restart();
  // Waits for the start's warming of the books to end.
  void settle_warming();

  ScratchFolder scratch;
  FakeClock clock;
  FakeMonotonic monotonic;
  desktop::CommandIds ids{clock, desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  FakeShell shell;
  desktop::CommandContext context{slot, clock, monotonic, desktop::system_random(), ids, &shell};
  std::filesystem::path data() const { return scratch.path() / "data"; }
};

// Every command name of the front end, which both programs answer.
inline constexpr const char* kCommandNames[] = {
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
    "hub_set_counter_warehouse", "hub_van_orders", "hub_refused_entries", "hub_resend_entry", "hub_set_aside_entry",
};

}  // namespace korvane_test
