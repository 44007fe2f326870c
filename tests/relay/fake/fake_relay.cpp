/*
 * Runs a small HTTP server on the loopback address that answers relay calls from JSON lists held
 * in memory. An accept thread gives each connection its own thread, which reads one request,
 * routes it, writes one reply and closes. Paths under /_fake/ go to control(), which seeds, resets
 * and inspects the server; other paths are logged, may be altered by a matching switch, and
 * otherwise reach api(). Lists, photos, switches, the request log and the hold counters are shared
 * under lock_, while threads_ has a lock of its own. The stopping_ flag ends the waiting loops, so
 * stop() can join the threads.
 */
#include "tests/relay/fake/fake_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake_relay {
namespace {

using json = nlohmann::json;

// Caps the unfinished head and the declared body length separately, so a body over the cap is
// refused from its Content-Length before it is buffered.
constexpr std::size_t kMaxRequest = 64 * 1024 * 1024;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the whole process; on such an error the rest of
// the data is dropped silently.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one request: the head, then a Content-Length body. False when the
// peer went away or sent something that is not a request.
bool read_request(int fd, Request& r, const std::atomic<bool>& stopping) {
  std::string got;
  std::size_t head_end = std::string::npos;
  std::size_t need = 0;
  char buf[65536];
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string_view head(got.data(), head_end);
        std::size_t eol = head.find("\r\n");
        std::string_view line = head.substr(0, eol);
        // The target lies between the first and last space of the request line, so "GET
        // /v1/orders?x=1 HTTP/1.1" gives path "/v1/orders" and query "x=1". A line with fewer than
        // two spaces is rejected.
        const std::size_t a = line.find(' ');
        const std::size_t b = line.rfind(' ');
        if (a == std::string_view::npos || b == a) return false;
        r.method = std::string(line.substr(0, a));
        std::string target(line.substr(a + 1, b - a - 1));
        const std::size_t q = target.find('?');
        r.path = target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        while (eol != std::string_view::npos && eol + 2 < head.size()) {
          const std::size_t start = eol + 2;
          eol = head.find("\r\n", start);
          std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
          const std::size_t colon = h.find(':');
          if (colon == std::string_view::npos) continue;
          // Names are stored in lower case so that later lookups such as "content-length" work
          // however the client spelled them. A repeated header keeps its last value.
          r.headers[lower(std::string(h.substr(0, colon)))] = trim(h.substr(colon + 1));
        }
        std::size_t length = 0;
        if (auto cl = r.headers.find("content-length"); cl != r.headers.end()) {
          length = std::strtoull(cl->second.c_str(), nullptr, 10);
        }
        if (length > kMaxRequest) return false;
        // Total bytes wanted, counting the 4-byte blank-line mark: a head of 50 bytes with
        // Content-Length 10 needs 64, and the body is then the 10 bytes from offset 54. With no
        // Content-Length the body is empty.
        need = head_end + 4 + length;
      } else if (got.size() > kMaxRequest) {
        return false;
      }
    }
    if (head_end != std::string::npos && got.size() >= need) {
      r.body = got.substr(head_end + 4, need - head_end - 4);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    // The short timeout lets an idle connection notice stopping within about 200 ms; a blocking
    // recv would leave stop() stuck in join for as long as the client stayed silent.
    const int ready = ::poll(&p, 1, 200);
    if (stopping) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    default: return "Status";
  }
}

// A gzip stream that inflates to `size` bytes of one JSON text.
std::string gzip_bomb(std::uint64_t size) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper rather than a zlib one. Z_RLE
  // matches only runs of one byte, which suits a body that is almost all the letter a.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE);
  std::string out;
  const std::string prefix = "{\"pad\":\"";
  std::string chunk(1 << 20, 'a');
  // Takes off the 8 bytes of prefix and the 2 that close the text, so size 1000 leaves 990 letters
  // of padding. Sizes of 10 or less all inflate to the 10-byte text with an empty pad.
  std::uint64_t left = size > prefix.size() + 2 ? size - prefix.size() - 2 : 0;
  char buf[1 << 16];
  auto feed = [&](const char* data, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    // A full output buffer means deflate may hold more, so it is called again until it leaves room
    // to spare. Stopping sooner would lose compressed bytes, above all at Z_FINISH.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    feed(chunk.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed("\"}", 2, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// "/v1/orders/<id>/claim" split at "/": {"v1","orders","<id>","claim"}.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  // Skips the leading slash. A trailing slash yields an empty last segment, so "/v1/orders/" has
  // three segments and does not match the list route, which wants exactly two.
  std::size_t at = 1;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    out.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

// The result points into the list itself, so callers can edit the item in place, but it must not
// be used after the list grows or has items erased. Null means no match, or that the value is not
// an array.
json* find_by_id(json& list, const std::string& id) {
  if (!list.is_array()) return nullptr;
  for (json& item : list) {
    if (item.is_object() && item.value("id", std::string()) == id) return &item;
  }
  return nullptr;
}

}  // namespace

// Absent fields take defaults that leave the call unaltered. A body or header value that is not a
// string is stored as its JSON text, so {"a":1} can be given directly without quoting it.
Switch switch_from_json(const json& spec) {
  Switch s;
  s.match = spec.value("match", std::string());
  s.method = spec.value("method", std::string());
  s.times = spec.value("times", -1);
  s.delay_ms = spec.value("delay_ms", 0);
  s.status = spec.value("status", 0);
  if (spec.contains("body")) s.body = spec["body"].is_string() ? spec["body"].get<std::string>() : spec["body"].dump();
  if (spec.contains("headers") && spec["headers"].is_object()) {
    for (auto& [k, v] : spec["headers"].items()) s.headers[k] = v.is_string() ? v.get<std::string>() : v.dump();
  }
  s.drop = spec.value("drop", false);
  s.redirect = spec.value("redirect", std::string());
  s.oversize = spec.value("oversize", std::uint64_t{0});
  s.cut = spec.value("cut", false);
  s.hold = spec.value("hold", false);
  return s;
}

// Calls reset() so that the lists exist as empty arrays before the first request can read or
// append to them.
FakeRelay::FakeRelay(std::string token) : token_(std::move(token)) { reset(); }

FakeRelay::~FakeRelay() { stop(); }

// Returns the port in use, or 0 on failure. Passing port 0 lets the system choose a free one,
// which is why the address is read back with getsockname before the accept thread starts.
std::uint16_t FakeRelay::start(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return 0;
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A deep queue: hundreds of the hub's calls at once all get in without a
  // handshake dropped and tried again.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, SOMAXCONN) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return 0;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return port_;
}

void FakeRelay::stop() {
  // Only the first caller does the shutdown; the destructor can therefore run after an explicit
  // stop() without joining or closing twice.
  if (stopping_.exchange(true)) return;
  {
    // Taking and dropping the lock closes a gap: a thread in sleep_for has either yet to test the
    // flag or is already waiting, so the notify that follows cannot fall between its test and its
    // wait.
    std::lock_guard<std::mutex> held(lock_);
  }
  stop_wait_.notify_all();
  // The acceptor is joined first so that no thread can be added after the list is swapped out. The
  // joins below run without threads_lock_, and the listening socket closes only once nobody polls
  // it.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> held(threads_lock_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

std::string FakeRelay::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeRelay::seed(const json& lists) {
  std::lock_guard<std::mutex> held(lock_);
  // Replaces whole values key by key: seeding "orders" drops the old orders but leaves the other
  // lists alone. Keys outside the standard set are kept too, such as the "page_size" that the
  // points route reads.
  for (auto& [key, value] : lists.items()) lists_[key] = value;
}

json FakeRelay::state() const {
  std::lock_guard<std::mutex> held(lock_);
  return lists_;
}

// Returns lists, photos, switches, the request log and the open code count to empty. The pairing
// limit, next_code_ and the hold counters are left as they are, so code numbers go on rising
// across a reset.
void FakeRelay::reset() {
  std::lock_guard<std::mutex> held(lock_);
  lists_ = json::object();
  for (const char* key : {"phones", "accountants", "retailers", "orders", "collections", "captures", "points",
                          "inbox", "pairings", "invites", "entries"}) {
    lists_[key] = json::array();
  }
  lists_["stock"] = nullptr;
  lists_["dashboard"] = nullptr;
  photos_.clear();
  switches_.clear();
  requests_.clear();
  open_codes_ = 0;
}

void FakeRelay::set_photo(const std::string& capture_id, std::string content_type, std::string bytes) {
  std::lock_guard<std::mutex> held(lock_);
  photos_[capture_id] = {std::move(content_type), std::move(bytes)};
}

void FakeRelay::set_pairing_limit(int limit) {
  std::lock_guard<std::mutex> held(lock_);
  pairing_limit_ = limit;
}

void FakeRelay::add_switch(Switch s) {
  std::lock_guard<std::mutex> held(lock_);
  switches_.push_back(std::move(s));
}

void FakeRelay::clear_switches() {
  std::lock_guard<std::mutex> held(lock_);
  switches_.clear();
}

std::vector<Request> FakeRelay::requests() const {
  std::lock_guard<std::mutex> held(lock_);
  return requests_;
}

void FakeRelay::clear_requests() {
  std::lock_guard<std::mutex> held(lock_);
  requests_.clear();
}

void FakeRelay::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes at least every 100 ms to test stopping_, since nothing else interrupts the wait for a
    // new client.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> held(threads_lock_);
    // The thread owns the descriptor and closes it after serve() returns, whichever way that ends.
    // Finished threads stay in threads_ until stop() joins them.
    threads_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

// Returns true when the full time has passed and false when the relay is stopping. The wait gives
// up lock_, so a delayed call does not hold back the others.
bool FakeRelay::sleep_for(int ms) {
  std::unique_lock<std::mutex> held(lock_);
  return !stop_wait_.wait_for(held, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void FakeRelay::serve(int fd) {
  Request r;
  if (!read_request(fd, r, stopping_)) return;
  Reply reply = route(r, fd);
  // A dropped call gets no bytes at all: the client sees the connection close without a status
  // line.
  if (reply.drop) return;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  // A cut reply promises 100 bytes more than it sends, so a 20-byte body is announced as 120 and
  // the client meets the close in mid-body.
  const std::size_t length = reply.cut ? reply.body.size() + 100 : reply.body.size();
  head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  write_all(fd, head);
  if (r.method != "HEAD") write_all(fd, reply.body);
}

// Picks the first match in the order added, so an earlier broad switch hides a later narrow one.
// The path is compared by prefix, with "/v1/" standing in for an empty match, and an empty method
// fits any.
std::optional<Switch> FakeRelay::take_switch(const Request& r) {
  std::lock_guard<std::mutex> held(lock_);
  for (auto it = switches_.begin(); it != switches_.end(); ++it) {
    if (r.path.rfind(it->match.empty() ? "/v1/" : it->match, 0) != 0) continue;
    if (!it->method.empty() && it->method != r.method) continue;
    // Copied before the count is lowered, because erase would destroy the original. With times 2
    // the first call leaves 1 and the second removes the switch; zero or a negative count, such as
    // the default -1, keeps it in place.
    Switch s = *it;
    if (it->times > 0 && --it->times == 0) switches_.erase(it);
    return s;
  }
  return std::nullopt;
}

int FakeRelay::held() const {
  std::lock_guard<std::mutex> hold(lock_);
  return held_;
}

// Lets a test wait until enough calls are parked before it acts on them. Returns false if the
// count is not reached within the limit.
bool FakeRelay::wait_held(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return held_changed_.wait_for(hold, limit, [&] { return held_ >= count; });
}

void FakeRelay::release_held() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++releases_;
  }
  held_changed_.notify_all();
}

// False when the client hung up or the relay is stopping while it waited.
bool FakeRelay::hold_until_released(int fd) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counted and announced under the lock, so wait_held() sees the call as soon as it is parked.
  // Every way out of the loop passes the matching decrement.
  ++held_;
  held_changed_.notify_all();
  bool gone = false;
  // Because releases_ is a count that stays above zero, a call that arrives after a release does
  // not wait here.
  while (!stopping_ && releases_ == 0) {
    // The 50 ms limit is needed because a client hanging up signals no condition variable; the
    // poll below looks for that. It also lets the loop notice stopping_, as stop() notifies only
    // stop_wait_.
    held_changed_.wait_for(hold, std::chrono::milliseconds(50));
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      gone = true;
      break;
    }
  }
  --held_;
  held_changed_.notify_all();
  return !gone && !stopping_;
}

FakeRelay::Reply FakeRelay::route(const Request& r, int fd) {
  if (r.path.rfind("/_fake/", 0) == 0) return control(r);
  {
    std::lock_guard<std::mutex> held(lock_);
    // Logged before switches and the token check, so calls that end up dropped, held or refused
    // still show in requests(). Control calls have returned by now and are not logged.
    requests_.push_back(r);
  }
  // The effects are tried in a fixed order: delay and hold first, and then the first of drop,
  // redirect, oversize, status and cut that is set decides the reply. A switch with only a delay
  // or hold falls through to the normal api() answer.
  if (auto s = take_switch(r)) {
    if (s->delay_ms > 0 && !sleep_for(s->delay_ms)) return Reply{0, {}, {}, true};
    if (s->hold && !hold_until_released(fd)) return Reply{0, {}, {}, true};
    if (s->drop) return Reply{0, {}, {}, true};
    if (!s->redirect.empty()) {
      // A redirect starting with a slash points back at this server; other values are sent as
      // given, so a test can send the client to a different host.
      const std::string to = s->redirect[0] == '/' ? address() + s->redirect : s->redirect;
      return Reply{307, {{"Location", to}}, {}};
    }
    if (s->oversize > 0) {
      return Reply{200, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}, gzip_bomb(s->oversize)};
    }
    if (s->status != 0) {
      Reply out{s->status, s->headers, s->body};
      if (out.headers.find("Content-Type") == out.headers.end()) out.headers["Content-Type"] = "application/json";
      out.cut = s->cut;
      return out;
    }
    if (s->cut) {
      Reply out = api(r);
      out.cut = true;
      return out;
    }
  }
  return api(r);
}

FakeRelay::Reply FakeRelay::api(const Request& r) {
  auto json_reply = [](int status, const json& body) {
    return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
  };
  auto error = [&](int status, const char* code) { return json_reply(status, json{{"error", code}}); };
  auto found = r.headers.find("authorization");
  if (found == r.headers.end() || found->second != "Bearer " + token_) return error(401, "unauthorized");

  const std::vector<std::string> seg = segments(r.path);
  if (seg.size() < 2 || seg[0] != "v1") return error(404, "not_found");
  const std::string& what = seg[1];
  const std::string id = seg.size() > 2 ? seg[2] : "";
  const std::string tail = seg.size() > 3 ? seg[3] : "";
  // Parsing without exceptions turns malformed text into a discarded value. That value is not an
  // object, so the routes that test is_object() answer 400.
  json body = r.body.empty() ? json() : json::parse(r.body, nullptr, false);

  // Held until the reply is built, so each call changes the lists as one step. Code below must not
  // call members that take lock_ themselves, such as state() or seed(), because the mutex is not
  // recursive.
  std::lock_guard<std::mutex> held(lock_);
  auto list_of = [&](const char* key) { return json_reply(200, json{{key, lists_[key]}}); };

  if (r.method == "POST" && r.path == "/v1/inbox") {
    if (!body.is_object()) return error(400, "invalid");
    lists_["inbox"].push_back(body);
    const json& journal = body.contains("payload") && body["payload"].is_object() ? body["payload"].value("journal", json())
                                                                                   : json();
    // A payload whose journal is [7, "x"] also records the point {"seq":7,"prev":"x"}. The inbox
    // keeps repeated messages, but a sequence number already known adds no second point.
    if (journal.is_array() && journal.size() == 2 && journal[0].is_number_integer()) {
      json& points = lists_["points"];
      const auto seq = journal[0].get<std::int64_t>();
      const bool known = std::any_of(points.begin(), points.end(), [&](const json& p) { return p.value("seq", std::int64_t{0}) == seq; });
      if (!known) points.push_back(json{{"seq", seq}, {"prev", journal[1]}});
    }
    return json_reply(200, json{{"status", "accepted"}});
  }
  if (r.method == "PUT" && (r.path == "/v1/stock" || r.path == "/v1/dashboard")) {
    lists_[what] = body;
    return Reply{204, {}, {}};
  }

  if (what == "phones" || what == "accountants" || what == "retailers") {
    if (r.method == "GET" && seg.size() == 2) return list_of(what.c_str());
    const char* verb = what == "accountants" ? "unlink" : "revoke";
    if (r.method == "POST" && seg.size() == 4 && tail == verb) {
      json& list = lists_[what];
      json* item = find_by_id(list, id);
      if (item == nullptr) return error(404, "not_found");
      // Unlinking removes the accountant from the list, whereas a revoked phone or retailer stays
      // listed with a "revoked" mark.
      if (what == "accountants") {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const json& a) { return a.value("id", "") == id; }),
                   list.end());
      } else {
        (*item)["revoked"] = true;
      }
      return Reply{204, {}, {}};
    }
    return error(404, "not_found");
  }
  if (what == "pairing" && r.method == "POST" && seg.size() == 2) {
    // Each code handed out uses up one place under the limit, and reset() puts the count back to
    // zero. With a limit of 2 the third request gets 429.
    if (open_codes_ >= pairing_limit_) return error(429, "too_many_codes");
    ++open_codes_;
    const bool owner = body.is_object() && body.value("owner", false);
    char code[16];
    // The counter is shared by pairing, accountant and retailer codes, so a number is not used
    // twice even under different prefixes: PAIR-0007 may be followed by ACCT-0008.
    std::snprintf(code, sizeof code, "PAIR-%04d", next_code_++);
    lists_["pairings"].push_back(json{{"code", code}, {"owner", owner}});
    return json_reply(200, json{{"code", code}, {"expires_in_secs", 600}});
  }
  if (what == "accountant-invites" && r.method == "POST" && seg.size() == 2) {
    char code[16];
    std::snprintf(code, sizeof code, "ACCT-%04d", next_code_++);
    lists_["invites"].push_back(json{{"code", code}, {"kind", "accountant"}});
    return json_reply(200, json{{"code", code}, {"expires_in_secs", 86400}});
  }
  if (what == "retailer-invites" && r.method == "POST" && seg.size() == 2) {
    if (!body.is_object() || !body.contains("customer_id") || !body.contains("customer")) return error(400, "invalid");
    char code[16];
    std::snprintf(code, sizeof code, "SHOP-%04d", next_code_++);
    lists_["invites"].push_back(json{{"code", code}, {"kind", "retailer"}, {"customer_id", body["customer_id"]},
                                     {"customer", body["customer"]}});
    return json_reply(200, json{{"code", code}, {"expires_in_secs", 604800}, {"link", "https://relay.invalid/x"}});
  }

  if (what == "orders" || what == "collections") {
    const bool orders = what == "orders";
    if (r.method == "GET" && seg.size() == 2) return list_of(what.c_str());
    json* item = seg.size() == 4 ? find_by_id(lists_[what], id) : nullptr;
    if (item == nullptr) return error(404, "not_found");
    json& it = *item;
    // A copy of the state as it was before this call; the tests below rely on it after the item
    // itself has been changed.
    const std::string state = it.value("state", "");
    if (r.method == "POST" && tail == "claim") {
      if (it.value("claimed_elsewhere", false)) return error(409, "claimed");
      // Only a pending item moves on, so claiming again while it is receiving succeeds and changes
      // nothing. An order already served also answers 200 with its sale number, which lets a
      // client repeat a claim whose reply it lost.
      if (state == "pending") it["state"] = "receiving";
      if (orders) {
        if (state == "refused") return error(409, "not_pending");
        return json_reply(200, json{{"state", it["state"]}, {"sale_number", it.value("sale_number", json())}});
      }
      json out = it;
      // The flag exists to steer this server, so it is taken out of the copy sent to the client
      // and stays on the stored item.
      out.erase("claimed_elsewhere");
      return json_reply(200, out);
    }
    if (r.method == "PUT" && tail == "state") {
      // Exactly one outcome per call. For an order, {"served":"12"} sets state "served" and
      // sale_number "12"; for a collection the keys are "received" and receipt_number.
      if (!body.is_object() || body.size() != 1) return error(400, "invalid");
      const std::string done = orders ? "served" : "received";
      const std::string number_key = orders ? "sale_number" : "receipt_number";
      if (body.contains(done) && body[done].is_string()) {
        it["state"] = done;
        it[number_key] = body[done];
      } else if (body.contains("refused") && body["refused"].is_string()) {
        if (state == done) return error(409, "not_pending");
        it["state"] = "refused";
        it["reason"] = body["refused"];
      } else if (body.contains("released") && body["released"] == true) {
        // Releasing undoes a claim. In other states it leaves the item alone and still answers
        // 204, so a late or repeated release cannot reopen finished work.
        if (state == "receiving") it["state"] = "pending";
      } else {
        return error(400, "invalid");
      }
      return Reply{204, {}, {}};
    }
    return error(404, "not_found");
  }

  if (what == "entry" && r.method == "GET") {
    if (seg.size() == 2) return list_of("captures");
    if (seg.size() == 4 && tail == "photo") {
      auto photo = photos_.find(id);
      if (photo == photos_.end()) return error(404, "not_found");
      return Reply{200, {{"Content-Type", photo->second.first}}, photo->second.second};
    }
    return error(404, "not_found");
  }
  if (what == "captures" && r.method == "PUT" && seg.size() == 4 && tail == "entry") {
    json& list = lists_["captures"];
    json* item = find_by_id(list, id);
    if (item == nullptr) return error(404, "not_found");
    if (item->value("not_ready", false)) return error(409, "not_ready");
    if (!body.is_object()) return error(400, "invalid");
    // The submission is recorded whatever the verdict, so a test can also inspect the entries that
    // were turned down.
    lists_["entries"].push_back(json{{"capture", id}, {"fields", body}});
    // A capture may be seeded with its own verdict; without one it is accepted with no issues. The
    // value is copied because the erase below destroys the item it comes from. Captures with a
    // verdict other than "entered" stay listed and can be submitted again.
    json verdict = item->value("verdict", json{{"status", "entered"}, {"issues", json::array()}});
    if (verdict.value("status", "") == "entered") {
      list.erase(std::remove_if(list.begin(), list.end(), [&](const json& c) { return c.value("id", "") == id; }),
                 list.end());
    }
    return json_reply(200, verdict);
  }
  if (what == "journal" && r.method == "GET" && seg.size() == 3 && id == "points") {
    std::int64_t after = 0;
    if (r.query.rfind("after=", 0) == 0) after = std::strtoll(r.query.c_str() + 6, nullptr, 10);
    // Sorts a copy, so the stored points keep the order in which they arrived.
    json points = lists_["points"];
    std::sort(points.begin(), points.end(),
              [](const json& a, const json& b) { return a.value("seq", std::int64_t{0}) < b.value("seq", std::int64_t{0}); });
    // The cursor counts the points already given, in sequence order.
    const std::int64_t page_size = lists_.value("page_size", 100);
    const auto total = static_cast<std::int64_t>(points.size());
    // With 250 points and a page size of 100, after=200 gives the last 50 and a null next, while
    // after=0 gives 100 and next 100. Negative cursors start at 0, and one past the end gives an
    // empty page.
    const std::int64_t from = std::clamp<std::int64_t>(after, 0, total);
    const std::int64_t to = std::min(total, from + page_size);
    json page = json::array();
    for (std::int64_t i = from; i < to; ++i) page.push_back(points[static_cast<std::size_t>(i)]);
    json next = to < total ? json(to) : json();
    return json_reply(200, json{{"points", page}, {"next", next}});
  }
  return error(404, "not_found");
}

// Needs no bearer token. It takes no lock itself, because the members it calls each lock lock_;
// holding it here would deadlock. A path, method or body type that fits no branch ends in the 404.
FakeRelay::Reply FakeRelay::control(const Request& r) {
  auto ok = [](const json& body) { return Reply{200, {{"Content-Type", "application/json"}}, body.dump()}; };
  const json body = r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  if (r.path == "/_fake/state" && r.method == "GET") return ok(state());
  if (r.path == "/_fake/state" && r.method == "POST" && body.is_object()) {
    seed(body);
    return ok(state());
  }
  if (r.path == "/_fake/reset" && r.method == "POST") {
    reset();
    return ok(json::object());
  }
  if (r.path == "/_fake/switch" && r.method == "POST" && body.is_object()) {
    add_switch(switch_from_json(body));
    return ok(json::object());
  }
  if (r.path == "/_fake/switch" && r.method == "DELETE") {
    clear_switches();
    return ok(json::object());
  }
  if (r.path == "/_fake/held" && r.method == "GET") return ok(json{{"held", held()}});
  if (r.path == "/_fake/held" && r.method == "DELETE") {
    release_held();
    return ok(json::object());
  }
  if (r.path == "/_fake/pairing-limit" && r.method == "POST" && body.is_number_integer()) {
    set_pairing_limit(body.get<int>());
    return ok(json::object());
  }
  if (r.path.rfind("/_fake/photo/", 0) == 0 && r.method == "POST") {
    auto type = r.headers.find("content-type");
    // 13 is the length of "/_fake/photo/", so the rest of the path is the capture id. The body is
    // stored as raw bytes and later served with the same content type.
    set_photo(r.path.substr(13), type == r.headers.end() ? "" : type->second, r.body);
    return ok(json::object());
  }
  if (r.path == "/_fake/requests" && r.method == "GET") {
    json out = json::array();
    for (const Request& q : requests()) {
      json headers = json::object();
      for (const auto& [k, v] : q.headers) headers[k] = v;
      // A body that parses is shown as JSON so tests can compare fields; anything else, including
      // an empty body, is shown as a plain string.
      out.push_back(json{{"method", q.method}, {"path", q.path}, {"query", q.query}, {"headers", headers},
                         {"body", json::parse(q.body, nullptr, false).is_discarded() ? json(q.body)
                                                                                      : json::parse(q.body)}});
    }
    return ok(out);
  }
  if (r.path == "/_fake/requests" && r.method == "DELETE") {
    clear_requests();
    return ok(json::object());
  }
  return Reply{404, {{"Content-Type", "application/json"}}, R"({"error":"not_found"})"};
}

}  // namespace fake_relay
