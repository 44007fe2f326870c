/*
 * Covers the company and switch records in the ways they are read and written: from command
 * arguments, as text, and, for the switch, as a marker file on disk. Company text is compact and
 * switch text is indented, and both are read back after writing to show that nothing is lost.
 * Errors from the text readers end with a line and column, which those from parsed arguments do
 * not have. The last test works in its own temporary directory and removes it at the end.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/company_answers.hpp"
#include "tests/records/answer_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

namespace fs = std::filesystem;
using desktop::dto::CompanyDto;
using desktop::dto::SwitchDto;
using records_test::check_rows;

// The order here is also that of the array positions and of the written members, so a new field
// has to be added at the same place in all of them.
const char* kCompanyKeys = "expected one of `name`, `address`, `phone`, `nif`, `nis`, `rc`, `ai`, `footer`";
const char* kSwitchKeys =
    "expected one of `site`, `invoice`, `credit_note`, `proforma`, `delivery_note`, `order`, `catalogue`, "
    "`accountant`";

// Every company field defaults to empty text, which is why {} and [] both read. Null is still
// refused, as the default applies only to an absent field.
TEST(Company, ReadingFromArguments) {
  std::string email = std::string("unknown field `email`, ") + kCompanyKeys;
  check_rows<CompanyDto>({
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"eight texts", R"(["a","b","c","d","e","f","g","h"])", ""},
      {"nine texts", R"(["a","b","c","d","e","f","g","h","i"])", "invalid length 9, expected fewer elements in array"},
      {"unknown key", R"({"name":"X","email":"x@y"})", email.c_str()},
      {"null member is not empty text", R"({"phone":null})", "invalid type: null, expected a string"},
      {"number member", R"({"phone":550})", "invalid type: integer `550`, expected a string"},
      {"null record", "null", "invalid type: null, expected struct CompanyDto"},
      {"text record", R"("Korvane")", "invalid type: string \"Korvane\", expected struct CompanyDto"},
  });

  // Three elements fill `name`, `address` and `phone`; the rest keep their defaults.
  auto three = desktop::dto::company_from_value(nlohmann::json::parse(R"(["Sarl Atlas", "Oran", "0550"])"));
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->name, "Sarl Atlas");
  EXPECT_EQ(three->phone, "0550");
  // The joined text is empty only if all five fields are.
  EXPECT_EQ(three->nif + three->nis + three->rc + three->ai + three->footer, "");

  auto kept = desktop::dto::company_from_value(nlohmann::json::parse(R"({"name":"  A  b "})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "  A  b ");  // cleaning is the save command's

  // The command name appears twice because the missing-key message, which already contains it, is
  // wrapped like any other argument error.
  auto arg = desktop::dto::company_arg(nlohmann::json::object());
  ASSERT_FALSE(arg);
  EXPECT_EQ(arg.error(),
            "invalid args `company` for command `hub_save_company`: command hub_save_company missing required key "
            "company");
}

TEST(Company, CompactTextAndTheSettingRoundTrip) {
  // Filled by position, with `nis` and `ai` left empty. The quotes and the line break must come
  // out escaped, while the Arabic footer stays as plain UTF-8.
  CompanyDto c{"Sarl \"Atlas\"", "12 rue Larbi Ben M'hidi\nOran", "0550 12 34 56", "0016", "", "RC 31/00", "", "شكرا"};
  auto text = desktop::dto::write_company(c);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"name\":\"Sarl \\\"Atlas\\\"\",\"address\":\"12 rue Larbi Ben M'hidi\\nOran\",\"phone\":\"0550 12 34 "
            "56\",\"nif\":\"0016\",\"nis\":\"\",\"rc\":\"RC 31/00\",\"ai\":\"\",\"footer\":\"شكرا\"}");
  auto back = desktop::dto::read_company(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->address, c.address);
  EXPECT_EQ(back->footer, c.footer);
  // Empty fields are written as "" and not dropped.
  EXPECT_EQ(*desktop::dto::write_company(CompanyDto{"DEMO1", "", "", "", "", "", "", ""}),
            R"({"name":"DEMO1","address":"","phone":"","nif":"","nis":"","rc":"","ai":"","footer":""})");
}

TEST(Company, SettingTextRefusals) {
  // Columns count from 1 and point at the last character consumed. In {"name":"A"} x the record
  // takes 12 characters and the blank is the 13th, so x is at 14. The second `name` ends with its
  // closing quote at column 18. A repeated key can be seen only in text, since a parsed nlohmann
  // object holds one value per key.
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"white space around", " \t{\"name\":\"A\"}\r\n ", ""},
      {"trailing text", "{\"name\":\"A\"} x", "trailing characters at line 1 column 14"},
      {"repeated key", "{\"name\":\"A\",\"name\":\"B\"}", "duplicate field `name` at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = desktop::dto::read_company(c.text);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
  // The column is that of the closing quote of "logo", the seventh character.
  auto unknown = desktop::dto::read_company("{\"logo\":1}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), std::string("unknown field `logo`, ") + kCompanyKeys + " at line 1 column 7");
}

// Unlike the company, the switch form has no defaults: eight elements exactly, and each key is
// required. The two flags must be real booleans; "true" and 1 are refused.
TEST(Switch, ReadingFromArguments) {
  const char* full = R"({"site":"ORAN1","invoice":"FA","credit_note":"AV","proforma":"PF","delivery_note":"BL",
                         "order":"BC","catalogue":true,"accountant":true})";
  std::string unknown = std::string("unknown field `warehouse`, ") + kSwitchKeys;
  check_rows<SwitchDto>({
      {"whole form", full, ""},
      {"as array", R"(["ORAN1","FA","AV","PF","BL","BC",false,true])", ""},
      {"no accountant",
       R"({"site":"S","invoice":"FA","credit_note":"AV","proforma":"PF","delivery_note":"BL","order":"BC","catalogue":true})",
       "missing field `accountant`"},
      {"first missing in declaration order", R"({"order":"BC"})", "missing field `site`"},
      {"catalogue as text", R"({"catalogue":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"catalogue as number", R"({"catalogue":1})", "invalid type: integer `1`, expected a boolean"},
      {"unknown key", R"({"warehouse":"w"})", unknown.c_str()},
      {"seven elements", R"(["S","FA","AV","PF","BL","BC",true])",
       "invalid length 7, expected struct SwitchDto with 8 elements"},
      {"nine elements", R"(["S","FA","AV","PF","BL","BC",true,true,1])",
       "invalid length 9, expected fewer elements in array"},
      {"null", "null", "invalid type: null, expected struct SwitchDto"},
  });
  // The wrong type of `site` is reported before the seven missing fields.
  auto arg = desktop::dto::switch_arg(nlohmann::json{{"form", {{"site", 1}}}});
  ASSERT_FALSE(arg);
  EXPECT_EQ(arg.error(),
            "invalid args `form` for command `hub_switch_to_real`: invalid type: integer `1`, expected a string");
}

// The two flags differ, so swapping them when writing or reading would be noticed.
SwitchDto sample_switch() { return SwitchDto{"ORAN1", "FA", "AV", "PF", "BL", "BC", true, false}; }

// Compared byte for byte: two spaces of indent, one blank after each colon and no line break after
// the closing brace.
const char* kMarker =
    "{\n"
    "  \"site\": \"ORAN1\",\n"
    "  \"invoice\": \"FA\",\n"
    "  \"credit_note\": \"AV\",\n"
    "  \"proforma\": \"PF\",\n"
    "  \"delivery_note\": \"BL\",\n"
    "  \"order\": \"BC\",\n"
    "  \"catalogue\": true,\n"
    "  \"accountant\": false\n"
    "}";

TEST(Switch, MarkerTextIsTenIndentedLinesAndReadsBack) {
  auto text = desktop::dto::write_switch(sample_switch());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kMarker);
  auto back = desktop::dto::read_switch(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->site, "ORAN1");
  EXPECT_EQ(back->order, "BC");
  EXPECT_TRUE(back->catalogue);
  EXPECT_FALSE(back->accountant);

  // The text breaks off after a comma. Only the position part is checked, which leaves the wording
  // of the syntax error free to change.
  auto broken = desktop::dto::read_switch("{\"site\": \"ORAN1\",");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find(" at line 1 column "), std::string::npos) << broken.error();
}

TEST(Switch, MarkerFileIsReplacedWholeAndPrivate) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char tmpl[] = "/tmp/korvane-marker-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  // The "data" directory does not exist yet, so saving has to create it.
  fs::path marker = dir / "data" / desktop::switch_marker_name;

  // The first save leaves an older marker with other values, so the second has to replace an
  // existing file and not just create one.
  ASSERT_TRUE(desktop::save_switch_marker(marker, SwitchDto{"OLD1", "A", "B", "C", "D", "E", false, true}));
  ASSERT_TRUE(desktop::save_switch_marker(marker, sample_switch()));

  // Binary mode keeps the bytes as stored for the comparison with kMarker.
  std::ifstream in(marker, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), kMarker);
  struct stat st {};
  ASSERT_EQ(::stat(marker.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 means that only the owner can read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(marker.parent_path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
  fs::remove_all(dir);
}

}  // namespace
