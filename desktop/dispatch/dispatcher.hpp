#pragma once
// The single entry through which the page reaches the core: name matching and
// hand-over to each command's handler.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/dispatch/responder.hpp"

namespace desktop {

// One command call as the shell hands it over.
struct Invocation {
  std::string name;          // as the page sent it
  nlohmann::json payload;    // normally an object of named arguments
  bool bytes_payload = false;  // the call carried raw bytes instead of JSON
  Responder responder;       // answers the page, once
};

// A handler owns the invocation from the moment it is called and answers it,
// now (synchronous commands) or later from a task (asynchronous commands).
using Handler = std::function<void(Invocation&&)>;

// Text the shell rejects a call with when dispatch_command answers false.
std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  static constexpr std::size_t kShortestName = 7;
  static constexpr std::size_t kLongestName = 25;

  // Binds a name to its handler. Refuses (false) a name outside 7..25 bytes,
  // which could never match, and a name already bound.
  bool add(std::string name, Handler handler);

  // Matches the name exactly (bytes, case-sensitive, no trimming or prefix)
  // and hands the invocation to its handler: true. An unknown name leaves the
  // invocation unanswered and released: false; the shell then rejects with
  // not_found_text. A handler that throws still has its call answered with an
  // error text, and the dispatcher stays usable.
  bool dispatch_command(Invocation invocation) const;

  // How many names are bound.
  std::size_t size() const;

  // Every bound name, shortest first, then in the order they were bound.
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Handler handler;
  };
  const Entry* find(std::string_view name) const;
  // Names grouped by length in bytes: only names of the same length are compared.
  std::array<std::vector<Entry>, kLongestName + 1> by_length_;
};

// What a shell's bridge does with every call: dispatches it and, for an
// unknown name, rejects with not_found_text. `answer` is called exactly once,
// possibly later and on another thread (asynchronous commands). `bytes`, when
// given, takes a raw-bytes answer in place of `answer`.
void answer_call(const Dispatcher& dispatcher, std::string name, nlohmann::json payload,
                 bool bytes_payload, AnswerFn answer, BytesFn bytes = nullptr);

}  // namespace desktop
