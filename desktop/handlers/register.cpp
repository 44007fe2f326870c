/*
 * Binds the commands group by group, calling each group's register function in turn with the same
 * dispatcher and the same context, which the bound handlers go on using.
 */
#include "desktop/handlers/register.hpp"

namespace desktop {

void register_commands(Dispatcher& dispatcher, CommandContext& context) {
  register_session_commands(dispatcher, context);
  register_catalogue_commands(dispatcher, context);
  register_counter_commands(dispatcher, context);
  register_company_commands(dispatcher, context);
  register_accounts_commands(dispatcher, context);
  register_cloud_commands(dispatcher, context);
  register_documents_commands(dispatcher, context);
  register_housekeeping_commands(dispatcher, context);
}

}  // namespace desktop
