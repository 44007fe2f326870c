// A purchase, a transfer, a van's sheet and its count read the products
// their lines name and the van's own stock, not the whole catalogue nor every
// movement of the books: the work SQLite does for each (its virtual machine's
// steps, which no machine's load changes) is the same in a catalogue of three
// products and in one of three thousand, each received once.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/startup/state.hpp"
#include "hub/catalogue.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/stock.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

std::string product_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "019b0001-0000-7000-8000-%012x", n);
  return text;
}

// The steps SQLite's virtual machine takes on a connection while it is counted.
class Counted {
 public:
  explicit Counted(sqlite3* db) : db_(db) { sqlite3_progress_handler(db_, 1, &Counted::step, this); }
  ~Counted() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  std::uint64_t steps() const { return steps_; }

 private:
  static int step(void* self) {
    ++static_cast<Counted*>(self)->steps_;
    return 0;
  }
  sqlite3* db_;
  std::uint64_t steps_ = 0;
};

// Books whose catalogue holds `products` products, the first three of which
// the commands below name, with a supplier and a van.
class Books {
 public:
  explicit Books(int products) {
    EXPECT_TRUE(hub.set_up());
    auto state = hub.slot.get();
    if (state->books->warming.joinable()) state->books->warming.join();
    call("hub_create_owner", R"({"name":"Amina","pin":"2468"})");
    call("hub_import_partners", R"({"text":"code;type;nom\nF1;fournisseur;Sidi Fruits\n"})");
    supplier = json::parse(call("hub_partners", R"({"kind":"supplier"})"))[0]["id"];
    call("hub_save_warehouse", R"({"form":{"id":"","name":"Camion 1","active":true,"van":true}})");
    for (const auto& place : json::parse(call("hub_warehouses", "{}"))) {
      (place["van"] ? van : counter) = place["id"];
    }
    const auto dzd = *kernel::money::Currency::make("DZD", 2);
    std::vector<hub::catalogue::CatalogueImportRow> rows;
    for (int n = 0; n < products; ++n) {
      rows.push_back({{*kernel::ids::ProductId::parse(product_id(n)),
                       "Produit " + std::to_string(n),
                       "منتج " + std::to_string(n),
                       "std",
                       false,
                       {{"U", kernel::Qty{1000}}, {"P6", kernel::Qty{6000}}},
                       {}},
                      {{"U", {{kernel::Qty{1000}, kernel::money::Money{5000, dzd}}}}}});
    }
    std::lock_guard<std::mutex> held(state->books->lock);
    hub::Store& store = state->books->store;
    EXPECT_TRUE(hub::catalogue::import_product(store, rows, dzd).has_value());
    // Each product received into the counter once, as the books' history
    // holds movements of every product.
    const auto place = *kernel::parse_uuid7(counter);
    const auto source = *kernel::parse_uuid7("019b0003-0000-7000-8000-ffffffffffff");
    auto tx = hub::begin_immediate(store);
    if (!tx) {
      ADD_FAILURE() << "begin: " << hub::debug_text(tx.error());
      return;
    }
    for (int n = 0; n < products; ++n) {
      char movement[40];
      std::snprintf(movement, sizeof movement, "019b0003-0000-7000-8000-%012x", n);
      const hub::MovementRecord receipt{*kernel::parse_uuid7(movement), *kernel::parse_uuid7(product_id(n)), place,
                                        hub::MovementKind::receipt, 600'000, source, static_cast<std::uint32_t>(n), {}};
      EXPECT_TRUE(hub::insert_movement(store, receipt).has_value());
    }
    EXPECT_TRUE(hub::commit(std::move(*tx)).has_value());
  }

  std::string call(const std::string& name, const std::string& args) {
    const Answer answer = hub.call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }

  // The steps one call takes.
  std::uint64_t steps_of(const std::string& name, const std::string& args) {
    sqlite3* db = hub.slot.get()->books->store.connection().handle();
    Counted counted(db);
    call(name, args);
    return counted.steps();
  }

  // The lines of a form over the first three products, each with `extra`.
  static std::string lines(const std::string& extra) {
    std::string out;
    for (int n = 0; n < 3; ++n) {
      out += std::string(n ? "," : "") + R"({"product":")" + product_id(n) + R"(","level":"P6",)" + extra + "}";
    }
    return "[" + out + "]";
  }

  // The steps of each command, in the order of kCommands.
  std::vector<std::uint64_t> steps() {
    return {
        steps_of("hub_post_purchase", R"({"form":{"command":"019b0002-0000-7000-8000-000000000001","supplier":")" +
                                          supplier + R"(","number":"FA 1","date":"2026-01-01","total":"900","lines":)" +
                                          lines(R"("count":"10","price":"250")") + "}}"),
        steps_of("hub_transfer", R"({"form":{"command":"019b0002-0000-7000-8000-000000000002","from":")" + counter +
                                     R"(","to":")" + van + R"(","lines":)" + lines(R"("count":"2")") +
                                     R"(,"note":""}})"),
        steps_of("hub_van_sheet", R"({"van":")" + van + R"("})"),
        steps_of("hub_count_van", R"({"form":{"command":"019b0002-0000-7000-8000-000000000003","van":")" + van +
                                      R"(","lines":)" + lines(R"("expected":"12","count":"2")") +
                                      R"(,"note":""}})"),
    };
  }

  Hub hub;
  std::string supplier, counter, van;
};

constexpr const char* kCommands[] = {"hub_post_purchase", "hub_transfer", "hub_van_sheet", "hub_count_van"};

TEST(LineProducts, CommandsOfAFewLinesReadAsMuchInABigCatalogue) {
  Books small(3);
  Books big(3'000);
  const std::vector<std::uint64_t> few = small.steps();
  const std::vector<std::uint64_t> many = big.steps();
  for (std::size_t i = 0; i < few.size(); ++i) {
    // Deeper indexes cost no more steps; the room is for what else differs
    // (the catalogue's version, a longer list of warehouses' rows).
    EXPECT_LE(many[i], few[i] + few[i] / 10) << kCommands[i] << ": " << few[i] << " steps in a catalogue of 3, "
                                             << many[i] << " in one of 3,000";
  }
}

}  // namespace
}  // namespace korvane_test
