#include "shell/http/door.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "desktop/dispatch/seams.hpp"
#include "domain/kernel/hex.hpp"
#include "shell/http/handover.hpp"

namespace shell {
namespace {

constexpr int kSystemHolds = 256 * 1024;  // a connection's send buffer, which the system doubles
// Descriptors kept for all the program opens besides the door's
// connections and the relay's sockets: the books and their companions, the
// connections of a copy on request and of the journal check with theirs,
// the log, the lock, the pipes, and the relay's own (its wake-up pair, name
// look-ups, certificate files); half of a smaller limit.
constexpr std::size_t kKeptDescriptors = 128;
// Newcomers taken in one turn at most, and the time the turn gives them:
// peers that connect again as fast as they are closed do not keep the loop
// from those it holds, whose requests are served between two batches, and
// short turns still drain the queue as fast as long ones did.
constexpr int kNewcomersPerTurn = 64;
constexpr auto kNewcomersTime = std::chrono::milliseconds(1);
// How soon a full door asks the system again whether a peer has received
// the answers that left here, so that a newcomer does not wait for its
// clocks.
constexpr auto kAskAgain = std::chrono::milliseconds(100);
// A turn polls the listening sockets' events, the wake pipe and the hall's
// events, then the peers.
constexpr std::size_t kFirstPeer = 3;

std::size_t descriptor_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(files.rlim_cur);
}

}  // namespace

DoorLimits fit_to_descriptors(DoorLimits limits, std::size_t descriptors) {
  const std::size_t room = descriptors - std::min(kKeptDescriptors, descriptors / 2);
  // A place is the connection's descriptor and the relay socket of the call
  // it may be waiting on.
  if (limits.connections > room / 2) {
    limits.connections = std::max<std::size_t>(1, room / 2);
    limits.tokenless = std::min(limits.tokenless, std::max<std::size_t>(1, limits.connections / 4));
  }
  limits.tokenless = std::min(limits.tokenless, limits.connections);
  // As many as a restart can hand down.
  limits.listeners = std::clamp<std::size_t>(limits.listeners, 1, std::size(kInheritedDoorVariables));
  // The hall takes only what the places leave.
  limits.hall = std::min(limits.hall, room - std::min(room, 2 * limits.connections));
  return limits;
}

std::string new_door_token() {
  uint8_t bytes[32];
  desktop::system_random().fill(bytes, sizeof bytes);
  return kernel::hex::text(bytes);
}

Door::Door(const AssetServer& assets, const desktop::Dispatcher& dispatcher, std::string token, DoorLimits limits)
    : assets_(assets),
      dispatcher_(dispatcher),
      token_(std::move(token)),
      limits_(fit_to_descriptors(limits, descriptor_limit())) {
  if (limits_.claim_bytes == 0) limits_.claim_bytes = assets_.served_bytes();
}

Door::~Door() {
  finish(std::chrono::milliseconds(0));
  if (hall_events_ >= 0) ::close(hall_events_);
  if (listen_events_ >= 0) ::close(listen_events_);
  for (int fd : listen_fds_) ::close(fd);
  for (int fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
  }
}

namespace {

// A socket listening on 127.0.0.1:`port` (0: a free one), its port shared
// with the door's other listening sockets; -1 and errno when not.
int listening_socket(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const int one = 1;
  // A deep queue: while hostile peers keep connecting again, a newcomer still
  // gets its place in line instead of having its handshake dropped.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

tl::expected<uint16_t, std::string> Door::bind(uint16_t port) {
  const int fd = listening_socket(port);
  if (fd < 0) return tl::unexpected(std::string("bind 127.0.0.1: ") + std::strerror(errno));
  return listen_on({fd}, "bind 127.0.0.1: ");
}

tl::expected<uint16_t, std::string> Door::adopt(std::vector<int> listen_fds) {
  for (int fd : listen_fds) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      const int err = errno;
      for (int other : listen_fds) ::close(other);
      return tl::unexpected(std::string("the handed-down socket: ") + std::strerror(err));
    }
  }
  return listen_on(std::move(listen_fds), "the handed-down socket: ");
}

tl::expected<uint16_t, std::string> Door::listen_on(std::vector<int> fds, const char* what) {
  listen_fds_ = std::move(fds);
  if (wake_fds_[0] < 0 && ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return tl::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  if (hall_events_ < 0 && (hall_events_ = ::epoll_create1(EPOLL_CLOEXEC)) < 0) {
    return tl::unexpected(std::string("epoll: ") + std::strerror(errno));
  }
  if (listen_events_ < 0 && (listen_events_ = ::epoll_create1(EPOLL_CLOEXEC)) < 0) {
    return tl::unexpected(std::string("epoll: ") + std::strerror(errno));
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (listen_fds_.empty() || ::getsockname(listen_fds_[0], reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return tl::unexpected(what + std::string(std::strerror(errno)));
  }
  port_ = ntohs(addr.sin_port);
  origin_ = "http://127.0.0.1:" + std::to_string(port_);
  // The system holds back a newcomer that has sent nothing for a while in
  // each listening socket's queue, as many as the queue is deep: peers on
  // the machine beyond that were handed over at once, silent, and a caller
  // that sends a moment after it connected was put out as a silent peer.
  // More sockets on the port hold back more (those handed down kept, when
  // the image before shared its port).
  while (listen_fds_.size() < limits_.listeners) {
    const int more = listening_socket(port_);
    if (more < 0) break;
    listen_fds_.push_back(more);
  }
  for (int fd : listen_fds_) {
    // A newcomer is handed over once its first bytes come, or once it has
    // been silent for the grace: one that sends late is never taken for a
    // silent peer before its time, and silent ones cost the loop nothing
    // meanwhile.
    const int grace = static_cast<int>(limits_.grace.count());
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &grace, sizeof grace) != 0 ||
        ::epoll_ctl(listen_events_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      return tl::unexpected(what + std::string(std::strerror(errno)));
    }
  }
  return port_;
}

std::vector<int> Door::keep_across_exec() {
  std::vector<int> kept;
  for (int fd : listen_fds_) {
    if (::fcntl(fd, F_SETFD, 0) == 0) {
      kept.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  listen_fds_.clear();
  return kept;
}

std::string Door::address() const { return origin_ + "/#token=" + token_; }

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
  while (!stopping_) {
    close_overdue(Clock::now());
    Turn turn = plan_turn(Clock::now());
    if (::poll(turn.fds.data(), turn.fds.size(), turn.timeout_ms) < 0 && errno != EINTR) break;
    if (turn.fds[1].revents & POLLIN) take_answers();
    for (std::size_t i = 0; i < turn.ids.size(); ++i) {
      const auto it = peers_.find(turn.ids[i]);
      if (it != peers_.end()) attend(it, turn.fds[i + kFirstPeer].revents);
    }
    if (turn.fds[2].revents & POLLIN) attend_hall();
    // Taken after the reads above, so a connection accepted in the last turn
    // has shown what it holds before anyone must give way; a silent one
    // accepted in this turn gives way only to a newcomer that has sent
    // something.
    if (turn.accepting && (turn.fds[0].revents & POLLIN)) accept_newcomers();
  }
  // The calls under way as it stops: each gets its own answer in finish().
  serving_ = false;
  for (auto& [id, p] : peers_) {
    if (p.conn.waiting()) under_way_.push_back(id);
  }
  take_answers();
  for (auto& [id, p] : hall_) ::close(p.fd);
  hall_.clear();
  hall_order_.clear();
}

void Door::finish(std::chrono::milliseconds most) {
  if (finished_) return;
  finished_ = true;
  serving_ = false;
  take_answers();
  // A call still unanswered (a restarting command's own never is) is told
  // that its answer is lost: closed without a word, it would be sent again
  // by the browser, to whatever listens here next.
  for (auto& [id, p] : peers_) {
    if (p.conn.waiting()) p.conn.answer_lost(Clock::now());
  }
  const Clock::time_point until = Clock::now() + most;
  for (;;) {
    std::vector<pollfd> owed;
    std::vector<uint64_t> ids;
    for (const uint64_t id : under_way_) {
      const auto it = peers_.find(id);
      if (it == peers_.end() || !it->second.conn.owes()) continue;
      if (!write_to(id, it->second)) {
        close_peer(it);
      } else if (it->second.conn.owes()) {
        owed.push_back({it->second.fd, POLLOUT, 0});
        ids.push_back(id);
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (owed.empty() || left <= 0) break;
    if (::poll(owed.data(), owed.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  // What the system holds still goes out after the close.
  for (auto& [id, p] : peers_) ::close(p.fd);
  peers_.clear();
  for (auto& [id, p] : hall_) ::close(p.fd);
  hall_.clear();
}

void Door::attend(std::map<uint64_t, Peer>::iterator it, short revents) {
  Peer& p = it->second;
  bool alive = (revents & (POLLERR | POLLNVAL)) == 0;
  if (alive && (revents & (POLLIN | POLLHUP))) alive = read_from(p);
  if (alive) serve(it->first, p);
  if (alive && p.conn.owes()) alive = write_to(it->first, p);
  if (!alive || p.conn.finished()) close_peer(it);
}

void Door::attend_hall() {
  // A batch as newcomers are taken, the others served between two.
  epoll_event events[kNewcomersPerTurn];
  const int n = ::epoll_wait(hall_events_, events, kNewcomersPerTurn, 0);
  std::optional<Judging> j;
  for (int i = 0; i < n; ++i) {
    const auto it = hall_.find(events[i].data.u64);
    if (it == hall_.end()) continue;
    if ((events[i].events & EPOLLERR) != 0 || !read_from(it->second)) {
      close_in_hall(it);
    } else if (!it->second.conn.idle()) {
      if (!j) j = judging();
      leave_hall(*j, it);
    }
  }
}

void Door::leave_hall(Judging& j, std::map<uint64_t, Peer>::iterator it) {
  ::epoll_ctl(hall_events_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  const auto joined = peers_.insert(hall_.extract(it)).position;
  // Its head through the gate first: it is judged as a newcomer is, before
  // anything is written for it.
  serve(joined->first, joined->second);
  if (joined->second.conn.finished()) {
    close_peer(joined);
  } else if (find_place(j, joined)) {
    attend(joined, 0);
  }
}

void Door::close_in_hall(std::map<uint64_t, Peer>::iterator it, bool reset) {
  if (reset) {
    const linger hard{1, 0};
    ::setsockopt(it->second.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(it->second.fd);  // which takes it out of the hall's events too
  hall_.erase(it);
}

// Silent connections, heads that dribble in and answers left untaken go,
// unless a command is being answered for them.
void Door::close_overdue(Clock::time_point now) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto next = std::next(it);
    Connection& c = it->second.conn;
    // The peer may have received more since the door last asked.
    if (now >= c.due() && c.behind()) tell_system_holds(it->second);
    if (now >= c.due()) close_peer(it, true);
    it = next;
  }
  // Those in the hall came silent and stayed so: the first to have come is
  // the first due.
  while (!hall_order_.empty()) {
    const auto it = hall_.find(hall_order_.front());
    if (it != hall_.end() && now < it->second.conn.due()) break;
    hall_order_.pop_front();
    if (it != hall_.end()) close_in_hall(it);
  }
}

void Door::tell_system_holds(Peer& p) {
  int unsent = 0;
  if (::ioctl(p.fd, SIOCOUTQ, &unsent) == 0 && unsent >= 0) {
    p.conn.system_holds(static_cast<std::size_t>(unsent), Clock::now());
  }
}

Door::Turn Door::plan_turn(Clock::time_point now) {
  Turn turn;
  Clock::time_point wake_at = Clock::time_point::max();
  Clock::time_point give_way_at = Clock::time_point::max();
  bool held = false;
  const bool full = peers_.size() >= limits_.connections;
  turn.fds.reserve(peers_.size() + kFirstPeer);
  turn.ids.reserve(peers_.size());
  turn.fds.push_back({listen_events_, 0, 0});
  turn.fds.push_back({wake_fds_[0], POLLIN, 0});
  turn.fds.push_back({hall_events_, POLLIN, 0});
  if (!hall_order_.empty()) {
    const auto first = hall_.find(hall_order_.front());
    if (first != hall_.end()) wake_at = std::min(wake_at, first->second.conn.due());
  }
  for (auto& [id, p] : peers_) {
    held = held || p.conn.has_held_request();
    p.conn.new_turn();
    wake_at = std::min(wake_at, p.conn.due());
    // One still taking its answers may give way once they stop or once it
    // has had its share. In a full door, one whose answers all left here
    // may have received them meanwhile and be silent now.
    if (!p.conn.proven()) {
      if (full && p.conn.behind() && !p.conn.owes()) {
        tell_system_holds(p);
        if (p.conn.behind()) give_way_at = std::min(give_way_at, now + kAskAgain);
      }
      give_way_at = std::min(give_way_at, p.conn.shown(now) == Connection::Shown::request ? p.conn.gives_way_at() : now);
    }
    short ev = 0;
    if (p.conn.wants_input()) ev |= POLLIN;
    if (p.conn.owes()) ev |= POLLOUT;
    turn.fds.push_back({p.fd, ev, 0});
    turn.ids.push_back(id);
  }
  // When full with no tokenless connection to give way yet, or while
  // descriptors run out, new connections wait in the system's queue
  // instead of being taken; the loop wakes when one may give way.
  const bool room = !full || give_way_at <= now;
  if (full && !room) wake_at = std::min(wake_at, give_way_at);
  turn.accepting = room && now >= accept_paused_until_;
  if (room && !turn.accepting) wake_at = std::min(wake_at, accept_paused_until_);
  if (turn.accepting) turn.fds[0].events = POLLIN;
  // Requests held back by a turn's bound are served in the next one at once.
  if (held) wake_at = now;
  if (wake_at != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
    turn.timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  return turn;
}

void Door::take_answers() {
  char buf[256];
  while (::read(wake_fds_[0], buf, sizeof buf) > 0) {
  }
  std::vector<Answer> ready;
  {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    ready.swap(answers_);
  }
  for (Answer& a : ready) {
    auto it = peers_.find(a.conn);
    if (it == peers_.end()) continue;  // the browser went away
    Connection& c = it->second.conn;
    if (c.behind() && !c.owes()) tell_system_holds(it->second);
    c.command_answered(Clock::now());
    std::vector<Piece> body;
    if (a.bytes) {
      body.emplace_back(std::move(a.text));
      c.respond(200, "OK", {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
                std::move(body));
    } else {
      if (a.ok) {
        body.emplace_back("{\"ok\":true,\"value\":");
        body.emplace_back(std::move(a.text));
      } else {
        body.emplace_back("{\"ok\":false,\"error\":");
        body.emplace_back(nlohmann::json(a.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      }
      body.emplace_back("}");
      c.respond(200, "OK", {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(body));
    }
    serve(a.conn, it->second);  // requests that came behind the command
  }
}

bool Door::read_from(Peer& p) {
  char buf[16384];
  const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
  if (n > 0) {
    // A peer that asks again once it has received all its answers owes
    // nothing from before: its next answer starts a clock of its own.
    if (p.conn.behind() && !p.conn.owes()) tell_system_holds(p);
    p.conn.received(std::string_view(buf, static_cast<std::size_t>(n)), Clock::now());
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// The requests its input holds, as many as the turn lets it have; none once
// the door has stopped.
void Door::serve(uint64_t id, Peer& p) {
  if (!serving_) return;
  const Gate gate{token_, origin_};
  while (auto r = p.conn.next_request(gate, Clock::now())) {
    const std::string_view path = request_path(*r);
    if (is_command_path(path)) {
      start_command(id, p.conn, *r, path);
    } else {
      serve_file(p.conn, *r, path);
    }
  }
}

void Door::serve_file(Connection& c, const Request& r, std::string_view path) {
  const bool head_only = r.method == "HEAD";
  const Response resp = assets_.serve(path, head_only);
  Headers headers = resp.headers;
  // The asset server says how long a file may be kept; anything else is
  // asked for again.
  const bool said = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Cache-Control"; });
  if (!said) headers.emplace_back("Cache-Control", "no-cache");
  const std::string_view reason = resp.status == 200 ? "OK" : "Internal Server Error";
  if (head_only) {
    c.respond_to_head(resp.status, reason, headers, resp.length);
    return;
  }
  std::vector<Piece> body;
  body.push_back(Piece::kept(resp.body));
  c.respond(resp.status, reason, headers, std::move(body));
}

void Door::start_command(uint64_t id, Connection& c, Request& r, std::string_view path) {
  nlohmann::json payload = nlohmann::json::object();
  bool bytes = false;
  if (!r.body.empty()) {
    payload = nlohmann::json::parse(r.body, nullptr, false);
    if (payload.is_discarded()) {
      payload = nullptr;
      bytes = true;  // not JSON: the commands see a bytes payload
    }
  }
  c.command_started();
  desktop::answer_call(dispatcher_, percent_decode(command_name(path)),
                       std::move(payload), bytes,
                       [this, id](bool ok, std::string text) { post(Answer{id, ok, std::move(text)}); },
                       [this, id](std::string raw) { post(Answer{id, true, std::move(raw), true}); });
}

// Sends what the socket takes now, from as many pieces as one call can
// carry. False when the peer is gone.
bool Door::write_to(uint64_t id, Peer& p) {
  constexpr std::size_t kPieces = 16;
  std::string_view views[kPieces];
  iovec iov[kPieces];
  const std::size_t n = p.conn.owed(views, kPieces);
  for (std::size_t i = 0; i < n; ++i) {
    iov[i].iov_base = const_cast<char*>(views[i].data());
    iov[i].iov_len = views[i].size();
  }
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = n;
  const ssize_t wrote = ::sendmsg(p.fd, &msg, MSG_NOSIGNAL);
  if (wrote < 0) return errno == EAGAIN || errno == EINTR;
  const std::size_t before = p.conn.unsent();
  p.conn.taken(static_cast<std::size_t>(wrote), Clock::now());
  tell_system_holds(p);
  // Requests held back while the answers piled up.
  if (p.conn.unsent() < before) serve(id, p);
  return true;
}

Door::Judging Door::judging() {
  Judging j;
  j.first_new = next_id_;
  j.held = tokenless();
  return j;
}

void Door::list(Judging& j) {
  if (!j.listed) j.way = giving_way(j.first_new);
  j.listed = true;
}

bool Door::find_place(Judging& j, std::map<uint64_t, Peer>::iterator it) {
  using Shown = Connection::Shown;
  Peer& p = it->second;
  const uint64_t id = it->first;
  const bool proven = p.conn.proven();
  const Shown shown = proven ? Shown::request : p.conn.shown(Clock::now());
  const bool full = peers_.size() > limits_.connections;  // it is among them
  if (full || (!proven && j.held >= limits_.tokenless)) {
    // One that has sent nothing waits in the hall while there is room,
    // rather than putting out one that has been silent longer, which would
    // only come back: the first to have come there goes when it is full.
    if (shown == Shown::nothing && limits_.hall > 0) {
      while (hall_.size() >= limits_.hall && !hall_order_.empty()) {
        const auto oldest = hall_.find(hall_order_.front());
        hall_order_.pop_front();
        if (oldest != hall_.end()) close_in_hall(oldest, true);
      }
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u64 = id;
      if (::epoll_ctl(hall_events_, EPOLL_CTL_ADD, p.fd, &ev) == 0) {
        hall_.insert(peers_.extract(it));
        hall_order_.push_back(id);
        return false;
      }
    }
    list(j);
    if (const auto gives_way = next_to_go(j.way, shown, id)) {
      const auto gone = peers_.find(*gives_way);
      if (!gone->second.conn.proven()) --j.held;
      close_peer(gone, true, true);
    } else if (!proven) {
      close_peer(it, true, true);  // turned away at once, not left in the queue
      return false;
    }
    // One who showed the token is kept even when the one that was to
    // give way has shown more meanwhile.
  }
  if (proven) return true;
  ++j.held;
  if (j.listed && shown == Shown::nothing) j.way.fresh_silent.push_back(id);
  if (j.listed && shown == Shown::head) j.way.heads.push_back(id);
  return true;
}

void Door::accept_newcomers() {
  Judging j = judging();
  std::vector<bool> drained(listen_fds_.size(), false);
  const auto until = Clock::now() + kNewcomersTime;
  for (int taken = 0; taken < kNewcomersPerTurn && (taken == 0 || Clock::now() < until); ++taken) {
    if (peers_.size() >= limits_.connections) {
      list(j);
      // Every place held by connections that cannot go: newcomers wait.
      if (!j.way.any()) return;
    }
    // From each listening socket in turn, passing over those found empty.
    int fd = -1;
    for (std::size_t tried = 0; fd < 0 && tried < listen_fds_.size(); ++tried) {
      const std::size_t at = next_listener_++ % listen_fds_.size();
      if (drained[at]) continue;
      fd = ::accept4(listen_fds_[at], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) break;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_paused_until_ = Clock::now() + limits_.accept_pause;
        return;
      }
      drained[at] = true;
    }
    if (fd < 0) return;
    // What the system holds for one peer stays small: a peer that takes
    // nothing cannot have it hold megabytes.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSystemHolds, sizeof kSystemHolds);
    const uint64_t id = next_id_++;
    const auto it = peers_.emplace(id, Peer{fd, Connection(limits_, Clock::now())}).first;
    Peer& p = it->second;
    // Judged by what it has sent: its head through the gate, a command of
    // the token's started.
    if (!read_from(p)) {
      close_peer(it);
      continue;
    }
    serve(id, p);
    if (p.conn.finished()) {
      close_peer(it);
      continue;
    }
    find_place(j, it);
  }
}

// Tokenless peers that may give way, each kind the one stuck longest first
// (those that have had their share: the one whose answers have been owed
// longest): silent ones, those that have had their share, silent ones taken
// in this turn or silent for less than the grace, those whose answers have
// not been taken for a while, then unfinished heads.
Door::GivingWay Door::giving_way(uint64_t first_new) {
  const auto now = Clock::now();
  using Stuck = std::vector<std::pair<Clock::time_point, uint64_t>>;
  Stuck silent, spent, fresh_silent, untaken, heads;
  for (auto& [id, p] : peers_) {
    if (p.conn.proven()) continue;
    // The system may have delivered more of its answers since it was asked.
    if (p.conn.behind()) tell_system_holds(p);
    switch (p.conn.shown(now)) {
      case Connection::Shown::nothing: {
        const bool fresh = id >= first_new || p.conn.stuck_since() + limits_.grace > now;
        (fresh ? fresh_silent : silent).emplace_back(p.conn.stuck_since(), id);
        break;
      }
      case Connection::Shown::spent:
        spent.emplace_back(p.conn.owed_since(), id);
        break;
      case Connection::Shown::untaken:
        untaken.emplace_back(p.conn.stuck_since(), id);
        break;
      case Connection::Shown::head:
        heads.emplace_back(p.conn.stuck_since(), id);
        break;
      case Connection::Shown::request:
        break;
    }
  }
  GivingWay way;
  const auto in_order = [](Stuck& stuck, std::deque<uint64_t>& into) {
    std::sort(stuck.begin(), stuck.end());
    for (const auto& entry : stuck) into.push_back(entry.second);
  };
  in_order(silent, way.silent);
  in_order(spent, way.spent);
  in_order(fresh_silent, way.fresh_silent);
  in_order(untaken, way.untaken);
  in_order(heads, way.heads);
  return way;
}

std::optional<uint64_t> Door::next_to_go(GivingWay& way, Connection::Shown newcomer, uint64_t newcomer_id) {
  // One whose bytes wait unread has shown more than it seems, and stays.
  const auto first = [&](std::deque<uint64_t>& kind) -> std::optional<uint64_t> {
    while (!kind.empty()) {
      const uint64_t id = kind.front();
      kind.pop_front();
      const auto it = peers_.find(id);
      if (it == peers_.end() || id == newcomer_id) continue;
      int unread = 0;
      if (it->second.conn.wants_input() && ::ioctl(it->second.fd, FIONREAD, &unread) == 0 && unread > 0) continue;
      return id;
    }
    return std::nullopt;
  };
  if (auto id = first(way.silent)) return id;
  // A silent newcomer is no more than a silent peer: it puts out none that
  // has shown more, nor one that may yet send within its grace.
  if (newcomer == Connection::Shown::nothing) return std::nullopt;
  for (auto* kind : {&way.spent, &way.fresh_silent, &way.untaken, &way.heads}) {
    if (auto id = first(*kind)) return id;
  }
  return std::nullopt;
}

std::size_t Door::tokenless() const {
  return static_cast<std::size_t>(std::count_if(peers_.begin(), peers_.end(), [](const auto& entry) {
    return !entry.second.conn.proven();
  }));
}

void Door::close_peer(std::map<uint64_t, Peer>::iterator it, bool drop, bool reset) {
  // What it still owes is dropped with a reset, so the system does not go
  // on holding it for a peer that does not take it.
  if (reset || (drop && (it->second.conn.owes() || it->second.conn.behind()))) {
    const linger hard{1, 0};
    ::setsockopt(it->second.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(it->second.fd);
  peers_.erase(it);
}

}  // namespace shell
