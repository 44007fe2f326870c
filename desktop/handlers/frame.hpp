#pragma once
// The frame every synchronous command follows around its body: find the
// state, read the arguments in their declared order, copy the session, lock
// the books, read the clock, run the body, let the books go, answer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <tl/expected.hpp>

#include "desktop/commands/staff.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/dispatch/seams.hpp"
#include "records/argument.hpp"
#include "records/writer.hpp"
#include "desktop/startup/state.hpp"
#include "hub/tallies.hpp"

namespace desktop {

// The monotonic clock of login deadlines; tests hand in a fake.
class Monotonic {
 public:
  virtual ~Monotonic() = default;
  virtual Instant now() = 0;
};
Monotonic& system_monotonic();

// What the program's shell does for the commands that reach past the books:
// its data folder, its restart, and opening a link. Tests hand in a fake.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // The data folder start-up uses; the resolver's text when it has none.
  virtual tl::expected<std::filesystem::path, std::string> data_folder() = 0;
  // Restarts the program once the current call has returned: the exit
  // clean-up (worker stopped, books closed, single-instance lock let go),
  // then the program's own executable started again with the same
  // environment in place of this process.
  virtual void restart() = 0;
  // Opens the link with the system's opener, started directly (no shell) and
  // not waited for; false when it cannot be started.
  virtual bool open_link(const std::string& url) = 0;
};

// What every handler reaches besides its call. Must outlive the dispatcher.
struct CommandContext {
  StateSlot& slot;
  Clock& clock;
  Monotonic& monotonic;
  RandomSource& random;
  CommandIds& ids;  // fresh version-7 ids for the records commands create
  ShellServices* shell = nullptr;  // none: no data folder, no restart, no link opened
};

// Adds `name`, whose body runs as a task of the cloud pool beside the others:
// the dispatcher is done with the call before any of it has run.
void add_task(Dispatcher& dispatcher, CommandContext& context, const char* name,
              void (*handler)(CommandContext&, Invocation&));

// "state not managed for field `hub` on command `<name>`. ..."
std::string state_not_managed(std::string_view command);

// The state, or the call rejected and none.
std::shared_ptr<HubState> take_state(CommandContext& context, Invocation& call);

// Reads a required argument of the call; a refusal rejects the call.
template <class T>
std::optional<T> argument(Invocation& call, std::string_view key) {
  if (call.bytes_payload) {
    call.responder.reject(dto::bytes_payload_error(call.name, key));
    return std::nullopt;
  }
  auto value = dto::read_argument<T>(call.name, key, call.payload);
  if (!value) {
    call.responder.reject(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

// An optional argument: left out or null is none; a refusal rejects the call.
template <class T>
bool optional_argument(Invocation& call, std::string_view key, std::optional<T>& out) {
  if (call.bytes_payload) {
    call.responder.reject(dto::bytes_payload_error(call.name, key));
    return false;
  }
  auto value = dto::read_optional_argument<T>(call.name, key, call.payload);
  if (!value) {
    call.responder.reject(value.error());
    return false;
  }
  out = std::move(*value);
  return true;
}

// After an answer this large, the memory its building took is handed back
// to the system instead of staying with the process, once no other large
// answer has come for kGiveBackQuiet: they come in runs (the stock screen,
// then the counter's snapshot), and memory handed back after each one is
// faulted in again by the next, page by page.
inline constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;
inline constexpr std::chrono::milliseconds kGiveBackQuiet{60'000};
void give_back_memory();
// From any thread; never waits for the memory to go.
void give_back_memory_when_quiet();

// Calls `give_back` once `quiet` has passed since the last large_answer(),
// on a thread of its own started at the first one. Dropping it drops a
// give-back still waiting.
class GiveBackWhenQuiet {
 public:
  GiveBackWhenQuiet(std::chrono::milliseconds quiet, std::function<void()> give_back);
  ~GiveBackWhenQuiet();
  GiveBackWhenQuiet(const GiveBackWhenQuiet&) = delete;
  GiveBackWhenQuiet& operator=(const GiveBackWhenQuiet&) = delete;

  void large_answer();

 private:
  void wait_for_quiet();

  const std::chrono::milliseconds quiet_;
  const std::function<void()> give_back_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::optional<std::chrono::steady_clock::time_point> due_;  // guarded by mutex_
  bool stopping_ = false;                                       // guarded by mutex_
  std::thread thread_;                                          // started under mutex_
};

// Answers a body's answer text, already written as JSON, or its error text.
inline void answer_written(Invocation& call, tl::expected<std::string, std::string> text) {
  if (!text) {
    call.responder.reject(text.error());
    return;
  }
  const std::size_t size = text->size();
  call.responder.resolve_text(std::move(*text));
  if (size >= kLargeAnswerBytes) give_back_memory_when_quiet();
}

// Answers a body's result as its record's JSON, or its error text.
template <class T>
void answer(Invocation& call, const tl::expected<T, std::string>& result) {
  if (!result) {
    call.responder.reject(result.error());
    return;
  }
  answer_written(call, dto::write_answer(*result));
}

// The big lists (the stock screen, the catalogue, the counter's snapshot, a
// warehouse's stock, the best sellers) read apart from the books: the rest of
// the call runs on a task of the cloud pool, which answers it, so that the
// caller (the door's loop, the window) goes on with other calls meanwhile.
void answer_apart(Invocation& call, std::function<void(Invocation&)> rest);

// `body(store)` on the books' reader, inside a read transaction matched to
// the books (hub::read_beside), the books held only for the match; on the
// books, held, when there is no reader or the match fails. Its answer is
// what it answers on the books.
template <class Body>
auto read_apart(Books& books, Body&& body) -> decltype(body(books.store)) {
  if (books.reader) {
    std::lock_guard<TurnLock> reading(books.reader_lock);
    std::optional<hub::ReadTransaction> tx;
    {
      std::lock_guard<std::mutex> held(books.lock);
      if (auto begun = hub::read_beside(books.store, *books.reader)) tx.emplace(std::move(*begun));
    }
    if (tx) {
      auto result = body(*books.reader);
      static_cast<void>(tx->commit());
      books.reader->on_hand_tally().forget();
      return result;
    }
  }
  std::lock_guard<std::mutex> held(books.lock);
  return body(books.store);
}

// A salt for a new PIN: the 16 bytes of a fresh random version-4 UUID.
Salt new_salt(RandomSource& random);

}  // namespace desktop
