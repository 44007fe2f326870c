#include "shell/http/door.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "desktop/dispatch/seams.hpp"
#include "shell/http/request.hpp"

namespace shell {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;  // a catalogue import travels as text
constexpr std::string_view kIpcPrefix = "/ipc/";

// A response's status line and headers, for a body of `length` bytes.
std::string response_head(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::size_t length,
                          bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

std::string render(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                   std::string_view body, bool head_only, bool keep_alive) {
  std::string out = response_head(status, reason, headers, body.size(), keep_alive);
  if (!head_only) out += body;
  return out;
}

std::string plain(int status, std::string_view reason, std::string_view text) {
  return render(status, reason, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, text,
                false, false);
}

}  // namespace

struct Door::Conn {
  int fd = -1;
  std::string in;
  // What is owed, in order. A command's answer is a piece of its own, moved
  // in and sent from where it lies: a large answer is never copied whole.
  std::deque<std::string> out;
  std::size_t sent = 0;      // bytes at the front of out.front() already sent
  std::size_t queued = 0;    // bytes of all of `out`, those sent included
  bool waiting = false;      // a command is being answered
  bool keep_alive = true;
  bool close_after = false;  // close once `out` is written
  std::chrono::steady_clock::time_point last{};  // last byte in or out
  std::chrono::steady_clock::time_point head_since{};  // an unfinished head was first seen; zero: none

  bool owes() const { return !out.empty(); }
  std::size_t unsent() const { return queued - sent; }
  // Nothing asked and nothing owed: the connection may give way to a newcomer.
  bool idle_between_requests() const { return !waiting && !owes() && in.find("\r\n\r\n") == std::string::npos; }

  // Small pieces join the last one, so a run of small answers goes out in
  // few sends; a large one keeps its own buffer.
  void queue(std::string piece) {
    constexpr std::size_t kJoined = 16 * 1024;
    if (piece.empty()) return;
    queued += piece.size();
    if (piece.size() <= kJoined && !out.empty() && out.back().size() <= 4 * kJoined) {
      out.back() += piece;
    } else {
      out.push_back(std::move(piece));
    }
  }
  // A response: the head, then the body's pieces as they are.
  void respond(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
               std::vector<std::string> body, bool head_only) {
    std::size_t length = 0;
    for (const auto& piece : body) length += piece.size();
    queue(response_head(status, reason, headers, length, keep_alive));
    if (head_only) return;
    for (auto& piece : body) queue(std::move(piece));
  }
  // Sends what the socket takes now, from as many pieces as one call can
  // carry; a piece wholly sent is let go at once. False when the peer is gone.
  bool send_some() {
    constexpr std::size_t kPieces = 16;
    iovec iov[kPieces];
    std::size_t n = 0;
    for (auto it = out.begin(); it != out.end() && n < kPieces; ++it, ++n) {
      const std::size_t skip = n == 0 ? sent : 0;
      iov[n].iov_base = it->data() + skip;
      iov[n].iov_len = it->size() - skip;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    const ssize_t wrote = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (wrote < 0) return errno == EAGAIN || errno == EINTR;
    auto left = static_cast<std::size_t>(wrote);
    while (left > 0) {
      const std::size_t rest = out.front().size() - sent;
      if (left < rest) {
        sent += left;
        break;
      }
      left -= rest;
      queued -= out.front().size();
      out.pop_front();
      sent = 0;
    }
    return true;
  }
};

std::string new_door_token() {
  uint8_t bytes[32];
  desktop::system_random().fill(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (uint8_t b : bytes) {
    t.push_back(kHex[b >> 4]);
    t.push_back(kHex[b & 0x0F]);
  }
  return t;
}

Door::Door(const AssetServer& assets, const desktop::Dispatcher& dispatcher, std::string token, DoorLimits limits)
    : assets_(assets), dispatcher_(dispatcher), token_(std::move(token)), limits_(limits) {}

Door::~Door() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
  }
}

tl::expected<uint16_t, std::string> Door::bind(uint16_t port) {
  if (wake_fds_[0] < 0 && ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return tl::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return tl::unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A deep queue: while hostile peers keep connecting again, a newcomer still
  // gets its place in line instead of having its handshake dropped.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, SOMAXCONN) != 0) {
    return tl::unexpected(std::string("bind 127.0.0.1: ") + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return port_;
}

tl::expected<uint16_t, std::string> Door::adopt(int listen_fd) {
  if (wake_fds_[0] < 0 && ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return tl::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int flags = ::fcntl(listen_fd, F_GETFL);
  if (flags < 0 || ::fcntl(listen_fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(listen_fd, F_SETFD, FD_CLOEXEC) != 0 ||
      ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return tl::unexpected(std::string("the handed-down socket: ") + std::strerror(errno));
  }
  listen_fd_ = listen_fd;
  port_ = ntohs(addr.sin_port);
  return port_;
}

int Door::keep_across_exec() {
  if (listen_fd_ < 0 || ::fcntl(listen_fd_, F_SETFD, 0) != 0) return -1;
  const int fd = listen_fd_;
  listen_fd_ = -1;
  return fd;
}

std::string Door::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

void Door::wake() {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fds_[1], &c, 1);  // a full pipe already wakes
}

void Door::post(Answer a) {
  {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    answers_.push_back(std::move(a));
  }
  wake();
}

void Door::stop() {
  stopping_ = true;
  wake();
}

void Door::run() {
  using Clock = std::chrono::steady_clock;
  std::map<uint64_t, Conn> conns;
  uint64_t next_id = 1;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);

  // Handles one complete request; false when the connection must close.
  auto handle = [&](uint64_t id, Conn& c, Request& r) {
    const bool head_only = r.method == "HEAD";
    std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    c.keep_alive = r.version == "HTTP/1.1" && lower(r.headers["connection"]) != "close";
    if (path.rfind(kIpcPrefix, 0) == 0) {
      nlohmann::json payload = nlohmann::json::object();
      bool bytes = false;
      if (!r.body.empty()) {
        payload = nlohmann::json::parse(r.body, nullptr, false);
        if (payload.is_discarded()) {
          payload = nullptr;
          bytes = true;  // not JSON: the commands see a bytes payload
        }
      }
      c.waiting = true;
      desktop::answer_call(dispatcher_, percent_decode(path.substr(kIpcPrefix.size())), std::move(payload), bytes,
                           [this, id](bool ok, std::string text) { post(Answer{id, ok, std::move(text)}); },
                           [this, id](std::string raw) { post(Answer{id, true, std::move(raw), true}); });
      return;
    }
    Response resp = assets_.serve(path);
    auto headers = resp.headers;
    // The asset server says how long a file may be kept; anything else is
    // asked for again.
    const bool said = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Cache-Control"; });
    if (!said) headers.emplace_back("Cache-Control", "no-cache");
    c.queue(render(resp.status, resp.status == 200 ? "OK" : "Internal Server Error", headers, resp.body, head_only,
                   c.keep_alive));
    if (!c.keep_alive) c.close_after = true;
  };

  // Decides on the head alone whether the request may go on: a refusal is
  // answered before a byte of the body is read. Empty when it may.
  auto refusal = [&](Request& r, std::size_t length) -> std::string {
    const std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    if (path.rfind(kIpcPrefix, 0) != 0) {
      if (r.method != "GET" && r.method != "HEAD") return plain(405, "Method Not Allowed", "method");
      if (length != 0) return plain(413, "Payload Too Large", "body");
      return {};
    }
    if (r.method != "POST") return plain(405, "Method Not Allowed", "method");
    const auto o = r.headers.find("origin");
    const std::string& token = r.headers["x-korvane-token"];
    const bool origin_ok = o == r.headers.end() || o->second == origin;
    const bool token_ok =
        token.size() == token_.size() && sodium_memcmp(token.data(), token_.data(), token_.size()) == 0;
    if (!origin_ok || !token_ok) return plain(403, "Forbidden", "forbidden");
    return {};
  };

  // Takes complete requests out of the input, one at a time.
  // A peer that never reads its answers gets no more of them made until it
  // has taken most of what it was sent.
  auto parse_input = [&](uint64_t id, Conn& c) {
    while (!c.waiting && !c.close_after && c.unsent() <= limits_.unsent) {
      const std::size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (c.in.size() > kMaxHead) {
          c.queue(plain(431, "Request Header Fields Too Large", "head"));
          c.close_after = true;
        } else if (!c.in.empty() && c.head_since == Clock::time_point{}) {
          c.head_since = Clock::now();  // the head's clock runs from its first byte, not its last
        }
        return;
      }
      Request r;
      if (!parse_head(std::string_view(c.in).substr(0, end), r)) {
        c.queue(plain(400, "Bad Request", "request"));
        c.close_after = true;
        return;
      }
      std::size_t length = 0;
      if (auto cl = r.headers.find("content-length"); cl != r.headers.end()) {
        // Digits only: a sign, a space or a list would let the body be read
        // otherwise than a proxy in front of us reads it.
        const std::string& text = cl->second;
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
          c.queue(plain(400, "Bad Request", "length"));
          c.close_after = true;
          return;
        }
        if (text.size() > 12 || std::stoull(text) > kMaxBody) {
          c.queue(plain(413, "Payload Too Large", "body"));
          c.close_after = true;
          return;
        }
        length = static_cast<std::size_t>(std::stoull(text));
      }
      if (r.headers.count("transfer-encoding") != 0) {
        c.queue(plain(411, "Length Required", "length"));
        c.close_after = true;
        return;
      }
      if (std::string refused = refusal(r, length); !refused.empty()) {
        c.queue(std::move(refused));
        c.close_after = true;
        c.in.clear();  // the body is never read
        return;
      }
      c.head_since = {};  // the head is whole; a body is bounded by the idle time
      if (c.in.size() < end + 4 + length) return;
      r.body = c.in.substr(end + 4, length);
      c.in.erase(0, end + 4 + length);
      handle(id, c, r);
    }
  };

  Clock::time_point accept_paused_until{};  // the system was out of descriptors
  while (!stopping_) {
    const auto now = Clock::now();
    // Silent connections and heads that dribble in go, unless a command is
    // being answered for them.
    auto overdue = [&](const Conn& c) {
      if (c.waiting) return Clock::time_point::max();
      auto at = c.last + limits_.idle;
      if (c.head_since != Clock::time_point{}) at = std::min(at, c.head_since + limits_.head);
      return at;
    };
    for (auto it = conns.begin(); it != conns.end();) {
      if (now >= overdue(it->second)) {
        ::close(it->second.fd);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
    Clock::time_point wake_at = Clock::time_point::max();
    bool can_give_way = false;
    for (const auto& [id, c] : conns) {
      wake_at = std::min(wake_at, overdue(c));
      can_give_way = can_give_way || c.idle_between_requests();
    }
    // When full with no connection to give way, or while descriptors run
    // out, new connections wait in the system's queue instead of being taken.
    const bool room = conns.size() < limits_.connections || can_give_way;
    const bool accepting = room && now >= accept_paused_until;
    if (room && !accepting) wake_at = std::min(wake_at, accept_paused_until);
    int timeout = -1;
    if (wake_at != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }

    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    fds.push_back({listen_fd_, static_cast<short>(accepting ? POLLIN : 0), 0});
    fds.push_back({wake_fds_[0], POLLIN, 0});
    for (auto& [id, c] : conns) {
      short ev = 0;
      if (!c.waiting && !c.close_after && c.unsent() <= limits_.unsent) ev |= POLLIN;
      if (c.owes()) ev |= POLLOUT;
      fds.push_back({c.fd, ev, 0});
      ids.push_back(id);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if (fds[1].revents & POLLIN) {
      char buf[256];
      while (::read(wake_fds_[0], buf, sizeof buf) > 0) {
      }
      std::vector<Answer> ready;
      {
        std::lock_guard<std::mutex> lock(answers_mutex_);
        ready.swap(answers_);
      }
      for (Answer& a : ready) {
        auto it = conns.find(a.conn);
        if (it == conns.end()) continue;  // the browser went away
        Conn& c = it->second;
        if (a.bytes) {
          std::vector<std::string> body;
          body.push_back(std::move(a.text));
          c.respond(200, "OK", {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
                    std::move(body), false);
          c.waiting = false;
          if (!c.keep_alive) c.close_after = true;
          parse_input(a.conn, c);
          continue;
        }
        const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"},
                                                                          {"Cache-Control", "no-store"}};
        std::vector<std::string> body;
        if (a.ok) {
          body.emplace_back("{\"ok\":true,\"value\":");
          body.push_back(std::move(a.text));
        } else {
          body.emplace_back("{\"ok\":false,\"error\":");
          body.push_back(nlohmann::json(a.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        body.emplace_back("}");
        c.respond(200, "OK", headers, std::move(body), false);
        c.waiting = false;
        c.last = Clock::now();
        if (!c.keep_alive) c.close_after = true;
        parse_input(a.conn, c);
      }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto it = conns.find(ids[i]);
      if (it == conns.end()) continue;
      Conn& c = it->second;
      const short rev = fds[i + 2].revents;
      bool dead = (rev & (POLLERR | POLLNVAL)) != 0;
      if (!dead && (rev & (POLLIN | POLLHUP))) {
        char buf[16384];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
          c.last = Clock::now();
          c.in.append(buf, static_cast<std::size_t>(n));
          parse_input(ids[i], c);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          dead = true;
        }
      }
      if (!dead && c.owes()) {
        const std::size_t before = c.unsent();
        if (!c.send_some()) {
          dead = true;
        } else if (c.unsent() < before) {
          c.last = Clock::now();
          if (!c.in.empty()) parse_input(ids[i], c);  // requests held back while the answers piled up
        }
      }
      if (dead || (c.close_after && !c.owes())) {
        ::close(c.fd);
        conns.erase(it);
      }
    }
    // Taken after the reads above, so a connection accepted in the last round
    // has shown whether it holds a request before anyone must give way; one
    // accepted in this round never does.
    if (fds[0].revents & POLLIN) {
      const uint64_t first_new = next_id;
      for (;;) {
        auto gives_way = conns.end();
        if (conns.size() >= limits_.connections) {
          gives_way = std::find_if(conns.begin(), conns.end(), [&](const auto& entry) {
            return entry.first < first_new && entry.second.idle_between_requests();
          });
          if (gives_way == conns.end()) break;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            accept_paused_until = Clock::now() + limits_.accept_pause;
          }
          break;
        }
        if (gives_way != conns.end()) {
          ::close(gives_way->second.fd);
          conns.erase(gives_way);
        }
        Conn& c = conns[next_id++];
        c.fd = fd;
        c.last = Clock::now();
      }
    }
  }
  // A call still unanswered as the door stops (a restarting command's own
  // never is) is told that its answer is lost: closed without a word, it
  // would be sent again by the browser, to whatever listens here next.
  for (auto& [id, c] : conns) {
    if (c.waiting) {
      c.queue(plain(503, "Service Unavailable", "offline"));
      c.send_some();
    }
    ::close(c.fd);
  }
}

}  // namespace shell
