// JavaScript bindings of the counter module: the counter session, settlement
// and the photo check. Every answer is a JSON text written by the core, so
// the page and the desktop read the same bytes.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/counter_sale/session.hpp"
#include "domain/image_check/photo.hpp"
#include "domain/payment/settle_json.hpp"

namespace {

// The session as bound; construction never throws here: a refused snapshot
// leaves `error` set and the page's wrapper turns it into a thrown Error. The
// snapshot's UTF-8 bytes are written into the module's memory by the wrapper:
// embind's own string copy goes character by character.
class CounterSessionCore {
 public:
  CounterSessionCore(std::uintptr_t text, std::size_t size) {
    auto made = wasm::Session::make(std::string_view(reinterpret_cast<const char*>(text), size));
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
  const encoder = new TextEncoder();
  // Calls `use(address, size)` with `text` written as UTF-8 into the module's
  // memory. Sized for one byte a character first (snapshots are mostly ASCII),
  // grown once for the rest when that falls short.
  function withUtf8(text, use) {
    let size = text.length + 16;
    let at = _malloc(size);
    let { read, written } = encoder.encodeInto(text, HEAPU8.subarray(at, at + size));
    if (read < text.length) {
      size = written + (text.length - read) * 3;
      const moved = _malloc(size);
      HEAPU8.copyWithin(moved, at, at + written);
      _free(at);
      at = moved;
      written += encoder.encodeInto(text.substring(read), HEAPU8.subarray(at + written, at + size)).written;
    }
    try {
      return use(at, written);
    } finally {
      _free(at);
    }
  }
  class CounterSession {
    constructor(snapshot) {
      const core = withUtf8(String(snapshot), (at, size) => new Module['CounterSessionCore'](at, size));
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
      .constructor<std::uintptr_t, std::size_t>()
      .function("error", &CounterSessionCore::error)
      .function("apply", &CounterSessionCore::apply)
      .function("view", &CounterSessionCore::view)
      .function("checkout", &CounterSessionCore::checkout)
      .function("reset", &CounterSessionCore::reset);
  emscripten::function("settle", &settle);
  emscripten::function("checkPhoto", &check_photo);
  korvane_define_counter_session();
}
