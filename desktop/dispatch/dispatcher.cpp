/*
 * Keeps the handlers in buckets indexed by name length and hands each invocation to the one whose
 * name matches. answer_call wraps this for a bridge and itself answers a call that no handler
 * took.
 */
#include "desktop/dispatch/dispatcher.hpp"

#include <exception>
#include <memory>

namespace desktop {

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name);
  text.append(" not found");
  return text;
}

bool Dispatcher::add(std::string name, Handler handler) {
  // The bounds also keep the length a valid index into by_length_, whose last slot is 25.
  if (name.size() < kShortestName || name.size() > kLongestName || !handler) return false;
  if (find(name) != nullptr) return false;
  // Since C++17 the bucket is chosen before the argument is built, so name.size() is read before
  // the name is moved away.
  by_length_[name.size()].push_back(Entry{std::move(name), std::move(handler)});
  return true;
}

const Dispatcher::Entry* Dispatcher::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Entry& e : by_length_[name.size()]) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& group : by_length_) {
    for (const Entry& e : group) out.push_back(e.name);
  }
  return out;
}

std::size_t Dispatcher::size() const {
  std::size_t n = 0;
  for (const auto& names : by_length_) n += names.size();
  return n;
}

bool Dispatcher::dispatch_command(Invocation invocation) const {
  const Entry* entry = find(invocation.name);
  if (entry == nullptr) {
    // Without this the responder's destructor would reject with kLostAnswer, and answer_call would
    // then answer a second time.
    invocation.responder.release();
    return false;
  }
  // A throw before the handler took the responder is answered here; one
  // after it is answered by the responder's own destructor.
  try {
    entry->handler(std::move(invocation));
  } catch (const std::exception& e) {
    invocation.responder.reject(std::string("internal: ") + e.what());
  } catch (...) {
    invocation.responder.reject(kLostAnswer);
  }
  return true;
}

void answer_call(const Dispatcher& dispatcher, std::string name, nlohmann::json payload,
                 bool bytes_payload, AnswerFn answer, BytesFn bytes) {
  // Shared, because the not-found path still needs the function after the responder has dropped
  // its own hold.
  auto shared = std::make_shared<AnswerFn>(std::move(answer));
  // The name is copied, as not_found_text reads it after the invocation is gone.
  Invocation invocation{name, std::move(payload), bytes_payload,
                        Responder([shared](bool ok, std::string text) { (*shared)(ok, std::move(text)); },
                                  std::move(bytes))};
  if (!dispatcher.dispatch_command(std::move(invocation))) (*shared)(false, not_found_text(name));
}

}  // namespace desktop
