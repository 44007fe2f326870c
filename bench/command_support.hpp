#pragma once
// What the benchmarks of whole commands share: a call through the
// dispatcher, and the books of a set-up hub under their lock. The store
// benchmarks keep to bench/support.hpp.

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/startup/state.hpp"

namespace bench_support {

// The answer's text; a refused call stops the benchmark.
inline std::string call(const desktop::Dispatcher& dispatcher, const std::string& name, nlohmann::json args) {
  std::string out;
  bool ok = false;
  desktop::answer_call(dispatcher, name, std::move(args), false, [&](bool good, std::string text) {
    ok = good;
    out = std::move(text);
  });
  if (!ok) throw std::runtime_error(name + ": " + out);
  return out;
}

// f(books, settings) with the books' lock held.
template <class F>
void with_books(desktop::StateSlot& slot, F&& f) {
  auto state = slot.get();
  std::lock_guard<std::mutex> lock(state->books->lock);
  f(state->books->store, state->config);
}

}  // namespace bench_support
