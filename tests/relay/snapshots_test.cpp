/*
 * Tests the pushing of stock and dashboard snapshots to the cloud over a fake transport.
 * send_stock and send_dashboard compare the snapshot's fingerprint and the clock with a memo owned
 * by the caller, send a PUT if one is due, and then update or leave the memo depending on the
 * reply. push_stock and push_dashboard come before them: they obtain the snapshot from a reader
 * function under the books' lock and let go of it before the request. Replies have to be scripted
 * before a push, as the fake hands them out in order.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "records/fingerprint.hpp"
#include "hub/store.hpp"
#include "relay/cloud_client.hpp"
#include "relay/snapshots.hpp"
#include "tests/hub/support.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using desktop::dto::CatalogueDto;
using desktop::dto::DashboardDto;
using testing::fake;

constexpr std::int64_t kNow = 1'735'689'600'000;

CatalogueDto catalogue() {
  CatalogueDto c;
  c.site = "ALG";
  c.warehouse = "01890a5d-ac96-7000-8000-000000000001";
  c.currency = "DZD";
  desktop::dto::CatalogueProductDto p;
  p.id = "01890a5d-ac96-7000-8000-000000000002";
  p.name_fr = "Huile 1L";
  p.name_ar = "زيت";
  p.on_hand = "12";
  p.vat = "std";
  c.items.push_back(p);
  // Set last, because it is derived from the content above; a test that alters the content sets it
  // again to keep the two in step. EXPECT is used since ASSERT cannot leave a function that
  // returns a value.
  EXPECT_TRUE(desktop::dto::set_catalogue_fingerprint(c));
  return c;
}

// The rows differ in number alone, counting from 70, so dashboard(3) holds cheques 70, 71 and 72
// with equal amounts.
DashboardDto dashboard(std::size_t cheques) {
  DashboardDto d;
  d.today = "2025-03-04";
  d.currency = "DZD";
  d.sales = "600.00";
  for (std::size_t i = 0; i < cheques; ++i) {
    desktop::dto::ChequeDueRowDto row;
    row.number = std::to_string(70 + i);
    row.amount = "30.00";
    d.cheques_due.push_back(row);
  }
  return d;
}

TEST(SnapshotPush, SendTestOnTheMemoAndTheClock) {
  const std::string fp = catalogue().fingerprint;
  struct Case {
    const char* name;
    std::optional<PushMemo> memo;
    std::int64_t now;
    bool sent;
  };
  // An equal fingerprint holds the push back for half an hour: at 1,799,999 ms nothing goes out,
  // at 1,800,000 ms it does. A clock behind the memo counts as due. In the last row the age does
  // not fit in a signed 64-bit integer, so a plain subtraction would overflow.
  const Case cases[] = {
      {"no memo: first push after start", std::nullopt, kNow, true},
      {"same fingerprint, just sent", PushMemo{fp, kNow}, kNow, false},
      {"same fingerprint, 1,799,999 ms old", PushMemo{fp, kNow}, kNow + 1'799'999, false},
      {"same fingerprint, 1,800,000 ms old", PushMemo{fp, kNow}, kNow + 1'800'000, true},
      {"clock set back behind the memo", PushMemo{fp, kNow}, kNow - 1, true},
      {"other fingerprint", PushMemo{"0000000000000000", kNow}, kNow, true},
      {"memo at the far past, now at the far future", PushMemo{fp, INT64_MIN}, INT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = fake();
    t->reply(200);
    CloudClient client("https://r.example", "tok", t);
    // A copy, since the push writes to the memo it is given and the table row still serves as the
    // expected value.
    std::optional<PushMemo> memo = c.memo;
    auto got = send_stock(client, catalogue(), memo, c.now);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.sent ? Pushed::sent : Pushed::unchanged);
    EXPECT_EQ(t->sent.size(), c.sent ? 1u : 0u);
    // When nothing is sent the memo keeps its old instant, so the half hour runs from the last
    // push and not from the last check.
    EXPECT_EQ(memo, c.sent ? std::optional<PushMemo>(PushMemo{fp, c.now}) : c.memo);
  }
}

TEST(SnapshotPush, StockIsPutWithSortedKeysAndItsInstant) {
  auto t = fake();
  t->reply(204);
  CloudClient client("https://r.example/", "tok", t);
  CatalogueDto c = catalogue();
  c.customers.push_back({"01890a5d-ac96-7000-8000-000000000003", "Epicerie", "0550", "limit", "5000.00", "10.00",
                         false});
  c.vans.push_back({"01890a5d-ac96-7000-8000-000000000004", "Van 1", {{"p", "3"}}});
  // Customers and vans were added after catalogue() had set the fingerprint, so it is computed
  // again before the body and the memo are compared with it.
  ASSERT_TRUE(desktop::dto::set_catalogue_fingerprint(c));
  std::optional<PushMemo> memo;
  ASSERT_TRUE(send_stock(client, c, memo, kNow));

  ASSERT_EQ(t->sent.size(), 1u);
  const HttpRequest& put = t->sent[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.url, "https://r.example/v1/stock");
  EXPECT_EQ(put.headers, (Headers{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}));
  ASSERT_TRUE(put.body);
  // Keys are sorted at each depth, and a van's stock is written as pairs. taken_at_ms is the
  // instant passed to the push; the fingerprint was set earlier and does not depend on it.
  EXPECT_EQ(*put.body,
            R"({"currency":"DZD",)"
            R"("customers":[{"balance":"10.00","id":"01890a5d-ac96-7000-8000-000000000003","limit":"5000.00",)"
            R"("name":"Epicerie","over":false,"phone":"0550","terms":"limit"}],"demo":false,)"
            R"("fingerprint":")" + c.fingerprint + R"(",)"
            R"("items":[{"barcode_levels":[],"barcodes":[],"decimal":false,)"
            R"("id":"01890a5d-ac96-7000-8000-000000000002","levels":[],"name_ar":"زيت","name_fr":"Huile 1L",)"
            R"("on_hand":"12","prices":[],"vat":"std"}],"site":"ALG","taken_at_ms":1735689600000,)"
            R"("vans":[{"id":"01890a5d-ac96-7000-8000-000000000004","name":"Van 1","stock":[["p","3"]]}],)"
            R"("warehouse":"01890a5d-ac96-7000-8000-000000000001"})");
  EXPECT_EQ(memo, (PushMemo{c.fingerprint, kNow}));
}

TEST(SnapshotPush, RepliesDecideTheTextAndWhetherTheMemoIsSet) {
  struct Case {
    int status;  // 0: no HTTP reply
    const char* stock;      // "": success
    const char* dashboard;  // "": success
    bool memo_set;          // for both kinds, except where `dashboard_memo` differs
    bool dashboard_memo;
  };
  // 400 and 413 set the memo, which keeps the same refused content back for half an hour. The
  // failures that leave it unset can be retried at the next round. 403 is where the two kinds
  // part: unauthorized without a memo for stock, a refusal with one for the dashboard.
  const Case cases[] = {
      {200, "", "", true, true},
      {302, "cloud", "cloud", false, false},  // a redirect is not followed
      {0, "offline", "offline", false, false},
      {400, "stock lookup refused (400)", "dashboard refused (400)", true, true},
      {413, "stock lookup refused (413)", "dashboard refused (413)", true, true},
      {401, "unauthorized", "unauthorized", false, false},
      {403, "unauthorized", "dashboard refused (403)", false, true},
      {404, "not_found", "not_found", false, false},
      {429, "too_many_codes", "too_many_codes", false, false},
      {409, "cloud", "cloud", false, false},
      {500, "cloud", "cloud", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto t = fake();
    auto answer = [&] {
      if (c.status == 0) {
        t->fail();
      } else {
        t->reply(static_cast<std::uint16_t>(c.status), "not read");
      }
    };
    answer();
    answer();
    CloudClient client("https://r.example", "tok", t);

    std::optional<PushMemo> stock_memo;
    auto stock = send_stock(client, catalogue(), stock_memo, kNow);
    EXPECT_EQ(stock ? std::string() : stock.error(), c.stock);
    EXPECT_EQ(stock_memo.has_value(), c.memo_set);

    std::optional<PushMemo> dash_memo;
    auto dash = send_dashboard(client, dashboard(1), dash_memo, kNow);
    EXPECT_EQ(dash ? std::string() : dash.error(), c.dashboard);
    EXPECT_EQ(dash_memo.has_value(), c.dashboard_memo);
    EXPECT_EQ(t->sent.size(), 2u);
  }

  // A failure that leaves the memo alone is tried again at the next round.
  auto t = fake();
  t->reply(500);
  t->reply(200);
  CloudClient client("https://r.example", "tok", t);
  // Exactly half an hour old, so the first push is due. The 500 leaves the memo as it was, and a
  // minute later its age of 1,860,000 ms makes the push due again; had the failure set it, the
  // second call would return unchanged.
  std::optional<PushMemo> memo = PushMemo{catalogue().fingerprint, kNow - 1'800'000};
  EXPECT_EQ(send_stock(client, catalogue(), memo, kNow).error(), "cloud");
  EXPECT_EQ(send_stock(client, catalogue(), memo, kNow + 60'000), Pushed::sent);
  EXPECT_EQ(memo, (PushMemo{catalogue().fingerprint, kNow + 60'000}));
}

TEST(SnapshotPush, StockLimitsAreRefusedLocallyOncePerFingerprintAndHalfHour) {
  // Blank entries of about 120 bytes each keep 50,001 of them under 8 MiB.
  auto counted = [](std::size_t items) {
    CatalogueDto c = catalogue();
    c.items.assign(items, desktop::dto::CatalogueProductDto{});
    c.fingerprint = "items-" + std::to_string(items);  // only compared, never recomputed by the push
    return c;
  };
  // One entry, the body brought to exactly `bytes` through the site text.
  auto sized = [](std::size_t bytes) {
    CatalogueDto c = catalogue();
    c.site.clear();
    c.fingerprint = "bytes-" + std::to_string(bytes);
    // Measures the body with an empty site, then fills up the difference. An S takes one byte in
    // JSON, without escaping, so the text lands on the wanted size. The fingerprint is part of the
    // text and has to be final before this.
    auto text = desktop::dto::stock_push_text(c, kNow);
    EXPECT_TRUE(text);
    c.site.assign(bytes - text->size(), 'S');
    return c;
  };
  struct Case {
    const char* name;
    CatalogueDto snapshot;
    bool sent;
  };
  // Both limits are inclusive: 50,000 items and 8,388,608 bytes, which is 8 * 1024 * 1024, still
  // go out, and one more is refused.
  const Case cases[] = {
      {"50,000 items", counted(50'000), true},
      {"50,001 items", counted(50'001), false},
      {"8,388,608 bytes", sized(8'388'608), true},
      {"8,388,609 bytes", sized(8'388'609), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = fake();
    t->reply(200);
    CloudClient client("https://r.example", "tok", t);
    std::optional<PushMemo> memo;
    auto got = send_stock(client, c.snapshot, memo, kNow);
    // The memo is set on a local refusal as well as on success, which is what holds back the
    // repeated attempt below.
    EXPECT_EQ(memo, (PushMemo{c.snapshot.fingerprint, kNow}));
    if (c.sent) {
      ASSERT_TRUE(got) << got.error();
      ASSERT_EQ(t->sent.size(), 1u);
      if (c.snapshot.items.size() == 1) {
        EXPECT_EQ(t->sent[0].body->size(), 8'388'608u);
      }
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "stock lookup too large");
    EXPECT_TRUE(t->sent.empty());
    // Not tried again until the half hour has passed.
    EXPECT_EQ(send_stock(client, c.snapshot, memo, kNow + 1'799'999), Pushed::unchanged);
    EXPECT_TRUE(t->sent.empty());
  }
}

TEST(SnapshotPush, StockTextThatCannotBeWrittenIsJsonAndLeavesTheMemo) {
  auto t = fake();
  CloudClient client("https://r.example", "tok", t);
  CatalogueDto c = catalogue();
  // C3 opens a two-byte UTF-8 sequence and nothing follows it, so the string cannot be written as
  // JSON. No reply is scripted, as the push ends before the transport.
  c.site = "\xc3";
  std::optional<PushMemo> memo;
  EXPECT_EQ(send_stock(client, c, memo, kNow).error(), "json");
  EXPECT_FALSE(memo);
  EXPECT_TRUE(t->sent.empty());
}

TEST(SnapshotPush, DashboardSendsTheDueChequesAsTheirCountOnly) {
  auto t = fake();
  for (int i = 0; i < 3; ++i) t->reply(200);
  CloudClient client("https://r.example", "tok", t);
  std::optional<PushMemo> memo;
  ASSERT_EQ(send_dashboard(client, dashboard(3), memo, kNow), Pushed::sent);
  ASSERT_EQ(t->sent.size(), 1u);
  const HttpRequest& put = t->sent[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.url, "https://r.example/v1/dashboard");
  EXPECT_EQ(put.headers, (Headers{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}));
  ASSERT_TRUE(put.body);
  EXPECT_NE(put.body->find(R"("cheques_due":[],"cheques_due_count":3,)"), std::string::npos) << *put.body;
  // The dashboard's fingerprint is taken from the body text, where the cheque rows have already
  // been replaced by their count. Details of a cheque therefore cannot trigger a push, while a
  // fourth cheque does.
  EXPECT_EQ(memo, (PushMemo{desktop::dto::content_fingerprint(*put.body), kNow}));

  // Other details of the same number of cheques change nothing that is sent.
  DashboardDto same_count = dashboard(3);
  same_count.cheques_due[1].bank = "CPA";
  same_count.cheques_due[2].amount = "999.00";
  EXPECT_EQ(send_dashboard(client, same_count, memo, kNow + 60'000), Pushed::unchanged);
  EXPECT_EQ(send_dashboard(client, dashboard(4), memo, kNow + 60'000), Pushed::sent);
  DashboardDto other_day = dashboard(4);
  other_day.sales = "601.00";
  // The count is still four; the changed sales figure alone makes this push due, 1 ms after the
  // last one.
  EXPECT_EQ(send_dashboard(client, other_day, memo, kNow + 60'001), Pushed::sent);
  EXPECT_EQ(t->sent.size(), 3u);

  DashboardDto bad = dashboard(0);
  bad.today = "\xc3";
  std::optional<PushMemo> untouched;
  EXPECT_EQ(send_dashboard(client, bad, untouched, kNow).error(), "json");
  EXPECT_FALSE(untouched);
}

// Notes whether the books' lock was free when the request went out.
class LockProbe final : public Transport {
 public:
  LockProbe(std::mutex& lock, std::shared_ptr<testing::FakeTransport> inner) : lock_(lock), inner_(std::move(inner)) {}
  // Once set it stays set, so a single check at the end covers the requests of the whole test.
  bool lock_was_held = false;
  TransportResult send(const HttpRequest& request) override {
    if (lock_.try_lock()) {
      lock_.unlock();
    } else {
      lock_was_held = true;
    }
    return inner_->send(request);
  }

 private:
  std::mutex& lock_;
  std::shared_ptr<testing::FakeTransport> inner_;
};

TEST(SnapshotPush, BooksAreReadUnderTheLockAndReleasedBeforeTheRequest) {
  hub::testing::TempDir dir;
  auto store = hub::open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(store);
  std::mutex lock;
  SharedBooks books{lock, *store};
  desktop::HubConfig settings;
  settings.currency = "DZD";

  auto inner = fake();
  for (int i = 0; i < 3; ++i) inner->reply(200);
  auto probe = std::make_shared<LockProbe>(lock, inner);
  CloudClient client("https://r.example", "tok", probe);

  bool held_while_reading = false;
  std::optional<PushMemo> stock_memo;
  // The snapshot comes from a function passed in, which lets the test look at the lock during the
  // reading and see that the settings arrive there.
  auto stock = push_stock(books, settings, client, stock_memo, kNow,
                          [&](hub::Store&, const desktop::HubConfig& s) -> tl::expected<CatalogueDto, std::string> {
                            held_while_reading = !lock.try_lock();
                            if (!held_while_reading) lock.unlock();
                            EXPECT_EQ(s.currency, "DZD");
                            return catalogue();
                          });
  EXPECT_EQ(stock, Pushed::sent);
  EXPECT_TRUE(held_while_reading);

  struct Instant {
    std::int64_t now_ms;
    std::int64_t secs;
  };
  // Milliseconds become seconds by cutting toward zero: 1,999 ms past kNow adds one second, and
  // -1,500 gives -1, where rounding down would give -2.
  for (Instant i : {Instant{kNow + 1'999, 1'735'689'601}, Instant{-1'500, -1}}) {
    std::int64_t asked = 0;
    // A new memo per instant keeps the second push independent of the first, whose content is the
    // same.
    std::optional<PushMemo> dash_memo;
    auto dash = push_dashboard(books, settings, client, dash_memo, i.now_ms,
                               [&](hub::Store&, const desktop::HubConfig&,
                                   std::int64_t secs) -> tl::expected<DashboardDto, std::string> {
                                 asked = secs;
                                 return dashboard(0);
                               });
    EXPECT_EQ(dash, Pushed::sent);
    EXPECT_EQ(asked, i.secs) << i.now_ms;
  }
  EXPECT_FALSE(probe->lock_was_held);
  // One stock push and two dashboard pushes; the failed reading below must leave this count at
  // three.
  EXPECT_EQ(inner->sent.size(), 3u);

  // A reader's failure comes back unchanged; nothing is sent or remembered.
  std::optional<PushMemo> memo;
  auto failed = push_stock(books, settings, client, memo, kNow,
                           [](hub::Store&, const desktop::HubConfig&) -> tl::expected<CatalogueDto, std::string> {
                             return tl::unexpected(std::string("currency"));
                           });
  EXPECT_EQ(failed.error(), "currency");
  EXPECT_FALSE(memo);
  EXPECT_EQ(inner->sent.size(), 3u);
}

}  // namespace
}  // namespace relay
