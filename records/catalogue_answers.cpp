#include "records/catalogue_answers.hpp"

#include "records/fingerprint.hpp"
#include "records/json_value.hpp"
#include "records/writer.hpp"

namespace desktop::dto {

tl::expected<void, std::string> set_catalogue_fingerprint(CatalogueDto& catalogue) {
  catalogue.fingerprint.clear();
  auto text = write_answer(catalogue);
  if (!text) return tl::unexpected(std::string("json"));
  catalogue.fingerprint = content_fingerprint(*text);
  return {};
}

tl::expected<std::string, std::string> catalogue_answer_text(CatalogueDto catalogue) {
  CatalogueTextWriter w(catalogue, catalogue.items.size());
  for (const auto& item : catalogue.items) w.add(item);
  return w.finish();
}

CatalogueTextWriter::CatalogueTextWriter(const CatalogueDto& head, std::size_t items) : head_(head) {
  // About what an item with two levels, two barcodes and two prices takes.
  w_.reserve(256 + items * 512);
  w_.begin_object();
  // The fields before `items`, as the record writes them.
  w_.key("site");
  write_value(w_, head.site);
  w_.key("warehouse");
  write_value(w_, head.warehouse);
  w_.key("currency");
  write_value(w_, head.currency);
  w_.key("demo");
  write_value(w_, head.demo);
  w_.key("items");
  w_.begin_array();
}

tl::expected<std::string, std::string> CatalogueTextWriter::finish() {
  w_.end_array();
  if (!head_.customers.empty()) {
    w_.key("customers");
    write_value(w_, head_.customers);
  }
  if (!head_.vans.empty()) {
    w_.key("vans");
    write_value(w_, head_.vans);
  }
  // The fingerprint is the record's last member: written empty, it is filled
  // in place instead of writing the whole record a second time.
  w_.key("fingerprint");
  w_.string("");
  w_.end_object();
  if (w_.failed()) return tl::unexpected(std::string("json"));
  std::string text = w_.take();
  text.insert(text.size() - 2, content_fingerprint(text));
  return text;
}

tl::expected<nlohmann::json, std::string> stock_push_body(const CatalogueDto& catalogue) {
  // The answer text already holds the omissions; parsing it back gives the
  // tree whose objects keep their keys sorted.
  auto text = write_answer(catalogue);
  if (!text) return tl::unexpected(std::string("json"));
  auto tree = nlohmann::json::parse(*text, nullptr, false);
  if (tree.is_discarded()) return tl::unexpected(std::string("json"));
  return tree;
}

tl::expected<std::string, std::string> stock_push_text(const CatalogueDto& catalogue, std::int64_t taken_at_ms) {
  auto tree = stock_push_body(catalogue);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  (*tree)["taken_at_ms"] = taken_at_ms;
  JsonWriter w;
  w.json(*tree);
  return w.take();
}

namespace {

void put_quoted(std::string& out, std::string_view s) {
  out += '"';
  out += debug_escaped(s);
  out += '"';
}

}  // namespace

std::string problem_text(const ImportProblemDto& problem) {
  std::string out = "ImportProblemDto { row: ";
  out += std::to_string(problem.row);
  out += ", column: ";
  put_quoted(out, problem.column);
  out += ", problem: ";
  put_quoted(out, problem.problem);
  out += " }";
  return out;
}

std::string problems_text(const std::vector<ImportProblemDto>& problems) {
  std::string out = "[";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i) out += ", ";
    out += problem_text(problems[i]);
  }
  out += ']';
  return out;
}

}  // namespace desktop::dto
