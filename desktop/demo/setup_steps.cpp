/*
 * Points the start-up's two demo call points at the demo reset and the opening stock.
 */
#include "desktop/demo/setup_steps.hpp"

#include "desktop/commands/starter_catalogue.hpp"
#include "desktop/demo/reset.hpp"

namespace desktop::demo {

void add_setup_steps(SetupSteps& steps) {
  steps.reset_demo_if_requested = [](const std::filesystem::path& data) { return reset_demo_if_requested(data); };
  steps.opening_stock = [](hub::Store& books, const HubConfig& config) -> tl::expected<void, std::string> {
    // What opening_stock returns on success is dropped; its error text is handed on.
    if (auto seeded = opening_stock(books, config); !seeded) return tl::unexpected(std::move(seeded.error()));
    return {};
  };
}

}  // namespace desktop::demo
