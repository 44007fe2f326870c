// JavaScript bindings of the counter module: the counter session, settlement
// and the photo check. Every answer is a JSON text written by the core, so
// the page and the desktop read the same bytes.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "domain/counter_sale/session.hpp"
#include "domain/image_check/photo.hpp"
#include "domain/payment/settle_json.hpp"

namespace {

// The session as bound; construction never throws here: a refused snapshot
// leaves `error` set and the page's wrapper turns it into a thrown Error.
class CounterSessionCore {
 public:
  explicit CounterSessionCore(const std::string& snapshot) {
    auto made = wasm::Session::make(snapshot);
    if (made) {
      session_ = std::make_unique<wasm::Session>(std::move(*made));
    } else {
      error_ = made.error();
    }
  }

  std::string error() const { return error_; }
  std::string apply(const std::string& event) { return session_ ? session_->apply(event) : refused(); }
  std::string view() const { return session_ ? session_->view() : refused(); }
  std::string checkout(std::int32_t approved) const {
    return session_ ? session_->checkout(approved != 0) : refused();
  }
  void reset() {
    if (session_) session_->reset();
  }

 private:
  std::string refused() const { return R"({"error":"snapshot"})"; }
  std::unique_ptr<wasm::Session> session_;
  std::string error_;  // construction word, empty when the session exists
};

std::string settle(const std::string& request) { return payment::settle_json(request); }

// `rgba` is any array-like of bytes (Uint8Array, Uint8ClampedArray); it is
// copied into the module's memory in one call.
std::string check_photo(std::uint32_t width, std::uint32_t height, emscripten::val rgba) {
  const emscripten::val length = rgba.isNull() || rgba.isUndefined() ? emscripten::val(0) : rgba["length"];
  const std::size_t n = length.isNumber() ? length.as<std::size_t>() : 0;
  std::vector<std::uint8_t> bytes(n);
  if (n > 0) {
    emscripten::val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", rgba);
  }
  return image_check::check_photo_json(width, height, bytes.data(), bytes.size());
}

}  // namespace

// The exported class: `new CounterSession(text)` throws an Error whose
// message is the construction word; `free()` releases the session, and the
// garbage collector does it when the page forgets to.
EM_JS(void, korvane_define_counter_session, (), {
  const release = typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((core) => { if (!core.isDeleted()) core.delete(); })
    : null;
  class CounterSession {
    constructor(snapshot) {
      const core = new Module['CounterSessionCore'](String(snapshot));
      const word = core.error();
      if (word) {
        core.delete();
        throw new Error(word);
      }
      this.core = core;
      if (release) release.register(this, core, this);
    }
    apply(event) { return this.live().apply(String(event)); }
    view() { return this.live().view(); }
    checkout(approved) { return this.live().checkout(approved ? 1 : 0); }
    reset() { this.live().reset(); }
    free() {
      if (!this.core) return;
      if (release) release.unregister(this);
      this.core.delete();
      this.core = null;
    }
    live() {
      if (!this.core) throw new Error("freed");
      return this.core;
    }
  }
  Module['CounterSession'] = CounterSession;
});

EMSCRIPTEN_BINDINGS(korvane_counter) {
  emscripten::class_<CounterSessionCore>("CounterSessionCore")
      .constructor<const std::string&>()
      .function("error", &CounterSessionCore::error)
      .function("apply", &CounterSessionCore::apply)
      .function("view", &CounterSessionCore::view)
      .function("checkout", &CounterSessionCore::checkout)
      .function("reset", &CounterSessionCore::reset);
  emscripten::function("settle", &settle);
  emscripten::function("checkPhoto", &check_photo);
  korvane_define_counter_session();
}
