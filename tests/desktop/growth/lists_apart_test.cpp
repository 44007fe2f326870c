// The big lists read apart from the books: on the books' second connection,
// inside a read transaction matched to the books, holding the books only for
// the match. A sale posted while a list is reading goes through, and the
// list answers the books as they stood when it began, as if it had held them.
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/startup/state.hpp"
#include "tests/desktop/growth/counter_books.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// Holds the reader's first statement that reads the books' rows back until
// let go; the match's own looks at the file's version pass.
class HeldRead {
 public:
  explicit HeldRead(sqlite3* reader) : db_(reader) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &HeldRead::seen, this); }
  ~HeldRead() {
    let_go();
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
  }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  // Whether a read is held now; waits for it.
  bool wait_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, kPatience, [&] { return held_; })) return true;
    gave_up("a list's read of the books' rows on the reader", "none yet", kPatience);
    return false;
  }
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone_ = true;
    }
    changed_.notify_all();
  }

 private:
  static int seen(unsigned, void* self, void*, void* text) {
    const std::string_view sql(static_cast<const char*>(text));
    for (std::string_view pass : {"PRAGMA", "BEGIN", "COMMIT", "ROLLBACK"}) {
      if (sql.substr(0, pass.size()) == pass) return 0;
    }
    auto& held = *static_cast<HeldRead*>(self);
    std::unique_lock<std::mutex> lock(held.mutex_);
    if (held.gone_ || held.held_) return 0;
    held.held_ = true;
    held.changed_.notify_all();
    held.changed_.wait(lock, [&] { return held.gone_; });
    return 0;
  }
  sqlite3* db_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool gone_ = false;
};

class ListsApart : public CounterBooks {
 protected:
  void SetUp() override {
    CounterBooks::SetUp();
    if (!HasFatalFailure()) sell(2);
  }
  void sell(int count) { sale(count, "", R"({"cash":{"amount":"$"}})"); }
};

TEST_F(ListsApart, ASaleGoesThroughWhileAListReadsAndTheListAnswersTheBooksAsTheyStood) {
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"hub_stock", "{}"},
      {"hub_catalogue", "{}"},
      {"hub_snapshot", R"({"van":null})"},
      {"hub_warehouse_stock", "{}"},
      {"hub_top_sellers", R"({"days":31})"},
  };
  auto state = hub.slot.get();
  ASSERT_TRUE(state->books->reader) << "the books' reader was not opened";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string before = call(c.command, c.args);
    auto done = std::make_shared<std::promise<Answer>>();
    auto answer = done->get_future();
    {
      HeldRead held(state->books->reader->connection().handle());
      desktop::answer_call(hub.dispatcher, c.command, json::parse(c.args), false,
                           [done](bool ok, std::string text) { done->set_value(Answer{ok, std::move(text)}); });
      ASSERT_TRUE(held.wait_held());
      // The books are free: the sale needs them.
      sell(3);
    }
    ASSERT_TRUE(came(answer, std::string("the answer of ") + c.command));
    const Answer listed = answer.get();
    ASSERT_TRUE(listed.ok) << listed.text;
    EXPECT_EQ(listed.text, before) << "the list read past the books as they stood when it began";
    EXPECT_NE(call(c.command, c.args), before) << "the next list did not see the sale";
  }
}

}  // namespace
}  // namespace korvane_test
