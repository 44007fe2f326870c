// The command table, the messaging link, the sync badge, backups on request,
// and the restarting commands with what the next start does with their files.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <fstream>
#include <set>
#include <vector>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/cloud/sync_status.hpp"
#include "desktop/commands/backups.hpp"
#include "desktop/commands/housekeeping.hpp"
#include "desktop/commands/real_books.hpp"
#include "hub/carry_over.hpp"
#include "records/settings_file.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a later find() or comparison fails as
// an ordinary expectation. Binary mode keeps the bytes exact for the tests that compare whole
// settings files.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The parent folder has to exist already, because ofstream creates none
// and nothing here reports a failed open; tests that write into a new folder create it first.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A set drops duplicates, so the count of 96 checked below also fails if kCommandNames lists a
// name twice.
const std::set<std::string> kAllCommands(std::begin(kCommandNames), std::end(kCommandNames));

TEST(CommandTable, HoldsExactlyTheFrontEndsNames) {
  ASSERT_EQ(kAllCommands.size(), 96u);
  Hub hub;
  const auto names = hub.dispatcher.names();
  const std::set<std::string> bound(names.begin(), names.end());
  // The set comparison below can't see a name bound twice, as both copies fall together. Comparing
  // the set's size with the list's shows it.
  EXPECT_EQ(bound.size(), names.size()) << "a name bound twice";
  EXPECT_EQ(bound, kAllCommands);
}

TEST(WhatsappPhone, WritesNumbersInInternationalForm) {
  struct Row {
    const char* typed;
    const char* number;  // "" when refused
  };
  // Separators go first, then the prefix is settled: "0555 12 34 56" becomes 0555123456, and its
  // leading 0 gives way to 213. A leading + or 00 marks a number that already has its country
  // code, and the "(0)" after one is dropped. "0123" would become 213123, which is too short.
  const Row rows[] = {
      {"0555 12 34 56", "213555123456"},
      {"+213 555 12 34 56", "213555123456"},
      {"+213 (0)555 12 34 56", "213555123456"},
      {"00213555123456", "213555123456"},
      {"213555123456", "213555123456"},
      {"0555-12.34.56", "213555123456"},
      {"0555\u00a012\u00a03456", "213555123456"},
      {"+33 6 12 34 56 78", "33612345678"},
      {"0123", ""},                // six digits
      {"+3361234567812345", ""},   // sixteen digits
      {"0555 12 34 5a", ""},       // a letter stays
      {"0555\t123456", ""},        // so does a tab
      {"", ""},
  };
  for (const Row& r : rows) {
    // value_or("") turns a refusal into the empty string, so accepted and refused rows share one
    // comparison.
    EXPECT_EQ(desktop::whatsapp_phone(r.typed).value_or(""), r.number) << r.typed;
  }
}

TEST(Whatsapp, EncodesTheTextAndRefusesBlankOrLongTexts) {
  // Escapes are per UTF-8 byte: the comma becomes %2C, a space %20 and the newline %0A, while
  // letters, digits, "." and "~" stay as they are. In the next case four Arabic letters give eight
  // escapes.
  EXPECT_EQ(desktop::whatsapp("0555123456", "Bonjour, 1 200.00 DA~\n"),
            "https://wa.me/213555123456?text=Bonjour%2C%201%20200.00%20DA~%0A");
  EXPECT_EQ(desktop::whatsapp("0555123456", "سلام"), "https://wa.me/213555123456?text=%D8%B3%D9%84%D8%A7%D9%85");
  EXPECT_FALSE(desktop::whatsapp("0555123456", " \n\t "));
  EXPECT_FALSE(desktop::whatsapp("12", "Bonjour"));
  // 2000 characters, not bytes: two-byte letters count once.
  std::string longest;
  for (int i = 0; i < 2000; ++i) longest += "é";
  // 2000 times "é" is 4000 bytes and passes; one more character, though a single byte, makes 2001
  // and is refused.
  EXPECT_TRUE(desktop::whatsapp("0555123456", longest));
  EXPECT_FALSE(desktop::whatsapp("0555123456", longest + "e"));
}

TEST(WhatsappCommand, OpensTheLinkOnlyForASessionAndAUsableNumber) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  const std::string args = R"({"phone":"0555 12 34 56","text":"Bonjour"})";
  // The same arguments succeed further down, so this refusal comes from the missing session alone.
  EXPECT_EQ(hub.call("hub_whatsapp", args).text, "login");
  EXPECT_TRUE(hub.shell.opened.empty()) << "no session, no process";
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  EXPECT_EQ(hub.call("hub_whatsapp", R"({"phone":"12","text":"Bonjour"})").text, "phone");
  auto opened = hub.call("hub_whatsapp", args);
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.text, "null");
  // The list holds exactly one link, so the call refused for its phone number opened nothing
  // either.
  EXPECT_EQ(hub.shell.opened, std::vector<std::string>{"https://wa.me/213555123456?text=Bonjour"});
  // With a session and a good number, the remaining failure is an opener that doesn't start; it
  // has its own answer, "open", and is not reported as success.
  hub.shell.opener_starts = false;
  EXPECT_EQ(hub.call("hub_whatsapp", args).text, "open");
}

TEST(SyncStatus, DecidesTheBadgeByTheFirstRuleThatApplies) {
  using desktop::SyncStatus;
  constexpr std::int64_t now = 1'000'000;
  // Builds a status whose last round and last good round share one instant. Without `retried` the
  // counts stay unset, which the rows use for a failed round and for one whose counts are unknown.
  // `ok` alone tells those two apart.
  const auto round = [](std::int64_t at, std::optional<std::uint64_t> retried, bool ok) {
    SyncStatus s;
    s.last_round_ms = at;
    s.last_ok_ms = at;
    if (retried) s.stats = desktop::RoundCounts{1, 1, 0, *retried, 0};
    s.ok = ok;
    return s;
  };
  const auto refused = [](std::int64_t at) {
    SyncStatus s;
    s.last_round_ms = at;
    s.stats = desktop::RoundCounts{1, 0, 0, 1, 1};
    s.token_refused = true;
    return s;
  };
  struct Row {
    const char* name;
    std::optional<SyncStatus> worker;
    std::uint64_t pending;
    std::uint64_t rejected;
    const char* state;
  };
  // Several rows satisfy more than one rule, which fixes the order. Without a relay the badge is
  // local_only despite a rejected entry, and a refused token wins over conflict. A good round
  // counts as recent up to and including 60000 ms; at 60001 ms it is offline. For INT64_MIN, a
  // plain now - at would overflow 64 bits, so the age can't be taken by simple subtraction.
  const Row rows[] = {
      {"no relay, even with entries pending", std::nullopt, 3, 1, "local_only"},
      {"a rejected entry", round(now, 0, true), 0, 1, "conflict"},
      {"no round yet", SyncStatus{}, 0, 0, "syncing"},
      {"a good round 60000 ms ago", round(now - 60'000, 0, true), 0, 0, "online"},
      {"the same with entries pending", round(now - 60'000, 0, true), 2, 0, "syncing"},
      {"a good round 60001 ms ago", round(now - 60'001, 0, true), 0, 0, "offline"},
      {"a failed last round", round(now, std::nullopt, false), 0, 0, "offline"},
      {"a round that retried", round(now, 1, true), 0, 0, "offline"},
      {"counts unknown", round(now, std::nullopt, true), 0, 0, "online"},
      {"a round far in the past", round(INT64_MIN, 0, true), 0, 0, "offline"},
      {"a refused token, even with rejected entries", refused(now), 0, 1, "unauthorized"},
  };
  for (const Row& r : rows) {
    const auto dto = desktop::sync_status(r.worker, r.pending, r.rejected, now);
    EXPECT_EQ(dto.state, r.state) << r.name;
    EXPECT_EQ(dto.pending, r.pending) << r.name;
    EXPECT_EQ(dto.rejected, r.rejected) << r.name;
  }
}

// The fixture's books are demo books: their copies say so.
TEST(Backups, OnRequestAManagersCopyNamedDashMListedNewestFirst) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  // Without a session both making and listing copies are refused. The cashier at the end of the
  // test does have a session and gets "not_allowed" instead.
  EXPECT_EQ(hub.call_task("hub_backup_now", "{}").text, "login");
  EXPECT_EQ(hub.call("hub_backups", "{}").text, "login");
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  auto made = hub.call_task("hub_backup_now", "{}");
  ASSERT_TRUE(made.ok) << made.text;
  // The name carries 01:00:00 for an instant that is midnight UTC, since names are written at
  // UTC+1. file_size throws if the copy isn't there under this name.
  const auto bytes = fs::file_size(hub.data() / "backups" / "korvane-2026-01-01-010000-demo-m.sqlite");
  EXPECT_EQ(made.text, R"({"file":"korvane-2026-01-01-010000-demo-m.sqlite","bytes":)" + std::to_string(bytes) + "}");
  // The same second's name is taken: the second copy takes the next one.
  auto again = hub.call_task("hub_backup_now", "{}");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(nlohmann::json::parse(again.text)["file"], "korvane-2026-01-01-010000_02-demo-m.sqlite");

  auto listed = hub.call("hub_backups", "{}");
  ASSERT_TRUE(listed.ok);
  // dump() quotes and escapes the path as JSON, so the comparison holds for any folder name. The 2
  // added below covers the opening bracket and the comma.
  const auto folder = nlohmann::json((hub.data() / "backups").string()).dump();
  EXPECT_EQ(listed.text.substr(0, folder.size() + 2), "[" + folder + ",");
  // Newest first: the second copy of the second, then its automatic copy
  // before its first one on request.
  const auto second = listed.text.find("korvane-2026-01-01-010000_02-demo-m.sqlite");
  const auto automatic = listed.text.find("korvane-2026-01-01-010000-demo.sqlite");
  const auto first = listed.text.find("korvane-2026-01-01-010000-demo-m.sqlite");
  // The order follows from the bytes after the seconds and "-demo": "_" sorts above "-", and "."
  // above "-". Read downwards, that gives _02-demo-m, then -demo.sqlite, then -demo-m.
  EXPECT_LT(second, automatic);
  EXPECT_LT(automatic, first);
  // find() returns npos, the largest value, for a missing name. A missing first copy would
  // therefore pass both comparisons above, and this line catches it.
  EXPECT_NE(first, std::string::npos);

  ASSERT_TRUE(hub.call("hub_add_staff",
                       R"({"name":"Karim","role":"cashier","pin":"1357","approverPin":"2468"})")
                  .ok);
  auto karim = hub.call("hub_staff", "{}");
  // The owner is listed first, so index 1 is Karim, whose generated id the login needs.
  const auto id = nlohmann::json::parse(karim.text)[1]["id"].get<std::string>();
  ASSERT_TRUE(hub.call("hub_login", R"({"user":")" + id + R"(","pin":"1357"})").ok);
  // A new second frees the plain file name, so the refusal can only come from the cashier's role.
  hub.clock.ms += 1000;
  EXPECT_EQ(hub.call_task("hub_backup_now", "{}").text, "not_allowed");
}

TEST(Backups, TheFolderIsAnsweredEvenWithoutCopies) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  // Setting up already left an automatic copy here, so the whole folder is removed. The answer
  // must still be the path with an empty list, not an error.
  fs::remove_all(hub.data() / "backups");
  EXPECT_EQ(hub.call("hub_backups", "{}").text, "[" + nlohmann::json((hub.data() / "backups").string()).dump() + ",[]]");
}

TEST(Backups, NamesTellTheDayAndTimeAtUtcPlusOne) {
  struct Row {
    std::int64_t ms;
    bool on_request;
    const char* name;
    int nth = 1;
    bool demo_books = false;
  };
  // The rows before 1970 need rounding down. -1 ms plus one hour is 3599999 ms, or 00:59:59;
  // rounding towards zero before adding the hour would show 01:00:00. -3601000 plus one hour is
  // -1000 ms, which belongs to 23:59:59 of the day before.
  const Row rows[] = {
      {1'772'694'902'000, false, "korvane-2026-03-05-081502.sqlite"},  // 07:15:02 UTC
      {1'772'728'930'000, true, "korvane-2026-03-05-174210-m.sqlite"},
      {1'772'753'400'000, false, "korvane-2026-03-06-003000.sqlite"},  // 23:30 UTC is the next day
      {-1, false, "korvane-1970-01-01-005959.sqlite"},
      {-3'601'000, false, "korvane-1969-12-31-235959.sqlite"},
      // Later copies of the same second.
      {1'772'694'902'000, false, "korvane-2026-03-05-081502_02.sqlite", 2},
      {1'772'728'930'000, true, "korvane-2026-03-05-174210_99-m.sqlite", 99},
      // Copies of demo books.
      {1'772'694'902'000, false, "korvane-2026-03-05-081502-demo.sqlite", 1, true},
      {1'772'728'930'000, true, "korvane-2026-03-05-174210_02-demo-m.sqlite", 2, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(desktop::backup_name(r.ms, r.on_request, r.nth, r.demo_books), r.name) << r.ms;
    EXPECT_TRUE(desktop::is_backup_name(r.name)) << r.name;
    // The filter picks out copies on request by their "-m" ending; "-demo" alone doesn't count as
    // one.
    EXPECT_EQ(desktop::backup_suffix_filter(r.name), r.on_request) << r.name;
  }
  // Byte order is the order they were made, whatever their number, and the
  // second's automatic copy stays before its copy on request.
  const std::int64_t at = 1'772'694'902'000;
  std::vector<std::string> made;
  // Runs through every number a second can have. The numbers are padded to two digits, so _09
  // sorts before _10, and the first copy has none, which puts it before _02 because "." sorts
  // below "_".
  for (int nth = 1; nth <= desktop::kCopiesPerSecond; ++nth) {
    made.push_back(desktop::backup_name(at, false, nth));
    EXPECT_TRUE(desktop::is_backup_name(made.back())) << made.back();
    EXPECT_FALSE(desktop::backup_suffix_filter(made.back())) << made.back();
    const std::string on_request = desktop::backup_name(at, true, nth);
    EXPECT_TRUE(desktop::backup_suffix_filter(on_request)) << on_request;
    EXPECT_LT(on_request, made.back());
    if (nth > 1) {
      // made[nth - 2] is the automatic copy numbered nth - 1, as the vector counts from 0.
      // Together with the check above, each copy on request falls between two neighbouring
      // automatic ones.
      EXPECT_GT(on_request, made[nth - 2]) << nth;
    }
  }
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
  // Even the last copy of a second sorts before the next second's first: the seconds digits differ
  // before any "_" is reached.
  EXPECT_LT(made.back(), desktop::backup_name(at + 1000, false));

  // The test for a backup name is loose: prefix "korvane-" and ending ".sqlite", with case
  // respected and anything or nothing between them. It doesn't prove that a name holds a date.
  for (const char* name : {"korvane-2026-03-05-081502.sqlite", "korvane-x.sqlite", "korvane-.sqlite"}) {
    EXPECT_TRUE(desktop::is_backup_name(name)) << name;
  }
  for (const char* name : {"notes.sqlite", "korvane-old.txt", "Korvane-2026-03-05-081502.sqlite", "korvane-"}) {
    EXPECT_FALSE(desktop::is_backup_name(name)) << name;
  }
}

TEST(Backups, TheDaysAutomaticCopyIsMadeOnceAndTheOldestAutomaticOnesPruned) {
  ScratchFolder scratch;
  auto books = hub::open_store(scratch.path() / "hub.sqlite");
  ASSERT_TRUE(books) << hub::debug_text(books.error());
  const fs::path folder = scratch.path() / "backups";
  fs::create_directories(folder);
  std::set<std::string> before;
  // Twenty automatic copies from February, one a day, give the pruning something to delete.
  for (int day = 1; day <= 20; ++day) {
    before.insert("korvane-2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-080000.sqlite");
  }
  // Copies on request, today's among them, and files that are no backups.
  for (const char* name : {"korvane-2026-01-10-090000-m.sqlite", "korvane-2026-01-11-090000-m.sqlite",
                           "korvane-2026-02-25-090000-m.sqlite", "korvane-2026-03-05-070000-m.sqlite",
                           "notes.sqlite", "korvane-old.txt"}) {
    before.insert(name);
  }
  for (const auto& name : before) write_file(folder / name, "x");

  const std::int64_t morning = 1'772'694'902'000;  // 2026-03-05 08:15:02 at UTC+1
  // The last argument is how many automatic copies to keep. The result has two layers: an error if
  // the copy failed, and otherwise an optional that is empty when the day already has its
  // automatic copy. Today's 07:00 copy on request doesn't count as one, so a copy is made here.
  auto made = desktop::startup_backup(*books, folder, morning, 14);
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(*made);
  EXPECT_EQ((*made)->file, "korvane-2026-03-05-081502.sqlite");
  EXPECT_EQ((*made)->bytes, fs::file_size(folder / (*made)->file));

  std::set<std::string> expected = before;
  // 20 old automatic copies and the new one make 21; keeping 14 deletes 7, those of 1 to 7
  // February. The copies on request stay although two of them are older, and so do the files that
  // are no backups.
  for (int day = 1; day <= 7; ++day) expected.erase("korvane-2026-02-0" + std::to_string(day) + "-080000.sqlite");
  expected.insert((*made)->file);
  const auto listed = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  EXPECT_EQ(listed(), expected);

  // A second start that day makes no copy and deletes nothing.
  auto again = desktop::startup_backup(*books, folder, morning + 3'600'000, 14);
  ASSERT_TRUE(again) << again.error();
  // An empty optional, not an error: one hour later is still the same day at UTC+1.
  EXPECT_FALSE(*again);
  EXPECT_EQ(listed(), expected);

  // Newest first; of one second, the automatic copy before the one on request.
  const auto list = desktop::backups(folder);
  // 14 automatic copies and 4 on request. notes.sqlite lacks the prefix and korvane-old.txt the
  // ending, so neither is listed.
  ASSERT_EQ(list.size(), 18u);
  EXPECT_EQ(list.front().file, "korvane-2026-03-05-081502.sqlite");
  EXPECT_EQ(list[1].file, "korvane-2026-03-05-070000-m.sqlite");
  EXPECT_EQ(list.back().file, "korvane-2026-01-10-090000-m.sqlite");
}

TEST(RestartingCommands, AnUnknownDataFolderIsRefusedWithTheResolversTextAndNothingRestarts) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  hub.shell.unresolvable = "no home folder";
  // The owner has a session here, so the call gets as far as finding the data folder. It must stop
  // there, with no request file written and no restart asked for.
  EXPECT_EQ(hub.call("hub_reset_demo", "{}").text, "no home folder");
  EXPECT_EQ(hub.shell.restarts, 0);
  EXPECT_FALSE(fs::exists(hub.data() / "reset-demo.json"));
}

// ---- what the next start does with a switch marker ----

class Switch : public ::testing::Test {
 protected:
  // Each test begins with demo books and the owner Amina. Finding her name after a restart is how
  // the tests see that the staff came through. A fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_TRUE(hub.set_up());
    ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  }
  // Only places the request; it takes effect at the next hub.restart() or a direct call of
  // apply_switch_to_real.
  void mark(std::string_view text) { write_file(hub.data() / "switch-to-real.json", text); }
  // Read from disk at each call, so it shows what the last save or start left behind. Take a copy
  // before a restart to compare with afterwards.
  desktop::HubConfig settings() { return *dto_settings(read_file(hub.data() / "hub-config.json")); }
  static tl::expected<desktop::HubConfig, std::string> dto_settings(const std::string& text) {
    return desktop::dto::read_hub_config(text);
  }
  Hub hub;
};

constexpr std::string_view kMarker = R"({
  "site": "ALG1",
  "invoice": "FA",
  "credit_note": "AV",
  "proforma": "PF",
  "delivery_note": "BL",
  "order": "BC",
  "catalogue": false,
  "accountant": true
})";

TEST_F(Switch, MakesRealBooksKeepingStaffAndSettingsButTheToken) {
  auto before = settings();
  before.cloud_url = "https://relay.example";
  before.device_token = "secret";
  // Saved before the marker is placed, so the switch finds a relay address and a token. The
  // address must survive and the token must not.
  ASSERT_TRUE(desktop::save_hub_config(hub.data() / "hub-config.json", before));
  mark(kMarker);
  ASSERT_TRUE(hub.restart());

  EXPECT_FALSE(fs::exists(hub.data() / "switch-to-real.json"));
  const auto after = settings();
  EXPECT_FALSE(after.demo);
  EXPECT_EQ(after.site, "ALG1");
  EXPECT_EQ(after.warehouse, before.warehouse);
  EXPECT_EQ(after.cloud_url, before.cloud_url);
  EXPECT_EQ(after.device_token, std::nullopt);
  EXPECT_EQ(after.number_format.version, before.number_format.version + 1);
  // The marker has no key for "sale"; it takes the invoice's prefix FA. The vectors are compared
  // in order, so the sequence of the pairs matters too.
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"invoice", "FA"}, {"sale", "FA"}, {"credit_note", "AV"}, {"proforma", "PF"}, {"delivery_note", "BL"},
      {"order", "BC"}};
  EXPECT_EQ(after.number_format.prefixes, prefixes);
  // The archive's name carries the instant of the switch in milliseconds, 1767225600000, which is
  // 2026-01-01 at midnight UTC.
  EXPECT_TRUE(fs::exists(hub.data() / "demo-archive" / "hub-demo-1767225600000.sqlite"));

  EXPECT_EQ(hub.call("hub_is_demo", "{}").text, "false");
  auto staff = hub.call("hub_staff", "{}");
  EXPECT_NE(staff.text.find("\"Amina\""), std::string::npos) << staff.text;
}

TEST_F(Switch, AMarkerThatDoesNotReadIsDroppedAndLogged) {
  // JSON cut off after a key. The marker is deleted all the same, so the next start doesn't meet
  // it again; the demo books stay in use and the reason goes to sync.log.
  mark("{\"site\":");
  ASSERT_TRUE(hub.restart());
  EXPECT_FALSE(fs::exists(hub.data() / "switch-to-real.json"));
  EXPECT_TRUE(settings().demo);
  EXPECT_NE(read_file(hub.data() / "sync.log").find(" switch: "), std::string::npos);
}

TEST_F(Switch, UnreadableSettingsKeepTheMarkerForTheNextStart) {
  auto result = desktop::apply_switch_to_real(hub.data() / "elsewhere", 0);
  // value_or(true) makes an error fail this check as well as a true answer. Only a clean "nothing
  // to do" passes.
  EXPECT_FALSE(result.value_or(true)) << "no marker there";
  fs::create_directories(hub.data() / "other");
  write_file(hub.data() / "other" / "switch-to-real.json", kMarker);
  // This folder has a marker but no hub-config.json. Unlike a bad marker, that leaves the request
  // in place, because the fault isn't in the request.
  result = desktop::apply_switch_to_real(hub.data() / "other", 0);
  ASSERT_FALSE(result);
  // rfind from position 0 asks whether the text starts with "config: ".
  EXPECT_EQ(result.error().rfind("config: ", 0), 0u) << result.error();
  EXPECT_TRUE(fs::exists(hub.data() / "other" / "switch-to-real.json"));
}

TEST_F(Switch, ASwitchThatFailsPutsTheDemoBooksBackUnderTheSameSettings) {
  const auto before = read_file(hub.data() / "hub-config.json");
  // Placed by hand: the command never writes an empty prefix.
  mark(R"({"site":"ALG1","invoice":"","credit_note":"AV","proforma":"PF","delivery_note":"BL","order":"BC",)"
       R"("catalogue":false,"accountant":true})");
  ASSERT_TRUE(hub.restart());
  EXPECT_FALSE(fs::exists(hub.data() / "switch-to-real.json")) << "one request, one attempt";
  // Compared byte for byte: a failed switch must not even rewrite the settings.
  EXPECT_EQ(read_file(hub.data() / "hub-config.json"), before);
  EXPECT_NE(read_file(hub.data() / "sync.log").find(" switch: config: "), std::string::npos);
  // The demo books were moved back out of the archive, not copied, so the folder remains but is
  // empty.
  EXPECT_TRUE(fs::is_empty(hub.data() / "demo-archive"));
  EXPECT_NE(hub.call("hub_staff", "{}").text.find("\"Amina\""), std::string::npos) << "the demo books are back";
}

TEST_F(Switch, BooksStillOpenElsewhereGoAsideWithTheirLog) {
  // The running books hold the owner in their write-ahead log, unfolded.
  ASSERT_TRUE(fs::exists(hub.data() / "hub.sqlite-wal"));
  mark(kMarker);
  // Called directly while the hub still has its books open, so nothing has folded the log into the
  // database file first. The 7 is the instant used in the archive's name.
  auto switched = desktop::apply_switch_to_real(hub.data(), 7);
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_TRUE(*switched);
  // SQLite looks for a log under the database's own name plus "-wal", so both must be renamed
  // alike. Left behind, the log would take the owner with it, and Amina couldn't be carried over.
  EXPECT_TRUE(fs::exists(hub.data() / "demo-archive" / "hub-demo-7.sqlite-wal"));
  ASSERT_TRUE(hub.restart());
  auto staff = hub.call("hub_staff", "{}");
  EXPECT_NE(staff.text.find("\"Amina\""), std::string::npos) << staff.text;
}

// A start killed midway through the switch leaves its files as they stood;
// the next start carries the switch through from there, with the archive
// named by the instant of the start that set the demo books aside.
TEST(SwitchCutShort, TheNextStartCarriesItThrough) {
  struct Row {
    const char* what;
    // Run on the data folder after the demo books went to `archive`.
    std::function<void(const fs::path& data, const fs::path& archive)> cut;
  };
  const Row rows[] = {
      {"right after the demo books were set aside", [](const fs::path&, const fs::path&) {}},
      {"while the new books were being made",
       [](const fs::path& data, const fs::path&) { write_file(data / "hub.sqlite.new", "half a database"); }},
      {"with the new books in place, the settings still demo",
       [](const fs::path& data, const fs::path& archive) {
         auto fresh = hub::open_store(data / "hub.sqlite");
         ASSERT_TRUE(fresh);
         // Carries the staff into the new books but leaves hub-config.json alone, so the next
         // start finds finished books beside settings that still say demo.
         ASSERT_TRUE(hub::carry_over_demo(*fresh, archive, false));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Hub hub;
    ASSERT_TRUE(hub.set_up());
    const Answer owner = hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})");
    ASSERT_TRUE(owner.ok);
    // The 8 skips the characters of "user":" and the 36 is the length of an id in UUID text form.
    // The id is kept for the login after the switch.
    const std::string user = owner.text.substr(owner.text.find(R"("user":")") + 8, 36);
    hub.slot.take();  // the books closed, as before a start
    const fs::path marker = hub.data() / "switch-to-real.json";
    const fs::path archive = hub.data() / "demo-archive" / "hub-demo-1000.sqlite";
    write_file(marker, kMarker);
    fs::create_directories(archive.parent_path());
    fs::rename(hub.data() / "hub.sqlite", archive);
    const timespec at[2] = {{1, 0}, {1, 0}};  // the instant that start kept on the request
    // Set after the marker is written, since writing would renew its time. One second is 1000 ms,
    // matching hub-demo-1000.sqlite, so the next start can work out the archive's name from the
    // marker.
    ASSERT_EQ(::utimensat(AT_FDCWD, marker.c_str(), at, 0), 0);
    row.cut(hub.data(), archive);

    ASSERT_TRUE(hub.restart());
    EXPECT_EQ(hub.call("hub_is_demo", "{}").text, "false");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(hub.data() / "hub.sqlite.new"));
    EXPECT_TRUE(fs::exists(archive)) << "the archive keeps the name it was given";
    // Exactly one entry: the resumed switch must not set a second set of books aside under a new
    // instant.
    EXPECT_EQ(std::distance(fs::directory_iterator(archive.parent_path()), fs::directory_iterator()), 1);
    // Logging in with the old id and PIN shows that the staff kept both, not just their names.
    ASSERT_TRUE(hub.call("hub_login", R"({"user":")" + user + R"(","pin":"2468"})").ok);
    EXPECT_NE(hub.call("hub_staff", "{}").text.find("\"Amina\""), std::string::npos);
  }
}

TEST_F(Switch, AMarkerOnRealBooksIsDeletedAndNothingElseChanges) {
  // The first marker and restart make the books real. The second marker then asks for a switch
  // already done, which answers false, not an error, and leaves the settings byte for byte the
  // same.
  mark(kMarker);
  ASSERT_TRUE(hub.restart());
  const auto real = read_file(hub.data() / "hub-config.json");
  mark(kMarker);
  auto again = desktop::apply_switch_to_real(hub.data(), 1);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_FALSE(fs::exists(hub.data() / "switch-to-real.json"));
  EXPECT_EQ(read_file(hub.data() / "hub-config.json"), real);
}

}  // namespace
}  // namespace korvane_test
