#pragma once
// Binds every command of the core to its handler. Called once by each
// program entry, next to new_command_id, before the first call is served.

#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/handlers/frame.hpp"

namespace desktop {

// The context must outlive the dispatcher.
void register_commands(Dispatcher& dispatcher, CommandContext& context);

// The session and staff commands: hub_login, hub_logout, hub_session,
// hub_staff, hub_create_owner, hub_add_staff.
void register_session_commands(Dispatcher& dispatcher, CommandContext& context);

// Partners, receipts and payments, expenses, cheques, sales history,
// reminders, the month's VAT and the dashboard.
void register_accounts_commands(Dispatcher& dispatcher, CommandContext& context);

// The counter: hub_snapshot, hub_validate_sale, hub_ticket and the drawer
// (hub_drawer, hub_open_drawer, hub_close_drawer).
void register_counter_commands(Dispatcher& dispatcher, CommandContext& context);

// The seller's identity and the printed sale: hub_company, hub_save_company,
// hub_sale_reprint, hub_invoice.
void register_company_commands(Dispatcher& dispatcher, CommandContext& context);

// The catalogue and stock: hub_catalogue, hub_stock, hub_save_product,
// hub_label, hub_import_catalogue, hub_import_partners, hub_post_purchase,
// warehouses and transfers, vans, lots, promotions, variants, returnables.
// The two imports run as tasks of the cloud pool (cloud_tasks()).
void register_catalogue_commands(Dispatcher& dispatcher, CommandContext& context);

class TaskPool;
// The imports' one thread: each import's file is read and written there, one
// file at a time, while its call waits on its task of the cloud pool.
TaskPool& import_thread();

// The sync badge (hub_sync_status), the entries the relay refused
// (hub_refused_entries, hub_resend_entry, hub_set_aside_entry), what the van
// count names of a van's orders (hub_van_orders) and the nineteen commands
// that reach the relay, each run as a task of the cloud pool (cloud_tasks()).
void register_cloud_commands(Dispatcher& dispatcher, CommandContext& context);

// Returns and deliveries: hub_return_sale, hub_deliveries, hub_delivery_of,
// hub_plan_delivery, hub_move_delivery, hub_run_sheet.
void register_documents_commands(Dispatcher& dispatcher, CommandContext& context);

// The books' housekeeping: hub_is_demo, hub_backups, hub_backup_now,
// hub_whatsapp and the restarting commands hub_reset_demo,
// hub_switch_to_real, hub_set_counter_warehouse.
void register_housekeeping_commands(Dispatcher& dispatcher, CommandContext& context);

}  // namespace desktop
