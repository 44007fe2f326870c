#pragma once
// The one-shot answer of a command call.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace desktop {

// How the shell sends an answer back to the page: ok with the answer's JSON
// text, or not ok with the error text as sent (not JSON-encoded). The shell
// decides on which thread the page finally sees it.
using AnswerFn = std::function<void(bool ok, std::string text)>;

// How a shell that can carry raw bytes hands them to the page as they are.
using BytesFn = std::function<void(std::string bytes)>;

// Answers a call at most once. A responder dropped without an answer rejects
// the call, so a page never waits for ever on a command that lost its reply.
// Move-only; safe to hand to another thread, but one owner at a time.
class Responder {
 public:
  Responder() = default;
  explicit Responder(AnswerFn answer, BytesFn bytes = nullptr)
      : answer_(std::move(answer)), bytes_(std::move(bytes)) {}
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const nlohmann::json& value);
  // Resolves with an answer already written as JSON text (records keep their
  // declared key order, which a JSON value would sort).
  void resolve_text(std::string json_text);
  // Resolves with raw bytes, not JSON. A shell without a bytes channel gets
  // them as a JSON array of byte values.
  void resolve_bytes(std::string bytes);
  // The text reaches the page byte for byte as the rejection value.
  void reject(std::string_view text);
  bool answered() const { return !answer_; }
  // Drops the call without answering: the caller answers it another way.
  void release() {
    answer_ = nullptr;
    bytes_ = nullptr;
  }

 private:
  AnswerFn answer_;
  BytesFn bytes_;
};

// Text sent when a command ended abnormally or dropped its call.
inline constexpr std::string_view kLostAnswer = "internal: the command ended without an answer";

}  // namespace desktop
