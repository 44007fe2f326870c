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

#include "domain/counter_sale/answer.hpp"
#include "domain/counter_sale/session.hpp"
#include "domain/image_check/photo.hpp"
#include "domain/payment/settle_json.hpp"

namespace {

// The session as bound; construction never throws here: a refused snapshot
// leaves `error` set and the page's wrapper turns it into a thrown Error. The
// text's UTF-8 bytes are written into the module's memory by the wrapper:
// embind's own string copy goes character by character. The text is the
// snapshot, or with `answer` set the hub's snapshot answer, whose other
// members and tiles are kept until the wrapper has taken them.
class CounterSessionCore {
 public:
  CounterSessionCore(std::uintptr_t text, std::size_t size, bool answer) {
    const std::string_view t(reinterpret_cast<const char*>(text), size);
    if (answer) {
      auto opened = wasm::open_answer(t);
      if (!opened) {
        error_ = opened.error();
        return;
      }
      session_ = std::make_unique<wasm::Session>(std::move(opened->session));
      others_ = std::move(opened->others);
      tiles_ = std::move(opened->tiles);
      return;
    }
    auto made = wasm::Session::make(t);
    if (made) {
      session_ = std::make_unique<wasm::Session>(std::move(*made));
    } else {
      error_ = made.error();
    }
  }

  std::string error() const { return error_; }
  // Views of the module's memory, valid until `drop_answer` or the next call
  // that allocates: the wrapper decodes them at once.
  emscripten::val others() const { return emscripten::val(emscripten::typed_memory_view(others_.size(), others_.data())); }
  emscripten::val tiles() const { return emscripten::val(emscripten::typed_memory_view(tiles_.size(), tiles_.data())); }
  void drop_answer() {
    others_ = std::string();
    tiles_ = std::string();
  }
  std::string apply(const std::string& event) { return session_ ? session_->apply(event) : refused(); }
  std::string view() const { return session_ ? session_->view() : refused(); }
  std::string checkout(std::int32_t approved) const {
    return session_ ? session_->checkout(approved != 0) : refused();
  }
  void reset() {
    if (session_) session_->reset();
  }
  // '' when taken, else the refusal word.
  std::string set_on_hand(const std::string& pairs) {
    if (!session_) return "snapshot";
    auto taken = session_->set_on_hand(pairs);
    return taken ? std::string() : taken.error();
  }

 private:
  std::string refused() const { return R"({"error":"snapshot"})"; }
  std::unique_ptr<wasm::Session> session_;
  std::string error_;  // construction word, empty when the session exists
  std::string others_;
  std::string tiles_;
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
  const decoder = new TextDecoder();
  // Calls `use(address, size)` with `text` written as UTF-8 into the module's
  // memory. Sized for one byte a character first (snapshots are mostly ASCII),
  // grown once for the rest when that falls short. Bytes are copied as they are.
  function inMemory(text, use) {
    let at;
    let written;
    if (text instanceof Uint8Array) {
      at = _malloc(text.length + 1);
      HEAPU8.set(text, at);
      written = text.length;
    } else {
      let size = text.length + 16;
      at = _malloc(size);
      let read;
      ({ read, written } = encoder.encodeInto(text, HEAPU8.subarray(at, at + size)));
      if (read < text.length) {
        size = written + (text.length - read) * 3;
        const moved = _malloc(size);
        HEAPU8.copyWithin(moved, at, at + written);
        _free(at);
        at = moved;
        written += encoder.encodeInto(text.substring(read), HEAPU8.subarray(at + written, at + size)).written;
      }
    }
    try {
      return use(at, written);
    } finally {
      _free(at);
    }
  }
  function opened(core) {
    const word = core.error();
    if (word) {
      core.delete();
      throw new Error(word);
    }
    return core;
  }
  function adopt(session, core) {
    session.core = core;
    if (release) release.register(session, core, session);
    return session;
  }
  class CounterSession {
    constructor(snapshot) {
      adopt(this, opened(inMemory(String(snapshot), (at, size) => new Module['CounterSessionCore'](at, size, false))));
    }
    // The hub's snapshot answer as text or UTF-8 bytes: the session, the
    // answer's other members as a JSON object text, the tiles' JSON text.
    static fromAnswer(answer) {
      const text = answer instanceof Uint8Array ? answer : String(answer);
      const core = opened(inMemory(text, (at, size) => new Module['CounterSessionCore'](at, size, true)));
      try {
        const others = decoder.decode(core.others());
        const tiles = decoder.decode(core.tiles());
        core.dropAnswer();
        return { session: adopt(Object.create(CounterSession.prototype), core), others, tiles };
      } catch (e) {
        core.delete();
        throw e;
      }
    }
    apply(event) { return this.live().apply(String(event)); }
    view() { return this.live().view(); }
    checkout(approved) { return this.live().checkout(approved ? 1 : 0); }
    reset() { this.live().reset(); }
    setOnHand(pairs) { return this.live().setOnHand(String(pairs)); }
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
      .constructor<std::uintptr_t, std::size_t, bool>()
      .function("others", &CounterSessionCore::others)
      .function("tiles", &CounterSessionCore::tiles)
      .function("dropAnswer", &CounterSessionCore::drop_answer)
      .function("error", &CounterSessionCore::error)
      .function("apply", &CounterSessionCore::apply)
      .function("view", &CounterSessionCore::view)
      .function("checkout", &CounterSessionCore::checkout)
      .function("reset", &CounterSessionCore::reset)
      .function("setOnHand", &CounterSessionCore::set_on_hand);
  emscripten::function("settle", &settle);
  emscripten::function("checkPhoto", &check_photo);
  korvane_define_counter_session();
}
