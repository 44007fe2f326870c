// Cloud settings pasted into hub-config.json: white space around the address
// or the token is not theirs, and what is still unfit has a state of its own
// that names the field to mend, never the network's "offline".
#include <gtest/gtest.h>

#include "desktop/cloud/guards.hpp"
#include "desktop/cloud/sync_status.hpp"
#include "desktop/worker/worker.hpp"
#include "records/hub_config.hpp"

namespace korvane_test {
namespace {

std::string settings_text(const std::string& url, const std::string& token) {
  nlohmann::json j = nlohmann::json::parse(*desktop::dto::write_hub_config(
      desktop::default_hub_config("0190aaaa-0000-7000-8000-000000000000")));
  j["cloud_url"] = url;
  j["device_token"] = token;
  return j.dump(2);
}

TEST(CloudSettings, PastedWithWhiteSpaceTheyAreTakenAndStillUnfitTheyAreNamed) {
  struct Case {
    const char* name;
    const char* url;
    const char* token;
    const char* read_url;    // as the settings hold it once read
    const char* read_token;
    const char* state;       // the badge's, before any round
  };
  const Case cases[] = {
      {"a token with a line break", "https://relay.example", "tok-123\n", "https://relay.example", "tok-123",
       "syncing"},
      {"both with blanks", " https://relay.example/ ", "\ttok-123 \r\n", "https://relay.example/", "tok-123",
       "syncing"},
      {"no scheme", "relay.example", "tok-123", "relay.example", "tok-123", "unfit_url"},
      {"plain http to another machine", "http://192.168.1.20:8080", "tok-123", "http://192.168.1.20:8080", "tok-123",
       "unfit_url"},
      {"a blank inside the token", "https://relay.example", "tok 123", "https://relay.example", "tok 123",
       "unfit_token"},
      {"an empty token", "https://relay.example", "  ", "https://relay.example", "", "unfit_token"},
  };
  for (const Case& c : cases) {
    auto read = desktop::dto::read_hub_config(settings_text(c.url, c.token));
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read->cloud_url, c.read_url) << c.name;
    EXPECT_EQ(read->device_token, c.read_token) << c.name;
    desktop::SyncStatus worker;
    if (auto unfit = desktop::worker::unfit_setting(*read)) {
      worker.unfit = unfit->field;
      EXPECT_NE(unfit->log_text.find(unfit->field + " in hub-config.json"), std::string::npos) << c.name;
    }
    EXPECT_EQ(desktop::relay_configured(*read), worker.unfit.empty()) << c.name;
    EXPECT_EQ(desktop::sync_status(worker, 3, 0, 0).state, c.state) << c.name;
  }
}

}  // namespace
}  // namespace korvane_test
