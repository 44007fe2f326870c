#include "shell/http/connection.hpp"

#include <algorithm>

#include <sodium.h>

namespace shell {
namespace {

constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

std::string response_head(int status, std::string_view reason, const Headers& headers, std::size_t length,
                          bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

bool is_command_path(std::string_view path) { return path.substr(0, kIpcPrefix.size()) == kIpcPrefix; }

std::string_view request_path(const Request& r) {
  return std::string_view(r.target).substr(0, r.target.find_first_of("?#"));
}

std::string_view command_name(std::string_view path) { return path.substr(kIpcPrefix.size()); }

Connection::Connection(const DoorLimits& limits, Clock::time_point now) : limits_(limits), last_(now) {}

bool Connection::wants_input() const { return !waiting_ && !closing_ && !held_ && unsent() <= limits_.unsent; }

void Connection::received(std::string_view bytes, Clock::time_point now) {
  last_ = now;
  in_.append(bytes);
}

void Connection::new_turn() { served_ = 0; }

std::size_t Connection::head_end() {
  // Searched from where the last search stopped: a head that comes a byte
  // at a time is not scanned again from its start for every byte.
  const std::size_t from = scanned_ >= kHeadEnd.size() - 1 ? scanned_ - (kHeadEnd.size() - 1) : 0;
  const std::size_t at = in_.find(kHeadEnd, from);
  if (at == std::string::npos) {
    scanned_ = in_.size();
    return std::string::npos;
  }
  return at + kHeadEnd.size();
}

std::optional<Request> Connection::next_request(const Gate& gate, Clock::time_point now) {
  held_ = false;
  if (waiting_ || closing_ || unsent() > limits_.unsent) return std::nullopt;
  // The limit holds for the whole head, however its bytes were cut into
  // reads: one that is not whole within it, and one that is but is longer.
  const std::size_t end = head_end();
  if (end == std::string::npos) {
    if (in_.size() > limits_.head_bytes) {
      refuse(431, "Request Header Fields Too Large", "head");
    } else if (!in_.empty() && head_since_ == Clock::time_point{}) {
      head_since_ = now;  // the head's clock runs from its first byte, not its last
    }
    return std::nullopt;
  }
  head_since_ = {};  // the head is whole; a body is bounded by the idle time
  if (end > limits_.head_bytes) {
    refuse(431, "Request Header Fields Too Large", "head");
    return std::nullopt;
  }
  if (served_ >= limits_.requests_per_turn) {
    // The others' turn first; nothing more is read until it is served, so
    // a peer that sends requests faster than its share cannot pile them up.
    held_ = true;
    return std::nullopt;
  }
  Request r;
  if (!parse_head(std::string_view(in_).substr(0, end - kHeadEnd.size()), r)) {
    refuse(400, "Bad Request", "request");
    return std::nullopt;
  }
  std::size_t length = 0;
  if (auto cl = r.headers.find("content-length"); cl != r.headers.end()) {
    // Digits only: a sign, a space or a list would let the body be read
    // otherwise than a proxy in front of us reads it.
    const std::string& text = cl->second;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      refuse(400, "Bad Request", "length");
      return std::nullopt;
    }
    if (text.size() > 12 || std::stoull(text) > kMaxBody) {
      refuse(413, "Payload Too Large", "body");
      return std::nullopt;
    }
    length = static_cast<std::size_t>(std::stoull(text));
  }
  if (r.headers.count("transfer-encoding") != 0) {
    refuse(411, "Length Required", "length");
    return std::nullopt;
  }
  if (const auto refused = refusal(r, length, gate)) {
    in_.clear();  // the body is never read
    scanned_ = 0;
    refuse(refused->status, refused->reason, refused->text);
    return std::nullopt;
  }
  if (is_command_path(request_path(r))) proven_ = true;  // the gate let its token through
  if (in_.size() < end + length) return std::nullopt;
  r.body = in_.substr(end, length);
  in_.erase(0, end + length);
  scanned_ = 0;
  ++served_;
  keep_alive_ = r.version == "HTTP/1.1" && lower(r.headers["connection"]) != "close";
  return r;
}

std::optional<Connection::Refusal> Connection::refusal(Request& r, std::size_t length, const Gate& gate) {
  constexpr Refusal kMethod{405, "Method Not Allowed", "method"};
  if (!is_command_path(request_path(r))) {
    if (r.method != "GET" && r.method != "HEAD") return kMethod;
    if (length != 0) return Refusal{413, "Payload Too Large", "body"};
    return std::nullopt;
  }
  if (r.method != "POST") return kMethod;
  const auto o = r.headers.find("origin");
  const std::string& token = r.headers["x-korvane-token"];
  const bool origin_ok = o == r.headers.end() || o->second == gate.origin;
  const bool token_ok =
      token.size() == gate.token.size() && sodium_memcmp(token.data(), gate.token.data(), token.size()) == 0;
  if (!origin_ok || !token_ok) return Refusal{403, "Forbidden", "forbidden"};
  return std::nullopt;
}

void Connection::refuse(int status, std::string_view reason, std::string_view text) {
  keep_alive_ = false;
  std::vector<Piece> body;
  body.emplace_back(std::string(text));
  respond(status, reason, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
          std::move(body));
}

void Connection::respond(int status, std::string_view reason, const Headers& headers, std::vector<Piece> body) {
  std::size_t length = 0;
  for (const Piece& piece : body) length += piece.size();
  queue(Piece(response_head(status, reason, headers, length, keep_alive_)));
  for (Piece& piece : body) queue(std::move(piece));
  if (!keep_alive_) closing_ = true;
}

void Connection::respond_to_head(int status, std::string_view reason, const Headers& headers, std::size_t length) {
  queue(Piece(response_head(status, reason, headers, length, keep_alive_)));
  if (!keep_alive_) closing_ = true;
}

void Connection::command_answered(Clock::time_point now) {
  waiting_ = false;
  last_ = now;
}

void Connection::answer_lost(Clock::time_point now) {
  command_answered(now);
  refuse(503, "Service Unavailable", "offline");
}

// Small pieces of their own join the last one, so a run of small answers
// goes out in few sends; a large one, and a view, keep their own.
void Connection::queue(Piece piece) {
  constexpr std::size_t kJoined = 16 * 1024;
  if (piece.size() == 0) return;
  if (out_.empty()) {
    // Owed from the last thing that happened: the request's bytes, the
    // command's answer, or the taking of the answer before.
    last_taken_ = last_;
    if (!behind_) {
      behind_ = true;
      owed_since_ = last_;
      delivered_at_owed_ = delivered();
      written_at_owed_ = written_;
    }
  }
  queued_ += piece.size();
  if (!piece.is_kept_ && piece.size() <= kJoined && !out_.empty() && !out_.back().is_kept_ &&
      out_.back().own_.size() <= 4 * kJoined) {
    out_.back().own_ += piece.own_;
  } else {
    out_.push_back(std::move(piece));
  }
}

std::size_t Connection::owed(std::string_view* views, std::size_t max) const {
  std::size_t n = 0;
  for (auto it = out_.begin(); it != out_.end() && n < max; ++it, ++n) {
    views[n] = it->bytes().substr(n == 0 ? sent_ : 0);
  }
  return n;
}

void Connection::system_holds(std::size_t bytes, Clock::time_point now) {
  const std::size_t before = delivered();
  system_holds_ = bytes;
  if (delivered() > before) last_taken_ = std::max(last_taken_, now);
  if (out_.empty() && delivered() == written_) behind_ = false;
}

void Connection::taken(std::size_t n, Clock::time_point now) {
  if (n == 0) return;
  last_ = last_taken_ = now;
  written_ += n;
  system_holds_ += n;  // until the system says otherwise
  while (n > 0 && !out_.empty()) {
    const std::size_t rest = out_.front().size() - sent_;
    if (n < rest) {
      sent_ += n;
      break;
    }
    n -= rest;
    queued_ -= out_.front().size();
    out_.pop_front();
    sent_ = 0;
  }
}

Connection::Clock::time_point Connection::due() const {
  if (waiting_) return Clock::time_point::max();
  auto at = last_ + limits_.idle;
  if (head_since_ != Clock::time_point{}) at = std::min(at, head_since_ + limits_.head);
  if (behind_) {
    // Each byte the peer has received buys the time the least rate gives it.
    const std::size_t got = delivered() > delivered_at_owed_ ? delivered() - delivered_at_owed_ : 0;
    const auto bought =
        std::chrono::milliseconds(limits_.taken_per_second == 0 ? 0 : got * 1000 / limits_.taken_per_second);
    at = std::min(at, owed_since_ + limits_.answer + bought);
  }
  return at;
}

Connection::Clock::time_point Connection::stuck_since() const {
  constexpr auto kNever = Clock::time_point::max();
  if (waiting_) return kNever;
  if (!out_.empty() || behind_) return last_taken_;  // its answers are not taken, here or in the system
  if (in_.empty()) return last_;                     // silent
  if (head_since_ != Clock::time_point{}) return head_since_;  // a head that does not end
  return kNever;  // a request has come whole, or its body is coming
}

Connection::Shown Connection::shown(Clock::time_point now) const {
  if (waiting_) return Shown::request;
  if (!out_.empty() || behind_) {
    // However steadily it takes them, a peer owed answers without end holds
    // its place only so long and so much.
    if (owed_since_ + limits_.claim <= now || written_ - written_at_owed_ > limits_.claim_bytes) return Shown::spent;
    return last_taken_ + limits_.stuck <= now ? Shown::untaken : Shown::request;
  }
  if (in_.empty()) return Shown::nothing;
  if (head_since_ != Clock::time_point{}) return Shown::head;
  return Shown::request;
}

Connection::Clock::time_point Connection::gives_way_at() const {
  if (waiting_) return Clock::time_point::max();
  if (!out_.empty() || behind_) return std::min(owed_since_ + limits_.claim, last_taken_ + limits_.stuck);
  if (in_.empty() || head_since_ != Clock::time_point{}) return Clock::time_point::min();
  return Clock::time_point::max();
}

}  // namespace shell
