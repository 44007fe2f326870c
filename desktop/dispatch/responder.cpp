/*
 * Sends at most one answer per call: a non-empty answer_ means the call is still open. Each
 * answering method empties answer_ before calling the function, so a later answer, or the
 * destructor, finds nothing to do.
 */
#include "desktop/dispatch/responder.hpp"

namespace desktop {

Responder::Responder(Responder&& other) noexcept
    : answer_(std::move(other.answer_)), bytes_(std::move(other.bytes_)) {
  // A moved-from std::function may still hold a target; clearing it stops the source from
  // answering too.
  other.answer_ = nullptr;
  other.bytes_ = nullptr;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // Overwriting an open call would drop it without an answer, so it is rejected first.
    if (answer_) reject(kLostAnswer);
    answer_ = std::move(other.answer_);
    bytes_ = std::move(other.bytes_);
    other.answer_ = nullptr;
    other.bytes_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (answer_) reject(kLostAnswer);
}

void Responder::resolve(const nlohmann::json& value) {
  if (!answer_) return;
  AnswerFn answer = std::move(answer_);
  answer_ = nullptr;
  // Invalid UTF-8 from a body must not throw here: it is replaced.
  answer(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::resolve_text(std::string json_text) {
  if (!answer_) return;
  AnswerFn answer = std::move(answer_);
  answer_ = nullptr;
  answer(true, std::move(json_text));
}

void Responder::resolve_bytes(std::string bytes) {
  if (!answer_) return;
  AnswerFn answer = std::move(answer_);
  BytesFn raw = std::move(bytes_);
  answer_ = nullptr;
  bytes_ = nullptr;
  if (raw) {
    raw(std::move(bytes));
    return;
  }
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text.push_back(',');
    // Bytes 0x01 0xFF become [1,255]; the cast keeps 0xFF from printing as -1 where char is
    // signed.
    text += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  text.push_back(']');
  answer(true, std::move(text));
}

void Responder::reject(std::string_view text) {
  if (!answer_) return;
  AnswerFn answer = std::move(answer_);
  answer_ = nullptr;
  answer(false, std::string(text));
}

}  // namespace desktop
