/*
 * Checks that a call reaches a handler only by its exact name and that the caller gets one answer
 * however the handler ends. Handlers answer through the responder moved in with the invocation;
 * answer_call also turns an unknown name into a rejection, while dispatch_command only returns
 * false. The tests collect answers in a struct that counts them, so a missing or second answer
 * shows.
 */
#include "desktop/dispatch/dispatcher.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using desktop::Dispatcher;
using desktop::Invocation;

struct Answer {
  int calls = 0;
  bool ok = false;
  std::string text;
};

// The callback keeps a reference, so the Answer must outlive every responder made from it.
desktop::AnswerFn record(Answer& a) {
  return [&a](bool ok, std::string text) {
    ++a.calls;
    a.ok = ok;
    a.text = std::move(text);
  };
}

Dispatcher with_login() {
  Dispatcher d;
  EXPECT_TRUE(d.add("hub_login", [](Invocation&& c) { c.responder.resolve("in"); }));
  return d;
}

TEST(Dispatcher, MatchesNamesExactly) {
  const Dispatcher d = with_login();
  struct Row {
    std::string name;
    bool known;
  };
  // Near misses in case, spacing and length. The name with an embedded NUL is built with an
  // explicit size of 10, since a comparison that stopped at the NUL would take it for hub_login.
  const Row rows[] = {
      {"hub_login", true},
      {"HUB_LOGIN", false},
      {"hub_login ", false},
      {" hub_login", false},
      {"hub_log", false},
      {"hub_logi", false},
      {"", false},
      {std::string("hub_login\0", 10), false},
      {"hub_login_with_a_long_name", false},
      {std::string(26, 'x'), false},
  };
  for (const Row& r : rows) {
    Answer a;
    desktop::answer_call(d, r.name, nlohmann::json::object(), false, record(a));
    EXPECT_EQ(a.calls, 1) << r.name;
    if (r.known) {
      EXPECT_TRUE(a.ok) << r.name;
      // A resolved value is sent as JSON text, hence the quotes; a rejection text is passed on as
      // it is.
      EXPECT_EQ(a.text, "\"in\"") << r.name;
    } else {
      EXPECT_FALSE(a.ok) << r.name;
      EXPECT_EQ(a.text, "Command " + r.name + " not found") << "[" << r.name << "]";
    }
  }
}

// The invocation is already destroyed when the count is read, and still no answer came. This
// differs from a known handler that drops its responder, which yields kLostAnswer.
TEST(Dispatcher, UnknownNameIsReleasedUnanswered) {
  const Dispatcher d = with_login();
  Answer a;
  EXPECT_FALSE(d.dispatch_command(Invocation{"hub_logout", {}, false, desktop::Responder(record(a))}));
  EXPECT_EQ(a.calls, 0);
}

// Names of 7 and 25 characters are taken, those of 5 and 26 refused. The refused null handler must
// leave hub_vat free, because the same name is added later.
TEST(Dispatcher, RefusesNamesThatCouldNeverMatchAndDoubles) {
  Dispatcher d = with_login();
  auto h = [](Invocation&&) {};
  EXPECT_FALSE(d.add("hub_vat", nullptr));
  EXPECT_FALSE(d.add("short", h));
  EXPECT_FALSE(d.add(std::string(26, 'a'), h));
  EXPECT_FALSE(d.add("hub_login", h));
  EXPECT_TRUE(d.add("hub_vat", h));
  EXPECT_TRUE(d.add("hub_set_counter_warehouse", h));
}

TEST(Dispatcher, PayloadThatIsNotAnObjectStillReachesTheHandler) {
  Dispatcher d;
  std::optional<nlohmann::json> seen;
  d.add("hub_session", [&](Invocation&& c) {
    seen = c.payload;
    c.responder.resolve(nullptr);
  });
  Answer a;
  desktop::answer_call(d, "hub_session", nlohmann::json::array({1, 2}), false, record(a));
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->is_array());
  EXPECT_EQ(a.text, "null");
}

// A command that fails abnormally still answers, and the next call works.
TEST(Dispatcher, AbnormalEndsAreAnsweredOnce) {
  Dispatcher d;
  d.add("hub_throws", [](Invocation&&) { throw std::runtime_error("boom"); });
  // The responder now belongs to the handler's local, so unwinding destroys it unanswered and that
  // gives kLostAnswer. In hub_throws it stays in the invocation, and the exception's own text can
  // still be sent.
  d.add("hub_thrown_late", [](Invocation&& c) {
    desktop::Responder mine = std::move(c.responder);
    throw 42;
  });
  d.add("hub_forgets", [](Invocation&&) {});
  // The first answer wins; the later resolve changes neither the text nor the count.
  d.add("hub_answers_twice", [](Invocation&& c) {
    c.responder.reject("first");
    c.responder.resolve(1);
  });
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"hub_throws", "internal: boom"},
      {"hub_thrown_late", std::string(desktop::kLostAnswer)},
      {"hub_forgets", std::string(desktop::kLostAnswer)},
      {"hub_answers_twice", "first"},
  };
  for (const Row& r : rows) {
    Answer a;
    desktop::answer_call(d, r.name, {}, false, record(a));
    EXPECT_EQ(a.calls, 1) << r.name;
    EXPECT_FALSE(a.ok) << r.name;
    EXPECT_EQ(a.text, r.text) << r.name;
  }
}

// An asynchronous command answers after dispatch returned, exactly once.
TEST(Dispatcher, HandlerMayAnswerLater) {
  Dispatcher d;
  std::optional<desktop::Responder> parked;
  d.add("hub_orders", [&](Invocation&& c) { parked.emplace(std::move(c.responder)); });
  Answer a;
  desktop::answer_call(d, "hub_orders", {}, false, record(a));
  EXPECT_EQ(a.calls, 0);
  parked->reject("relay: \"quoted\" \xc3\xa9");
  // Dropping a responder that has already answered must not add a lost answer, so the count below
  // stays at 1.
  parked.reset();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.text, "relay: \"quoted\" \xc3\xa9");
}

}  // namespace
