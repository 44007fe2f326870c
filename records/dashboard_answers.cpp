/*
 * Turns a dashboard into the tree and the text pushed to the relay, reusing the ordinary answer
 * writer so both share one field table.
 */
#include "records/dashboard_answers.hpp"

#include "records/writer.hpp"

namespace desktop::dto {

tl::expected<nlohmann::json, std::string> write_dashboard_push(const DashboardDto& dashboard) {
  // Parsing the answer text back gives the tree whose objects keep their
  // keys sorted.
  auto text = write_answer(dashboard);
  if (!text) return tl::unexpected(std::string("json"));
  // With exceptions off, unreadable text yields a discarded value, which the next test turns into
  // an error.
  auto tree = nlohmann::json::parse(*text, nullptr, false);
  if (tree.is_discarded()) return tl::unexpected(std::string("json"));
  return tree;
}

tl::expected<std::string, std::string> dashboard_push_text(const DashboardDto& dashboard) {
  // Cheque details leave the tree here; three rows become a count of 3 and an empty array.
  auto tree = write_dashboard_push(dashboard);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  (*tree)["cheques_due_count"] = static_cast<std::uint64_t>(dashboard.cheques_due.size());
  (*tree)["cheques_due"] = nlohmann::json::array();
  JsonWriter w;
  w.json(*tree);
  return w.take();
}

}  // namespace desktop::dto
