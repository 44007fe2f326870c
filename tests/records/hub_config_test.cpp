/*
 * Exercises the hub settings from text to disk: reading and writing the JSON, checking the values,
 * and loading or replacing the file. The reader judges shape and types, check_config judges
 * meaning, and load_config applies both to a file or creates it with defaults when it is absent.
 * The golden file fixes the exact bytes of the default settings and also serves as the old content
 * in the replacement tests. Tests that touch the disk run in their own temporary folder. File
 * faults are produced by overriding single steps of FileSteps.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "records/hub_config.hpp"
#include "records/settings_file.hpp"

namespace {

namespace fs = std::filesystem;
using desktop::HubConfig;
using desktop::dto::read_hub_config;
using desktop::dto::write_hub_config;

// A fixed id makes the default settings reproducible; the golden file must hold this same id, or
// the byte comparisons fail.
const char* kWarehouse = "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b";

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// gives an empty string, so a missing file shows up as a text mismatch.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// KORVANE_SOURCE_DIR has to be defined by the build as a string, so the golden file is found
// whatever the working directory is.
std::string golden() { return slurp(fs::path(KORVANE_SOURCE_DIR) / "tests/records/data/hub-config.first-start.json"); }

// Gives each test a new folder and removes it afterwards, so files left by one test cannot affect
// the next.
class TempDir : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
  // and not a pointer to a literal.
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-records-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    // The mode is restored first because one test leaves the folder read-only, and entries cannot
    // be removed from a folder without write permission.
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Follows the defaults through a full circle: written, compared with the golden bytes, read,
// written again to the same text, and finally accepted by check_config.
TEST(HubConfigFile, FirstStartTextIsTheGoldenCopyByteForByte) {
  auto text = write_hub_config(desktop::default_hub_config(kWarehouse));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, golden());
  auto back = read_hub_config(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*write_hub_config(*back), *text);
  EXPECT_TRUE(desktop::check_config(*back));
}

TEST(HubConfigFile, ReaderTexts) {
  const std::string nf =
      R"("number_format": {"version": 1, "template": "{prefix}-{site}-{year}-{seq}", "width": 6, "reset_yearly": true, "prefixes": [["invoice", "A"]]})";
  // Appends extra members to an otherwise complete object, so they must start with a comma. The
  // fixed part fills columns 1 to 222; therefore a following drawer null ends at column 238 and a
  // repeated site key ends at 230, as the messages say.
  auto with = [&](const std::string& members) {
    return "{\"demo\": true, \"site\": \"S1\", \"warehouse\": \"w\", \"currency\": \"DZD\", \"exponent\": 2, " + nf +
           members + "}";
  };
  // Positions point to the last character read when the fault was found. For exponent 300 that is
  // the final digit, column 16; for a missing field it is the closing brace.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"minimal reads", with(""), ""},
      {"unknown keys at both levels skipped", with(", \"zz\": [1, {\"a\": null}]"), ""},
      {"exponent 300", "{\"exponent\": 300}", "invalid value: integer `300`, expected u8 at line 1 column 16"},
      {"drawer null", with(", \"drawer\": null"), "invalid type: null, expected a string at line 1 column 238"},
      {"repeated key", with(", \"site\": \"S2\""), "duplicate field `site` at line 1 column 230"},
      {"site and currency missing: site named", "{\"demo\": true}", "missing field `site` at line 1 column 14"},
      {"missing inner key", "{\"number_format\": {\"version\": 1}}", "missing field `template` at line 1 column 32"},
      {"prefixes as an object", "{\"number_format\": {\"prefixes\": {\"invoice\": \"A\"}}}",
       "invalid type: map, expected a sequence at line 1 column 32"},
      {"pair of one", "{\"number_format\": {\"prefixes\": [[\"invoice\"]]}}",
       "invalid length 1, expected a tuple of size 2 at line 1 column 43"},
      {"pair of three", "{\"number_format\": {\"prefixes\": [[\"a\", \"b\", \"c\"]]}}",
       "invalid length 3, expected fewer elements in array at line 1 column 47"},
      {"version over u32", "{\"number_format\": {\"version\": 4294967296}}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
      {"not a record", "true", "invalid type: boolean `true`, expected struct HubConfig at line 1 column 4"},
      {"format not a record", "{\"number_format\": 1}",
       "invalid type: integer `1`, expected struct FormatConfig at line 1 column 19"},
      {"array form: five values", "[true, \"S\", \"w\", \"DZD\", 2]",
       "invalid length 5, expected struct HubConfig with 9 elements at line 1 column 26"},
      {"array of ten", "[true, \"S\", \"w\", \"DZD\", 2, [1, \"t\", 6, true, []], null, null, \"D\", 1]",
       "invalid length 10, expected fewer elements in array at line 1 column 69"},
      {"short format array", "{\"number_format\": [1, \"t\"]}",
       "invalid length 2, expected struct FormatConfig with 5 elements at line 1 column 26"},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF" + with(""), "expected value at line 1 column 1"},
      {"trailing characters", with("") + "\n}", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_hub_config(c.text);
    // An empty message marks a text that must read.
    if (*c.message == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(HubConfigFile, DefaultsAndArrayForm) {
  // The array form may stop after number_format: the three last fields take their defaults.
  auto six = read_hub_config(R"([true, "S", "w", "DZD", 2, [1, "t", 6, true, [["sale", "A"]]]])");
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->drawer, "COMPTOIR-1");
  EXPECT_FALSE(six->cloud_url);
  EXPECT_EQ(six->number_format.prefixes.at(0).second, "A");

  // A file without drawer or cloud_url and with an extra key: the rewrite writes
  // drawer and cloud_url out and drops the extra key.
  auto text = *write_hub_config(desktop::default_hub_config(kWarehouse));
  // The edits below search for exact pieces of the written text. If the layout changes, find
  // returns npos and replace throws, so the test cannot pass without having made its edits.
  std::string trimmed = text;
  // The comma before drawer is cut together with the member; otherwise two commas would follow
  // each other and the text would no longer be JSON.
  trimmed.replace(trimmed.find(",\n  \"drawer\": \"COMPTOIR-1\""), std::string(",\n  \"drawer\": \"COMPTOIR-1\"").size(), "");
  trimmed.replace(trimmed.find("  \"cloud_url\": null,\n"), std::string("  \"cloud_url\": null,\n").size(),
                  "  \"extra\": {\"x\": [1]},\n");
  auto back = read_hub_config(trimmed);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*write_hub_config(*back), text);
}

// Starts from settings that pass and breaks them one way per row, so the message can be tied to
// that change. The exception is the row with two faults, which fixes the order of the checks.
TEST(HubConfigFile, SettingsCheck) {
  auto base = desktop::default_hub_config(kWarehouse);
  struct Case {
    const char* name;
    void (*change)(HubConfig&);
    const char* message;
  } cases[] = {
      {"first start passes", [](HubConfig&) {}, ""},
      {"unknown kind", [](HubConfig& c) { c.number_format.prefixes.push_back({"receipt", "R"}); },
       "config: unknown document kind receipt"},
      {"width", [](HubConfig& c) { c.number_format.width = 0; }, "config: number format Width"},
      {"missing prefix", [](HubConfig& c) { c.number_format.prefixes.erase(c.number_format.prefixes.begin()); },
       "config: number format MissingPrefix(Invoice)"},
      {"kind checked before numbering", [](HubConfig& c) {
         // Width 0 alone would give the Width message. With an unknown kind present as well, the
         // kind is reported, and the capital letter in Invoice is enough to make it unknown.
         c.number_format.width = 0;
         c.number_format.prefixes.push_back({"Invoice", "R"});
       },
       "config: unknown document kind Invoice"},
      {"upper-case warehouse", [](HubConfig& c) { c.warehouse = "0190A0B0-1C2D-7E3F-8A4B-5C6D7E8F9A0B"; },
       "config: warehouse id"},
      {"currency", [](HubConfig& c) { c.currency = "dzd"; }, "config: currency"},
      {"exponent", [](HubConfig& c) { c.exponent = 4; }, "config: currency"},
      {"blank drawer", [](HubConfig& c) { c.drawer = " \t"; }, "config: drawer"},
      {"empty drawer", [](HubConfig& c) { c.drawer = ""; }, "config: drawer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so a change made by one row does not carry over to the next.
    HubConfig cfg = base;
    c.change(cfg);
    auto got = desktop::check_config(cfg);
    if (*c.message == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

using SettingsFile = TempDir;

TEST_F(SettingsFile, FirstStartWritesTheDefaultsPrivatelyAndTheNextStartReadsThem) {
  // This folder does not exist yet, so load_config has to create it along with the file.
  fs::path data = dir_ / "Korvane";
  fs::path file = data / "hub-config.json";
  int made = 0;
  // Counts how often a new id is requested. The count must still be 1 after the second load, since
  // a new id on a later start would change the warehouse.
  auto id = [&] {
    ++made;
    return std::string(kWarehouse);
  };
  auto first = desktop::load_config(file, id);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(slurp(file), golden());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone on the file, plus search on the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto again = desktop::load_config(file, id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->warehouse, kWarehouse);
  EXPECT_EQ(made, 1);
}

// An existing file that cannot be used must not be taken for a first start: load_config reports
// the fault and does not put defaults over the content.
TEST_F(SettingsFile, EmptyOrBadFileIsAnErrorAndIsLeftAlone) {
  fs::path file = dir_ / "hub-config.json";
  auto never = [] { return std::string(); };
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"empty", "", "config: EOF while parsing a value at line 1 column 0"},
      {"not UTF-8", "{\"site\": \"\xff\"}", "config: stream did not contain valid UTF-8"},
      {"drawer empty", [] {
         // Cuts the ten characters of COMPTOIR-1 out of valid settings. The text still parses, so
         // the error shows that load_config also runs the settings check.
         std::string t = *write_hub_config(desktop::default_hub_config(kWarehouse));
         return t.replace(t.find("COMPTOIR-1"), 10, "");
       }(),
       "config: drawer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(file, std::ios::binary) << c.content; }
    auto got = desktop::load_config(file, never);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.message);
    EXPECT_EQ(slurp(file), c.content);
  }
}

// Saves settings with a token and loads them again. The comparison is with a filled optional, so a
// token lost on the way fails as well as a changed one.
TEST_F(SettingsFile, PlainTokenIsRead) {
  fs::path file = dir_ / "hub-config.json";
  auto cfg = desktop::default_hub_config(kWarehouse);
  cfg.cloud_url = "https://relay.example";
  cfg.device_token = "tok-123";
  ASSERT_TRUE(desktop::save_hub_config(file, cfg));
  auto back = desktop::load_config(file, [] { return std::string(); });
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->device_token, std::optional<std::string>("tok-123"));
}

// Fails one chosen step of the replacement.
class FailingSteps : public desktop::FileSteps {
 public:
  // The step to fail is 0 for write, 1 for fsync and 2 for rename. With another value, such as -1,
  // no step fails and the writes are merely shortened.
  explicit FailingSteps(int step) : step_(step) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    // Sets errno and returns -1 as the system call would, because the caller learns the cause from
    // errno.
    if (step_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    // A short write first, to show the writer goes on.
    return desktop::FileSteps::write(fd, data, size > 1 ? size / 2 : size);
  }
  int fsync(int fd) override {
    if (step_ == 1) {
      errno = EIO;
      return -1;
    }
    return desktop::FileSteps::fsync(fd);
  }
  // Fails at the last moment, when the new content is already written and synced but has not taken
  // the old file's place.
  int rename(const char* from, const char* to) override {
    if (step_ == 2) {
      errno = EXDEV;
      return -1;
    }
    return desktop::FileSteps::rename(from, to);
  }

 private:
  int step_;
};

TEST_F(SettingsFile, FailedRewriteLeavesTheOldFileByteForByte) {
  fs::path file = dir_ / "hub-config.json";
  const std::string old = golden();
  const char* names[] = {"write", "fsync", "rename"};
  // The step number is both the index of the name and the step that FailingSteps refuses, so the
  // names must stay in this order.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(names[step]);
    { std::ofstream(file, std::ios::binary) << old; }
    FailingSteps steps(step);
    auto got = desktop::replace_file(file, "{\"new\": true}", steps);
    ASSERT_FALSE(got);
    EXPECT_EQ(slurp(file), old);
    // Counts what is left in the folder. The settings file should be the sole entry, so a
    // temporary file not removed after the failure would make it 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u) << "temporary file left behind";
  }
  // With no failing step, the 13 bytes go out in halves. If the writer offers the whole rest each
  // time, the calls take 6, 3, 2, 1 and 1 bytes. A single byte is not halved, since a write of 0
  // would make no progress.
  FailingSteps short_writes(-1);
  ASSERT_TRUE(desktop::replace_file(file, "{\"new\": true}", short_writes));
  EXPECT_EQ(slurp(file), "{\"new\": true}");
}

TEST_F(SettingsFile, WriteIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
  // Permission bits do not stop the superuser, so the save would succeed and the test would fail
  // for no good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  fs::path file = dir_ / "hub-config.json";
  { std::ofstream(file, std::ios::binary) << golden(); }
  // Takes write permission from the folder and not from the file: the replacement needs a new
  // entry in the folder, which is now refused with error 13. TearDown gives the permission back.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  auto got = desktop::save_hub_config(file, desktop::default_hub_config(kWarehouse));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Permission denied (os error 13)");
  EXPECT_EQ(slurp(file), golden());
}

}  // namespace
