// Captured documents, the journal check against the relay's points, the sync
// badge and the pairing link's QR image.
#include <gtest/gtest.h>

#include "desktop/cloud/pairing.hpp"
#include "desktop/cloud/sync_status.hpp"
#include "tests/desktop/cloud/cloud_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

constexpr const char* kCapture = "01890a5d-ac96-774b-bcce-b302099a8057";
// Covers the clean-up before sending: blanks around a name, a tax id of one blank, an empty stamp,
// and a currency other than the one sent.
const std::string kFields =
    R"({"supplier_name":" Sarl Nassim ","supplier_tax_id":" ","number":"F-77","date":"2026-01-02","net":"100.00","vat":"19.00","stamp":"","total":"119.00","currency":"EUR"})";

TEST(Entries, ListPhotoAndSubmit) {
  CloudHub c;
  c.relay.seed(json{{"captures", json::array({
                                     {{"id", kCapture}, {"type", "supplier_invoice"}, {"status", "needs_review"},
                                      {"received_at", nullptr},
                                      {"result", {{"currency", "EUR"}, {"net", "1"}, {"total", "2"}, {"number", "F"}}}},
                                 })}});
  // For a result in EUR the list leaves out the amounts "net" and "total", keeps the currency and
  // number, and sets foreign_currency. Issues the relay didn't give are listed as null.
  EXPECT_EQ(c.call("hub_entry_list").text,
            R"([{"id":"01890a5d-ac96-774b-bcce-b302099a8057","type":"supplier_invoice","status":"needs_review","received_at":null,"result":{"currency":"EUR","number":"F"},"issues":null,"foreign_currency":true}])");

  // The photo comes back as the reply's bytes, up to exactly 16 MiB.
  std::string jpeg(16'777'216, '\0');
  // The rest of the body is zeros, so a marked last byte shows that the tail arrived and that no
  // zero byte cut the content short.
  jpeg[0] = '\xff';
  jpeg[1] = '\xd8';
  jpeg.back() = '\x7b';
  // A parameter after the media type must not make the photo unacceptable.
  c.relay.set_photo(kCapture, "image/jpeg; q=1", jpeg);
  CloudAnswer photo = c.call("hub_entry_photo", std::string(R"({"capture":")") + kCapture + "\"}");
  EXPECT_TRUE(photo.bytes);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB strings on failure.
  EXPECT_TRUE(photo.text == jpeg);
  // One byte over the limit, 16,777,217 in all, turns the whole answer into an error; the photo is
  // not cut to fit.
  c.relay.set_photo(kCapture, "image/jpeg", jpeg + "x");
  EXPECT_EQ(c.call("hub_entry_photo", std::string(R"({"capture":")") + kCapture + "\"}").text, "cloud");
  c.relay.set_photo(kCapture, "IMAGE/JPEG", "x");
  EXPECT_EQ(c.call("hub_entry_photo", std::string(R"({"capture":")") + kCapture + "\"}").text, "cloud");

  const std::string submit = std::string(R"({"capture":")") + kCapture + R"(","fields":)" + kFields + "}";
  EXPECT_EQ(c.call("hub_submit_entry", submit).text, R"({"status":"entered","issues":[]})");
  // The name is trimmed, " " and "" both become null, and EUR is replaced by DZD with an exponent
  // of 2. The keys are in alphabetical order because the JSON library sorts them, so this text
  // comparison is stable.
  EXPECT_EQ(c.requests().back().body,
            R"({"currency":"DZD","date":"2026-01-02","exponent":2,"net":"100.00","number":"F-77","stamp":null,"supplier_name":"Sarl Nassim","supplier_tax_id":null,"total":"119.00","vat":"19.00"})");
  // Once entered, the capture is no longer listed.
  EXPECT_EQ(c.ok("hub_entry_list"), json::array());

  // This switch has no count and no path, so it answers both calls below. The same 409 means
  // "not_ready" for a submission but is a plain "cloud" error for the list.
  c.relay.add_switch(Switch{.status = 409});
  EXPECT_EQ(c.call("hub_submit_entry", submit).text, "not_ready");
  EXPECT_EQ(c.call("hub_entry_list").text, "cloud");
  c.relay.clear_switches();
  // Only an issue that is an object with a text code is kept, so "bare" and the code 7 are dropped
  // without failing the answer.
  c.relay.add_switch(Switch{.status = 200, .body = R"({"status":"review","issues":[{"code":"total"},"bare",{"code":7}]})"});
  EXPECT_EQ(c.call("hub_submit_entry", submit).text, R"({"status":"review","issues":["total"]})");
  // A form that lacks a field is refused by the shell, and nothing is sent.
  c.relay.clear_requests();
  EXPECT_NE(c.call("hub_submit_entry", std::string(R"({"capture":")") + kCapture + R"(","fields":{"net":"1"}})")
                .text.find("invalid args `fields`"),
            std::string::npos);
  EXPECT_TRUE(c.requests().empty());
}

TEST(Integrity, TheOwnerChecksTheJournalAloneOrAgainstTheRelay) {
  CloudHub c;
  // A posting puts lines in the journal.
  const std::string customer = c.add_customer("Épicerie Nour");
  const std::string command = c.ok("new_command_id").get<std::string>();
  c.ok("hub_receive_payment", R"({"form":{"command":")" + command + R"(","partner":")" + customer +
                                  R"(","amount":"10","method":"transfer","reference":"V-1","bank":"","due":""}})");

  // Read after the payment, so that the later differences in "pending" come from the integrity
  // checks alone.
  const auto pending_before = c.ok("hub_sync_status").at("pending").get<std::uint64_t>();
  // With no relay named, the local check must still be complete, and the missing half is explained
  // by cloud_problem instead of an error.
  c.set_relay(std::nullopt, std::nullopt);
  json alone = c.ok("hub_integrity");
  EXPECT_EQ(alone.at("intact"), true);
  EXPECT_EQ(alone.at("guarded"), true);
  EXPECT_EQ(alone.at("cloud"), nullptr);
  EXPECT_EQ(alone.at("cloud_problem"), "no_cloud");
  const auto lines = alone.at("lines").get<std::uint64_t>();
  ASSERT_GT(lines, 0u);

  c.set_relay(c.relay.address(), c.relay.token());
  // Drops a single request, so this check finds the relay offline and the next one reaches it.
  c.relay.add_switch(Switch{.times = 1, .drop = true});
  json offline = c.ok("hub_integrity");
  EXPECT_EQ(offline.at("cloud_problem"), "offline");
  // The local part is complete; the check before it was queued, a line more.
  EXPECT_EQ(offline.at("lines"), lines + 1);
  EXPECT_EQ(offline.at("intact"), true);

  // No point at all from a relay that took none: nothing to disagree with.
  json none = c.ok("hub_integrity");
  // The last line is still lines + 1: the offline check fell in the same second as the first one
  // and added no line of its own.
  EXPECT_EQ(none.at("cloud"), (json{{"points", 0}, {"latest", nullptr}, {"agrees", true}, {"rewritten", json::array()},
                                    {"removed", json::array()}, {"last_line", lines + 1}, {"complete", true},
                                    {"none_kept", false}}));
  EXPECT_EQ(none.at("cloud_problem"), nullptr);

  // Points over two pages; one numbered 0 and one past the last line are gone
  // here, one whose previous hash differs was rewritten.
  c.relay.seed(json{{"page_size", 1},
                    {"points", json::array({{{"seq", 0}, {"prev", nullptr}},
                                            {{"seq", 1}, {"prev", std::string(64, '0')}},
                                            {{"seq", 2}, {"prev", std::string(64, 'f')}},
                                            {{"seq", 100000}, {"prev", ""}}})}});
  // Cleared so that the requests counted below are the pages of this one check.
  c.relay.clear_requests();
  json compared = c.ok("hub_integrity");
  EXPECT_EQ(compared.at("cloud").at("points"), 4);
  EXPECT_EQ(compared.at("cloud").at("latest"), 100000);
  EXPECT_EQ(compared.at("cloud").at("agrees"), false);
  // Of the four points, number 2 meets a journal line with another previous hash, while 0 and
  // 100000 meet no line at all. Number 1 is in neither list, so it agrees, but a single mismatch
  // is enough to make "agrees" false.
  EXPECT_EQ(compared.at("cloud").at("rewritten"), json::array({2}));
  EXPECT_EQ(compared.at("cloud").at("removed"), json::array({0, 100000}));
  ASSERT_EQ(c.requests().size(), 4u);
  // With one point to a page, four points take four requests, after=0 to after=3. The point before
  // the last page is numbered 2, yet that page is asked for with 3, so the cursor is not the
  // point's own number.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(c.requests()[i].query, "after=" + std::to_string(i));
  // Each check is queued for the relay; within one second only the first is,
  // and the others are answered all the same.
  EXPECT_EQ(c.ok("hub_sync_status").at("pending"), pending_before + 1);
  // The hub reads this test clock, so four checks have so far shared one second and queued one
  // entry. Moving it 1000 ms lets the next check queue a second.
  c.hub.clock.ms += 1000;
  c.ok("hub_integrity");
  EXPECT_EQ(c.ok("hub_sync_status").at("pending"), pending_before + 2);
}

TEST(Integrity, OwnerOnly) {
  CloudHub c;
  c.login_as("manager");
  // A logged-in member without the right gets "not_allowed"; with nobody logged in the answer is
  // "login".
  EXPECT_EQ(c.call("hub_integrity").text, "not_allowed");
  c.logout();
  EXPECT_EQ(c.call("hub_integrity").text, "login");
}

TEST(SyncStatus, TheBadgeStates) {
  using desktop::SyncStatus;
  const std::int64_t now = 1'767'225'600'000;
  struct Row {
    const char* what;
    std::optional<SyncStatus> worker;
    std::uint64_t pending, rejected;
    const char* state;
  };
  // Apart from these counts, the row that uses them matches a good round at this very moment, so
  // they alone turn "online" into "offline".
  const desktop::RoundCounts retried{1, 0, 0, 1, 1};
  // The order of the tests matters as much as the limits. Having no worker wins over a rejected
  // entry, and a rejected entry wins over a fresh good round. A round 60,000 ms old still counts
  // as online; at 60,001 it is offline. For INT64_MIN the plain subtraction now - last would
  // overflow, so the age has to be worked out without it.
  const Row rows[] = {
      {"no worker, entries pending", std::nullopt, 3, 1, "local_only"},
      {"rejected entries", SyncStatus{now, now, std::nullopt, true}, 0, 1, "conflict"},
      {"no round yet", SyncStatus{}, 2, 0, "syncing"},
      {"a good round just now", SyncStatus{now - 60000, now - 60000, std::nullopt, true}, 0, 0, "online"},
      {"a good round, entries waiting", SyncStatus{now, now, std::nullopt, true}, 2, 0, "syncing"},
      {"the last round too old", SyncStatus{now - 60001, now - 60001, std::nullopt, true}, 0, 0, "offline"},
      {"a failed round", SyncStatus{now, std::nullopt, std::nullopt, false}, 0, 0, "offline"},
      {"entries retried", SyncStatus{now, now, retried, true}, 0, 0, "offline"},
      {"a round far in the past", SyncStatus{INT64_MIN, INT64_MIN, std::nullopt, true}, 0, 0, "offline"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(desktop::sync_status(row.worker, row.pending, row.rejected, now).state, row.state) << row.what;
  }
  // The command needs no session and, without relay settings at start, says so.
  CloudHub c;
  c.logout();
  // The fixture names its relay only after the hub is set up, and changing the configuration
  // starts no worker, so the state remains "local_only".
  EXPECT_EQ(c.call("hub_sync_status").text, R"({"state":"local_only","pending":0,"rejected":0,"last_ok_ms":null})");
}

TEST(Pairing, TheLinkAndItsQrImage) {
  struct Row {
    const char* url;
    const char* code;
    const char* link;  // null: no image
  };
  // The address goes into the link as typed, with its capitals and final slash, and is
  // percent-encoded: ":" becomes %3A, "/" %2F and a space %20, while "~" and "." stay. Plain http
  // is accepted only for this machine, in either letter case, so a neighbour on the local network
  // gets no image. Another scheme, a user name, a missing scheme and a missing host are refused
  // too.
  const Row rows[] = {
      {"https://relay.example.dz:8443/korvane/", "AB 12~x.y",
       "korvane://pair?api=https%3A%2F%2Frelay.example.dz%3A8443%2Fkorvane%2F&code=AB%2012~x.y"},
      {"HTTP://LocalHost:8080", "K", "korvane://pair?api=HTTP%3A%2F%2FLocalHost%3A8080&code=K"},
      {"http://127.0.0.1", "K", "korvane://pair?api=http%3A%2F%2F127.0.0.1&code=K"},
      {"http://192.168.1.20", "K", nullptr},
      {"ftp://relay.example.dz", "K", nullptr},
      {"https://user@relay.example.dz", "K", nullptr},
      {"relay.example.dz", "K", nullptr},
      {"https://", "K", nullptr},
  };
  for (const Row& row : rows) {
    auto drawn = desktop::pairing_qr_svg(row.url, row.code);
    if (row.link == nullptr) {
      EXPECT_EQ(drawn, tl::unexpected(std::string("insecure"))) << row.url;
      continue;
    }
    ASSERT_TRUE(drawn) << row.url;
    EXPECT_EQ(drawn->first, row.link);
  }
  auto drawn = desktop::pairing_qr_svg("https://relay.example.dz", "ABC123");
  ASSERT_TRUE(drawn);
  const std::string& svg = drawn->second;
  // At least 240 pixels, a whole number of modules with 4 of quiet zone.
  const auto width_at = svg.find("width=\"") + 7;
  // The 7 added above skips width=" itself, and stoi stops at the closing quote.
  const int side = std::stoi(svg.substr(width_at));
  EXPECT_GE(side, 240);
  // Rounding up to a whole number of pixels per module adds less than one pixel for each module
  // across. With 33 modules and 8 of quiet zone, for example, 41 at 6 pixels give 246.
  EXPECT_LT(side, 240 + 40);
  // The view box equals the pixel size, so one unit is one pixel and module edges fall on whole
  // pixels.
  EXPECT_NE(svg.find("viewBox=\"0 0 " + std::to_string(side) + " " + std::to_string(side) + "\" shape-rendering=\"crispEdges\">"),
            std::string::npos);
  // The background starts at the corner and spans the full width, so it covers the quiet zone as
  // well.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"" + std::to_string(side) + "\""), std::string::npos);
  // Lower-case text takes a byte for each character, and the largest QR code holds fewer than
  // 3,000 bytes. The address is fine here, so the error must be "qr" and not "insecure".
  EXPECT_EQ(desktop::pairing_qr_svg("https://relay.example.dz", std::string(4000, 'x')),
            tl::unexpected(std::string("qr")));
  // The answer keeps the code without an image when the address is unfit.
  desktop::HubConfig lan;
  lan.cloud_url = "http://192.168.1.2";
  const auto answer = desktop::pairing_code_qr(relay::PairingCode{"K", 600}, lan);
  EXPECT_EQ(answer.qr_svg, std::nullopt);
  EXPECT_EQ(answer.code, "K");
}

}  // namespace
}  // namespace korvane_test
