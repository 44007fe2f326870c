// korvane-serve on a disk that fills up: every posting is refused with the
// one word "disk_full", none is lost or numbered twice once there is room
// again, and a start with no room says which disk is full.
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"
#include "tests/small_disk.hpp"

namespace korvane_test {
namespace disk_full {

using nlohmann::json;

// The object check comes first because nlohmann's value() throws on anything that isn't an object.
// A null answer, such as first_refusal gives when nothing was refused, therefore counts as not ok.
bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// Today's business day (UTC+1) as the forms write it.
std::string today() {
  // The hour is added before the UTC breakdown, so the machine's own time zone plays no part:
  // 23:30 UTC on the 4th is already the 5th here.
  const std::time_t t = std::time(nullptr) + 3600;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.emplace(tmp_.path / "disk", 24);
    // The skip returns from SetUp, and GoogleTest then leaves the test body out, so nothing below
    // runs without the small disk.
    if (!disk_->mounted()) GTEST_SKIP() << "no small file system can be made here (no mount namespace)";
    // The temporary folder lies outside the small disk, so a program that finds that disk full can
    // still write its startup error there.
    fs::create_directories(tmp_.path / "tmp");
    env_ = data_env(tmp_.path / "disk" / "share", tmp_.path / "home");
    env_.push_back("TMPDIR=" + (tmp_.path / "tmp").string());
  }

  std::string fresh_id() { return call(*serve_, "new_command_id")["value"].get<std::string>(); }

  // Started, with the owner signed in, the drawer open, a product, a customer and a supplier.
  void start_with_partners() {
    serve_.emplace(env_);
    expect_running(*serve_);
    ASSERT_TRUE(ok(call(*serve_, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})));
    ASSERT_TRUE(ok(call(*serve_, "hub_open_drawer", {{"sessionId", fresh_id()}, {"float", "0"}})));
    const json product = call(*serve_, "hub_save_product", unit_product("Lait", "حليب"));
    ASSERT_TRUE(ok(product)) << product.dump();
    product_ = product["value"].get<std::string>();
    // Enough for one sale before the disk fills, up to 200 tries in first_refusal and one sale
    // after, at one unit each, so a refusal is not for want of stock.
    const json stocked = stock_up(*serve_, product_, 500);
    ASSERT_TRUE(ok(stocked)) << stocked.dump();
    // A std::string rather than a char pointer, so that == compares the text and "Sarl " + kind
    // joins it.
    for (const std::string kind : {"customer", "supplier"}) {
      const json saved = call(*serve_, "hub_save_partner",
                              {{"form",
                                {{"id", nullptr}, {"kind", kind}, {"name", "Sarl " + kind}, {"phone", ""},
                                 {"address", ""}, {"nif", ""}, {"nis", ""}, {"rc", ""}, {"ai", ""},
                                 {"terms", kind == "customer" ? "unlimited" : "cash_only"}, {"limit", nullptr},
                                 {"active", true}}}});
      ASSERT_TRUE(ok(saved)) << saved.dump();
      (kind == "customer" ? customer_ : supplier_) = saved["value"]["id"].get<std::string>();
    }
  }

  json sale(const std::string& command) const {
    return {{"command", command}, {"checkout", one_unit_cash_checkout(product_)}};
  }

  // The first refusal of a posting sent again and again (each time a new
  // one), however many the disk still took; null when none was refused.
  json first_refusal(const std::function<json(int)>& post) {
    // The bound ends the loop even if the disk never refuses.
    for (int i = 0; i < 200; ++i) {
      const json answer = post(i);
      if (!ok(answer)) return answer;
    }
    // Null differs from the expected refusal object, so a caller's comparison fails instead of
    // passing unnoticed.
    return nullptr;
  }

  // Members are destroyed in reverse order: the server goes first, then the small disk, then the
  // folder that holds it. Keep this order when adding fields.
  TempDir tmp_;
  std::optional<SmallDisk> disk_;
  std::vector<std::string> env_;
  std::optional<Serve> serve_;
  std::string product_, customer_, supplier_;
};

TEST_F(DiskFull, EveryPostingIsRefusedWithOneWordAndPostsOnceWhenThereIsRoom) {
  start_with_partners();
  // An ASSERT inside a helper returns only from that helper, so the test has to stop itself here.
  if (HasFatalFailure()) return;
  const json before = call(*serve_, "hub_validate_sale", sale(fresh_id()));
  ASSERT_TRUE(ok(before)) << before.dump();
  disk_->fill();

  // Overwritten at each try; as the loop stops at the first refusal, it ends up holding the id of
  // the refused sale, which is sent again below.
  std::string refused_command;
  const json refused_sale = first_refusal([&](int) {
    refused_command = fresh_id();
    return call(*serve_, "hub_validate_sale", sale(refused_command));
  });
  // The whole object is compared, so an extra field in the refusal fails the test too.
  EXPECT_EQ(refused_sale, (json{{"ok", false}, {"error", "disk_full"}}));

  struct Row {
    const char* what;
    std::function<json(int)> post;
  };
  const Row rows[] = {
      {"a customer receipt",
       [&](int) {
         return call(*serve_, "hub_receive_payment",
                     {{"form", {{"command", fresh_id()}, {"partner", customer_}, {"amount", "50"},
                                {"method", "cash"}, {"reference", ""}, {"bank", ""}, {"due", ""}}}});
       }},
      {"a purchase",
       [&](int i) {
         // The counter gives each try its own invoice number, and the single line of 1 at 100 adds
         // up to the stated total.
         return call(*serve_, "hub_post_purchase",
                     {{"form", {{"command", fresh_id()}, {"supplier", supplier_}, {"number", "FA " + std::to_string(i)},
                                {"date", today()}, {"total", "100"},
                                {"lines", json::array({{{"product", product_}, {"level", "U"}, {"count", "1"},
                                                        {"price", "100"}}})}}}});
       }},
      {"an expense",
       [&](int) {
         return call(*serve_, "hub_record_expense",
                     {{"form", {{"command", fresh_id()}, {"category", "rent"}, {"label", "Loyer"}, {"amount", "10"},
                                {"method", "transfer"}, {"reference", "V1"}, {"bank", ""}, {"due", ""}}}});
       }},
  };
  // The disk is still full from the sales above. EXPECT lets the remaining rows run after one
  // fails.
  for (const Row& row : rows) {
    EXPECT_EQ(first_refusal(row.post), (json{{"ok", false}, {"error", "disk_full"}})) << row.what;
  }

  // With room again the refused sale posts, once, under the number that
  // follows the last one given: a refusal took none.
  disk_->free();
  const json posted = call(*serve_, "hub_validate_sale", sale(refused_command));
  ASSERT_TRUE(ok(posted)) << posted.dump();
  // False shows that the refused attempt did not leave its command id recorded as done.
  EXPECT_EQ(posted["value"]["replayed"], false);
  const std::string number = posted["value"]["number"].get<std::string>();
  const std::string last = before["value"]["number"].get<std::string>();
  // Only the digits after the last '-' are compared, as integers, so leading zeros don't matter:
  // an ending of -0041 must be followed by -0042.
  EXPECT_EQ(std::stoll(number.substr(number.rfind('-') + 1)), std::stoll(last.substr(last.rfind('-') + 1)) + 1)
      << last << " then " << number;
  // The same id a third time must return the sale already posted, with its number, and not make
  // another.
  const json again = call(*serve_, "hub_validate_sale", sale(refused_command));
  EXPECT_EQ(again["value"]["replayed"], true) << again.dump();
  EXPECT_EQ(again["value"]["number"], number);
}

TEST_F(DiskFull, AStartWithNoRoomSaysWhichDiskIsFull) {
  start_with_partners();
  if (HasFatalFailure()) return;
  ::kill(serve_->pid(), SIGTERM);
  // The first server must have ended cleanly before the disk is filled, so that the next start
  // alone meets the full disk.
  ASSERT_EQ(serve_->wait_exit(), 0);
  serve_.reset();

  disk_->fill();
  const fs::path failure = tmp_.path / "tmp" / "korvane-startup-error.txt";
  {
    Serve full(env_);
    // Waiting for the exit also ensures that the error file is complete before it is read.
    EXPECT_EQ(full.wait_exit(), 1);
  }
  const fs::path data = tmp_.path / "disk" / "share" / "dz.korva.desktop";
  EXPECT_EQ(slurp(failure), "Korvane could not start: DiskFull: the disk that holds " + data.string() + " is full\n");

  disk_->free();
  // Same settings and same data folder: the failed start must not have kept the books from opening
  // once there is room.
  Serve again(env_);
  expect_running(again);
}

}  // namespace disk_full
}  // namespace korvane_test
