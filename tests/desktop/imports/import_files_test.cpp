// The imports over files as LibreOffice Calc saves them from typed sheets
// (files/, made by files/sheets.py), through the import commands as the
// drop zone hands them the text: a table per import, each row a file, what
// comes before it, its answer, and the books read before and after.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/counter_sale/session.hpp"
#include "domain/import/csv.hpp"
#include "domain/import/partners.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"
#include "tests/hub/support.hpp"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they were saved, which the encoding cases depend on. A file that
// cannot be opened streams nothing, so the check reports its name, but the test goes on with empty
// text.
std::string file_bytes(const std::string& name) {
  std::ifstream in(fs::path(KORVANE_SOURCE_DIR) / "tests/desktop/imports/files" / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

// The text the drop zone reads from a file's bytes: UTF-8, each part that is
// none a U+FFFD, as the page's decoder does.
std::string as_dropped(const std::string& bytes) { return kernel::unicode::to_valid_utf8(bytes); }

// dump() throws on a string that is not valid UTF-8, so a file's bytes must go through as_dropped
// before they come here.
std::string text_arg(const std::string& text) { return nlohmann::json{{"text", text}}.dump(); }

hub::Connection& books_of(Hub& hub) { return hub.slot.get()->books->store.connection(); }

// The id follows from the reference alone, so a test can name an imported product without reading
// the books first. With another id the saved form below would not reach the imported biscuits.
std::string product_id(const std::string& reference) {
  return kernel::uuid_text(import::reference_id(reference));
}

// What the books hold of the catalogue: products, levels, barcodes, breaks.
constexpr const char* kCatalogueBooks =
    "SELECT group_concat(line, '; ') FROM ("
    " SELECT 1 AS k, rowid AS r, 'product ' || name_fr || (CASE decimal WHEN 1 THEN ' by weight' ELSE '' END) AS line"
    "  FROM products"
    " UNION ALL SELECT 2, position, 'level ' || code || '=' || (per_milli / 1000) FROM product_levels"
    " UNION ALL SELECT 3, rowid, 'barcode ' || code || ' ' || level FROM barcodes"
    " UNION ALL SELECT 4, min_milli, 'price ' || level || '=' || unit_minor FROM prices"
    " ORDER BY 1, 2, 3)";

// What they hold of partners.
constexpr const char* kPartnerBooks =
    "SELECT group_concat(line, '; ') FROM (SELECT name || ' [' || phone || '] [' || address || '] [' || nif || '] ' ||"
    " terms || coalesce(' ' || limit_minor, '') || (CASE active WHEN 1 THEN '' ELSE ' stopped' END) AS line"
    " FROM partners ORDER BY name)";

::testing::AssertionResult import_file(Hub& hub, const char* command, const std::string& file) {
  // A refused file is still answered with ok true and its problems listed, so ok alone would let a
  // failed setup pass. The empty problems array is what shows that the file was taken.
  auto answer = hub.call(command, text_arg(as_dropped(file_bytes(file))));
  if (!answer.ok || answer.text.find(R"("problems":[])") == std::string::npos) {
    return ::testing::AssertionFailure() << file << ": " << answer.text;
  }
  return ::testing::AssertionSuccess();
}

// What the counter's session makes of a scanned code over the books'
// snapshot: the product's reference and the level, or the error word.
std::string scanned(Hub& hub, const std::string& code, const std::vector<std::string>& references) {
  // Each call takes a new snapshot and builds a new session, so the result reflects the books at
  // that moment and the scanned product is the sale's first line. Failures come back as text in
  // place of a result, so the caller's comparison prints the cause.
  auto snapshot = hub.call("hub_snapshot", "{}");
  if (!snapshot.ok) return "snapshot: " + snapshot.text;
  auto session = wasm::Session::make(nlohmann::json::parse(snapshot.text).at("snapshot").dump());
  if (!session) return "session: " + session.error();
  const auto view = nlohmann::json::parse(session->apply(nlohmann::json{{"scan", code}}.dump()));
  if (view.contains("error")) return view["error"];
  const auto& line = view["view"]["lines"][0];
  // The session's line names its product by id, so each candidate reference is turned into an id
  // and compared. Listing both CAF1 and GOM2 lets a scan that finds the wrong one show it by name;
  // a product outside the list comes back as the line's JSON.
  for (const auto& reference : references) {
    if (line["product"] == product_id(reference)) return reference + " " + line["level"].get<std::string>();
  }
  return line.dump();
}

// One row of a table for run_cases. The answer is compared whole, so the order of its problems
// counts. An empty after does not mean empty books: it selects the stricter check, a content dump
// compared with the one taken just before the import.
struct FileCase {
  const char* name;
  std::function<void(Hub&)> before;  // what the owner did first
  std::string text;                  // as the drop zone hands it
  std::string answer;
  std::string after;                 // the books after; empty: as they were before, byte for byte
  std::function<void(Hub&)> then = {};  // what else holds after
};

// Every case gets a new hub, so nothing one row imports or assigns reaches the next. Within a case
// the order matters: the books are read once the owner's steps are done, so the comparison covers
// the import alone, and then comes last because it sends commands of its own.
void run_cases(const char* command, const char* books, const std::vector<FileCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub;
    ASSERT_TRUE(hub.set_up());
    ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
    if (c.before) c.before(hub);
    // An ASSERT that fails inside before returns from that lambda only, so the failure has to be
    // looked up here. Without this the import would run on a half-made setup. The return leaves
    // the remaining rows unrun too.
    if (::testing::Test::HasFatalFailure()) return;
    const std::string held = hub::testing::text_of(books_of(hub), books);
    const std::string everything = hub::testing::content_dump(books_of(hub));
    auto answer = hub.call(command, text_arg(c.text));
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, c.answer);
    if (c.after.empty()) {
      EXPECT_EQ(hub::testing::content_dump(books_of(hub)), everything) << "a refusal, or a file the books already hold, writes nothing";
    } else {
      EXPECT_EQ(hub::testing::text_of(books_of(hub), books), c.after) << "held before: " << held;
    }
    if (c.then) c.then(hub);
  }
}

// An import is all or nothing: in catalogue-thousand.csv rows 3 and 4 are reported, and row 2,
// which is not, is not created either. Row numbers count the header, so a repeated column title is
// reported at row 1.
std::string refused(const std::string& problems) {
  return R"({"created":0,"updated":0,"unchanged":0,"problems":[)" + problems + "]}";
}

// A Windows-1256 catalogue of 4.2 MB: read as UTF-8, its U+FFFD grow it past
// the 5 MiB an import takes.
std::string grown_catalogue() {
  // Repeats the file's first data row under the references E0, E1 and so on, so that no two rows
  // share one. The file needs a header and a row, each ended by a newline; the row is kept as it
  // is from its first semicolon.
  const std::string file = file_bytes("catalogue-cp1256.csv");
  const std::size_t header_end = file.find('\n') + 1;
  const std::string row = file.substr(header_end, file.find('\n', header_end) + 1 - header_end);
  std::string bytes = file.substr(0, header_end);
  // The loop stops at the first row that reaches 4,200,000 bytes, still under the limit of
  // 5,242,880. A single byte that becomes U+FFFD grows from one byte to three, so 521,441 of them
  // are enough to pass it: 4,200,000 + 2 × 521,441 = 5,242,882.
  for (int n = 0; bytes.size() < 4'200'000; ++n) bytes += "E" + std::to_string(n) + row.substr(row.find(';'));
  return as_dropped(bytes);
}

TEST(ImportFiles, Catalogue) {
  // Builds a before step from a file name. Only the pointer is captured, which holds because the
  // names passed are string literals. The inner lambda returns nothing, as ASSERT_TRUE requires of
  // the function it stands in.
  const auto imported = [](const char* file) {
    return [file](Hub& hub) { ASSERT_TRUE(import_file(hub, "hub_import_catalogue", file)); };
  };
  // The biscuits imported, then the carton's barcode typed in the product form.
  const auto carton_code_typed = [&](Hub& hub) {
    imported("catalogue-label.csv")(hub);
    // The form repeats the imported names, levels and prices, so the carton's barcode is the one
    // difference: 60 and 690 here are the 6000 and 69000 minor units in the expected books. Any
    // other difference would make the next import of the same file an update instead of unchanged.
    const nlohmann::json form = {
        {"id", product_id("BISC1")}, {"name_fr", "Biscuits maison"}, {"name_ar", "بسكويت منزلي"}, {"vat", "std"},
        {"decimal", false},
        {"levels", {{{"code", "piece"}, {"per", "1"}, {"barcode", ""}}, {{"code", "carton"}, {"per", "12"}, {"barcode", "6131234567848"}}}},
        {"prices", {{{"level", "piece"}, {"min", "1"}, {"unit", "60"}}, {{"level", "carton"}, {"min", "1"}, {"unit", "690"}}}}};
    auto saved = hub.call("hub_save_product", nlohmann::json{{"form", form}}.dump());
    ASSERT_TRUE(saved.ok) << saved.text;
  };
  const std::string grown = grown_catalogue();
  // Guards the case itself: with a text of 5 × 1024 × 1024 bytes or less, the row about growing
  // past the limit would no longer test it.
  ASSERT_GT(grown.size(), 5'242'880u);
  // A refusal must leave the books untouched, whether they were empty or already held products.
  // Two rows send a stored product again with a changed fact: a carton of 12 made 24 is locked at
  // contenance, and olives by weight made whole units are locked at decimal.
  const std::vector<FileCase> cases = {
      {"a barcode column in two decimals", {}, as_dropped(file_bytes("catalogue-decimals.csv")),
       refused(R"({"row":2,"column":"code_barre","problem":"numbershape"})"), ""},
      {"a barcode column grouped by U+00A0", {}, as_dropped(file_bytes("catalogue-grouped.csv")),
       refused(R"({"row":2,"column":"code_barre","problem":"numbershape"})"), ""},
      {"an EAN-8 typed as a number", {}, as_dropped(file_bytes("catalogue-ean8.csv")),
       refused(R"({"row":2,"column":"code_barre","problem":"leadingzero"})"), ""},
      {"the purchase price beside the sale price", {}, as_dropped(file_bytes("catalogue-price-twice.csv")),
       refused(R"({"row":1,"column":"Prix","problem":"twice"})"), ""},
      {"a tab, a vertical tab and a NUL in names", {}, as_dropped(file_bytes("catalogue-control.csv")),
       refused(R"({"row":2,"column":"nom_fr","problem":"hidden"},{"row":3,"column":"nom_ar","problem":"hidden"},)"
               R"({"row":4,"column":"nom_fr","problem":"hidden"})"),
       ""},
      {"Arabic lost to '?' in a French name", {}, as_dropped(file_bytes("catalogue-cp1252.csv")),
       refused(R"({"row":2,"column":"nom_fr","problem":"encoding"})"), ""},
      {"a Windows-1256 file grown past 5 MiB", {}, grown,
       refused(R"({"row":1,"column":"reference","problem":"encoding"})"), ""},
      {"rates and words where real books want a class", [](Hub& hub) { ASSERT_TRUE(run_seed(hub, "real_books")); },
       as_dropped(file_bytes("catalogue-vat-rates.csv")),
       refused(R"({"row":2,"column":"tva","problem":"vatclass:std"},{"row":3,"column":"tva","problem":"vatclass:std"},)"
               R"({"row":4,"column":"tva","problem":"vatclass:std"},{"row":5,"column":"tva","problem":"vatclass:std"},)"
               R"({"row":6,"column":"tva","problem":"vatclass:std"})"),
       ""},
      {"cartons of 12 made 24", imported("catalogue-carton12.csv"), as_dropped(file_bytes("catalogue-carton24.csv")),
       refused(R"({"row":3,"column":"contenance","problem":"locked"})"), ""},
      {"olives by the kilo made whole units", imported("catalogue-olives.csv"),
       as_dropped(file_bytes("catalogue-olives-whole.csv")), refused(R"({"row":2,"column":"decimal","problem":"locked"})"),
       ""},
      {"a shelf label's in-store code",
       [&](Hub& hub) {
         imported("catalogue-label.csv")(hub);
         // The piece has no barcode after the import, so asking for its label assigns one and
         // stores it, as the expected books show. The code is a valid EAN-13: the digits
         // 200000000001 weigh 2 × 1 + 1 × 3 = 5, and the check digit 5 brings the sum to 10.
         auto label = hub.call("hub_label", nlohmann::json{{"product", product_id("BISC1")}, {"level", "piece"}}.dump());
         ASSERT_TRUE(label.ok) << label.text;
         ASSERT_EQ(nlohmann::json::parse(label.text)["code"], "2000000000015");
       },
       as_dropped(file_bytes("catalogue-label.csv")), R"({"created":0,"updated":0,"unchanged":1,"problems":[]})",
       "product Biscuits maison; level piece=1; level carton=12; barcode 2000000000015 piece; price carton=69000; "
       "price piece=6000",
       [](Hub& hub) {
         auto label = hub.call("hub_label", nlohmann::json{{"product", product_id("BISC1")}, {"level", "piece"}}.dump());
         ASSERT_TRUE(label.ok) << label.text;
         const auto printed = nlohmann::json::parse(label.text);
         EXPECT_EQ(printed["code"], "2000000000015") << "the next label prints the shelf's code";
         // False because the code was found in the books and not made by this call. The code alone
         // could not show that: one dropped by the import and assigned afresh might come out the
         // same.
         EXPECT_EQ(printed["assigned"], false);
         auto snapshot = hub.call("hub_snapshot", "{}");
         EXPECT_NE(snapshot.text.find(R"(["2000000000015","piece"])"), std::string::npos) << "the counter scans it";
       }},
      {"a barcode typed in the product form",
       carton_code_typed,
       as_dropped(file_bytes("catalogue-label.csv")), R"({"created":0,"updated":0,"unchanged":1,"problems":[]})",
       "product Biscuits maison; level piece=1; level carton=12; barcode 6131234567848 carton; price carton=69000; "
       "price piece=6000"},
      {"EANs typed as references", {}, as_dropped(file_bytes("catalogue-references.csv")),
       refused(R"({"row":2,"column":"reference","problem":"scientific"},)"
               R"({"row":3,"column":"reference","problem":"scientific"},)"
               R"({"row":4,"column":"reference","problem":"numbershape"})"),
       ""},
      {"quantities with a dot between thousands", {}, as_dropped(file_bytes("catalogue-thousand.csv")),
       refused(R"({"row":3,"column":"a_partir_de","problem":"ambiguous"},)"
               R"({"row":4,"column":"contenance","problem":"ambiguous"})"),
       ""},
      {"French typography beside an Arabic name lost", {}, as_dropped(file_bytes("catalogue-question-marks.csv")),
       refused(R"({"row":5,"column":"nom_ar","problem":"encoding"})"), ""},
      {"a Windows-1252 name on two lines", {}, as_dropped(file_bytes("catalogue-cp1252-break.csv")),
       refused(R"({"row":2,"column":"nom_fr","problem":"encoding"})"), ""},
      {"codes that lost their zeros, scanned whole", {}, as_dropped(file_bytes("catalogue-lost-zeros.csv")),
       R"({"created":2,"updated":0,"unchanged":0,"problems":[]})",
       "product Café moulu 250 g; product Gomme blanche; level piece=1; level piece=1; barcode 612345678907 piece; "
       "barcode 123457 piece; price piece=2500; price piece=35000",
       [](Hub& hub) {
         // The scanner reads the EAN-13 and the EAN-8 with their 0s.
         EXPECT_EQ(scanned(hub, "0612345678907", {"CAF1", "GOM2"}), "CAF1 piece");
         // The books hold 123457, six digits, while the scanner sends eight. The session has to
         // match them across the two lost zeros, as it does for the EAN-13 above with its one.
         EXPECT_EQ(scanned(hub, "00123457", {"CAF1", "GOM2"}), "GOM2 piece");
       }},
      {"a shelf label's code beside the maker's",
       [&](Hub& hub) {
         imported("catalogue-label.csv")(hub);
         auto label = hub.call("hub_label", nlohmann::json{{"product", product_id("BISC1")}, {"level", "piece"}}.dump());
         ASSERT_EQ(nlohmann::json::parse(label.text)["code"], "2000000000015") << label.text;
       },
       as_dropped(file_bytes("catalogue-label-barcodes.csv")), R"({"created":0,"updated":1,"unchanged":0,"problems":[]})",
       "product Biscuits maison; level piece=1; level carton=12; barcode 2000000000015 piece; barcode 6131234567862 piece; "
       "barcode 6131234567879 carton; price carton=69000; price piece=6000",
       [](Hub& hub) {
         // Two codes must now lead to the same level. The in-store code stays when the file brings
         // the maker's barcode, while in the next row a code typed in the form, 6131234567848,
         // gives way to 6131234567879 and is reported under replaced.
         EXPECT_EQ(scanned(hub, "2000000000015", {"BISC1"}), "BISC1 piece") << "the shelf's labels scan";
         EXPECT_EQ(scanned(hub, "6131234567862", {"BISC1"}), "BISC1 piece");
       }},
      {"a code typed in the form that the file replaces",
       carton_code_typed,
       as_dropped(file_bytes("catalogue-label-barcodes.csv")),
       R"({"created":0,"updated":1,"unchanged":0,"problems":[],"replaced":[{"row":3,"code":"6131234567848"}]})",
       "product Biscuits maison; level piece=1; level carton=12; barcode 6131234567862 piece; "
       "barcode 6131234567879 carton; price carton=69000; price piece=6000"},
  };
  run_cases("hub_import_catalogue", kCatalogueBooks, cases);
}

TEST(ImportFiles, Partners) {
  const auto full = [](Hub& hub) { ASSERT_TRUE(import_file(hub, "hub_import_partners", "partners-full.csv")); };
  // The phones list shows three outcomes: Café Atlas and Superette Nour get new phones and keep
  // their address, NIF and terms, Boulangerie Yasmine is created as cash_only, and Épicerie Amine,
  // in none of the counts, stays as it was. In the second row an empty cell does write: Superette
  // Nour loses its address.
  const std::vector<FileCase> cases = {
      {"a list of phones, one customer stopped by the owner",
       [&](Hub& hub) {
         full(hub);
         // The id is derived from the code C2, so the form edits the imported partner. Name,
         // phone, address, NIF and terms repeat the full list's, which leaves active as the change
         // that matters: the import must then update the phone and keep the customer stopped.
         const nlohmann::json form = {{"id", import::partners::partner_id(false, "C2")}, {"kind", "customer"},
                                      {"name", "Café Atlas"}, {"phone", "0661 22 33 44"},
                                      {"address", "Rue Larbi Ben M’hidi, Alger"}, {"nif", "099916001234567"},
                                      {"nis", ""}, {"rc", ""}, {"ai", ""}, {"terms", "unlimited"}, {"limit", nullptr},
                                      {"active", false}};
         auto saved = hub.call("hub_save_partner", nlohmann::json{{"form", form}}.dump());
         ASSERT_TRUE(saved.ok) << saved.text;
       },
       as_dropped(file_bytes("partners-phones.csv")), R"({"created":1,"updated":2,"unchanged":0,"problems":[]})",
       "Boulangerie Yasmine [0555 44 33 22] [] [] cash_only; "
       "Café Atlas [0661 00 11 22] [Rue Larbi Ben M’hidi, Alger] [099916001234567] unlimited stopped; "
       "Superette Nour [0550 99 88 77] [Cité 500 logements, Blida] [216001234567890] limit 5000000; "
       "Épicerie Amine [0770 55 66 77] [Bab Ezzouar] [] limit 2000000"},
      {"an empty cell of a column the list has", full, as_dropped(file_bytes("partners-no-address.csv")),
       R"({"created":0,"updated":1,"unchanged":0,"problems":[]})",
       "Café Atlas [0661 22 33 44] [Rue Larbi Ben M’hidi, Alger] [099916001234567] unlimited; "
       "Superette Nour [0550 12 34 56] [] [216001234567890] limit 5000000; "
       "Épicerie Amine [0770 55 66 77] [Bab Ezzouar] [] limit 2000000"},
      {"identifiers and phones in scientific notation", full, as_dropped(file_bytes("partners-scientific.csv")),
       refused(R"({"row":2,"column":"nif","problem":"scientific"},{"row":3,"column":"telephone","problem":"scientific"},)"
               R"({"row":4,"column":"nis","problem":"scientific"},{"row":5,"column":"rc","problem":"scientific"},)"
               R"({"row":6,"column":"ai","problem":"scientific"})"),
       ""},
      {"two phone columns", full, as_dropped(file_bytes("partners-phone-twice.csv")),
       refused(R"({"row":1,"column":"Téléphone","problem":"twice"})"), ""},
      {"an Arabic address saved in Windows-1252", full, as_dropped(file_bytes("partners-cp1252.csv")),
       refused(R"({"row":2,"column":"adresse","problem":"encoding"})"), ""},
      {"a name pasted with its direction mark", {}, as_dropped(file_bytes("partners-rlm.csv")),
       refused(R"({"row":2,"column":"nom","problem":"hidden"})"), ""},
      {"an opening balance of 0,00", full, as_dropped(file_bytes("partners-zero.csv")),
       refused(R"({"row":2,"column":"solde","problem":"zerobalance"})"), ""},
      {"tax numbers and phones typed as numbers", full, as_dropped(file_bytes("partners-numbers.csv")),
       refused(R"({"row":2,"column":"nif","problem":"numbershape"},{"row":3,"column":"ai","problem":"numbershape"},)"
               R"({"row":4,"column":"nif","problem":"numbershape"},{"row":5,"column":"nif","problem":"leadingzero"},)"
               R"({"row":6,"column":"telephone","problem":"leadingzero"},{"row":7,"column":"nis","problem":"numbershape"})"),
       ""},
      {"French typography beside a name lost", {}, as_dropped(file_bytes("partners-question-marks.csv")),
       refused(R"({"row":3,"column":"nom","problem":"encoding"})"), ""},
      {"a Latin-1 name on two lines", {}, as_dropped(file_bytes("partners-latin1-break.csv")),
       refused(R"({"row":2,"column":"nom","problem":"encoding"})"), ""},
      {"the same list again", full, as_dropped(file_bytes("partners-full.csv")),
       R"({"created":0,"updated":0,"unchanged":3,"problems":[]})", ""},
  };
  run_cases("hub_import_partners", kPartnerBooks, cases);
}

// Each optional column of a partners list alone: present, it writes; left
// out, the partner's stored value stays, whichever columns beside it the list
// has (a list with a NIF and no NIS keeps every stored NIS).
TEST(PartnersColumns, EachOptionalColumnAlone) {
  // first and second are what the cells say, the stored pair what the books then show. They differ
  // for credit alone, where 50 000,00 becomes limit 5000000 in minor units and illimité becomes
  // unlimited with no amount.
  struct Column {
    const char* header;
    const char* first;   // in the first list
    const char* second;  // in the list sent after it
    const char* first_stored;
    const char* second_stored;
  };
  // The order is that of the fields in the query of stored, because expected joins its values in
  // this order. first and second must differ in each row, or a column that failed to write would
  // go unseen.
  const Column columns[] = {
      {"telephone", "0550 12 34 56", "0661 22 33 44", "0550 12 34 56", "0661 22 33 44"},
      {"adresse", "Blida", "Alger", "Blida", "Alger"},
      {"nif", "216001234567890", "099916001234567", "216001234567890", "099916001234567"},
      {"nis", "197516010012345", "097516010012345", "197516010012345", "097516010012345"},
      {"rc", "16/00-1234567 B 12", "16/00-7654321 B 21", "16/00-1234567 B 12", "16/00-7654321 B 21"},
      {"ai", "16012345678", "16087654321", "16012345678", "16087654321"},
      {"credit", "50 000,00", "illimité", "limit 5000000", "unlimited"},
  };
  // code, type and nom are in each list with the same values, so the second list lands on the
  // partner the first one created. With nif alone and its second value, the header is
  // code;type;nom;nif and the row C1;client;Superette Nour;099916001234567.
  const auto list = [&](const auto& keep, auto value) {
    std::string header = "code;type;nom", row = "C1;client;Superette Nour";
    for (const auto& c : columns) {
      if (!keep(c)) continue;
      header += std::string(";") + c.header;
      row += std::string(";") + value(c);
    }
    return header + "\n" + row + "\n";
  };
  const auto stored = [](Hub& hub) {
    // Each hub here holds one partner, so the query needs no filter. Without coalesce the NULL
    // limit of unlimited terms would turn the whole joined line into NULL.
    return hub::testing::text_of(books_of(hub),
                                 "SELECT phone || '|' || address || '|' || nif || '|' || nis || '|' || rc || '|' || ai || '|' ||"
                                 " terms || coalesce(' ' || limit_minor, '') FROM partners");
  };
  const auto expected = [&](const Column* changed, bool alone) {
    std::string out;
    for (const auto& c : columns) {
      // Columns are told apart by address, so changed must point into columns and not at a copy.
      // With alone true that column has its second value and the rest their first; with false it
      // is the reverse.
      const bool second = alone ? &c == changed : &c != changed;
      out += (out.empty() ? "" : "|") + std::string(second ? c.second_stored : c.first_stored);
    }
    return out;
  };
  const auto all = [](const Column&) { return true; };
  for (const auto& column : columns) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(std::string(alone ? "a list with only the column " : "a list with every column but ") + column.header);
      Hub hub;
      ASSERT_TRUE(hub.set_up());
      ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
      // The first list fills all seven columns, so each has a stored value to lose. Otherwise a
      // column wiped by mistake would look like one that was never set.
      auto first = hub.call("hub_import_partners", text_arg(list(all, [](const Column& c) { return c.first; })));
      ASSERT_EQ(first.text, R"({"created":1,"updated":0,"unchanged":0,"problems":[]})");
      // One expression serves both directions: with alone true it keeps just the column under
      // test, with false the six others. Comparing addresses works because list passes on the
      // elements of columns by reference.
      const auto given = [&](const Column& c) { return alone == (&c == &column); };
      auto second = hub.call("hub_import_partners", text_arg(list(given, [](const Column& c) { return c.second; })));
      // In both directions at least one sent value differs from the stored one, so the partner
      // counts as updated. That created stays 0 shows the code matched the existing partner.
      EXPECT_EQ(second.text, R"({"created":0,"updated":1,"unchanged":0,"problems":[]})");
      EXPECT_EQ(stored(hub), expected(&column, alone))
          << (alone ? "present, the column writes, and the columns the list leaves out keep their stored values"
                    : "left out, the column keeps its stored value");
    }
  }
}

}  // namespace
}  // namespace korvane_test
