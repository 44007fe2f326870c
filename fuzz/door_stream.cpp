// The door's own framing over whole byte streams, as one connection of the
// door takes them: the input is a peer's stream of bytes (several requests,
// pipelined), fed to the door's connection in one piece and cut into sends
// in ways drawn from the input, while its answers are taken a little or a
// lot at a time. Whatever the cuts, the requests let through and the bytes
// answered must be the same; the answers are well-formed responses, one
// per request and at most one refusal last; the output stop, the turn's
// bound and the clocks hold.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/http/connection.hpp"

namespace {

using shell::Connection;
using Clock = Connection::Clock;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kOrigin = "http://127.0.0.1:8080";

// A file as large as the output stop, so that it holds.
const std::string& file() {
  static const std::string bytes(300 * 1024, 'f');
  return bytes;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Draws the cuts and the takes from the input itself.
struct Draw {
  std::uint64_t state;
  std::size_t next(std::size_t below) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return below == 0 ? 0 : static_cast<std::size_t>((z ^ (z >> 31)) % below);
  }
};

struct Run {
  std::vector<std::string> requests;  // each as method, target, version, headers and body
  std::vector<bool> heads;            // which of them were HEAD
  std::string answered;               // every byte the connection gave out, in order
  bool closed = false;                // by a refusal, or once answered, by its Connection: close
  bool ended_by_clock = false;
};

std::string describe(const shell::Request& r) {
  std::string out = r.method + ' ' + r.target + ' ' + r.version + '\n';
  for (const auto& [k, v] : r.headers) out += k + ':' + v + '\n';
  return out + '\n' + r.body;
}

// `cut`: 0 the whole stream at once, 1 a byte at a time, else drawn sizes.
// `clock`: whether time moves (by drawn steps), so that deadlines come.
Run drive(std::string_view stream, int cut, bool clock, Draw draw, const shell::DoorLimits& limits) {
  Run run;
  auto now = Clock::time_point{} + std::chrono::hours(1);
  Connection c(limits, now);
  const shell::Gate gate{kToken, kOrigin};
  std::size_t fed = 0;
  bool command_under_way = false;
  for (int turn = 0; turn < 1'000'000; ++turn) {
    c.new_turn();
    if (clock) {
      now += std::chrono::milliseconds(draw.next(4) == 0 ? draw.next(20'000) : draw.next(50));
      if (now >= c.due()) {
        check(!c.waiting());
        run.ended_by_clock = true;
        return run;
      }
      check(c.stuck_since() == Clock::time_point::max() || c.stuck_since() <= now);
    }
    // A command is answered one turn after it was asked.
    if (command_under_way) {
      c.command_answered(now);
      std::vector<shell::Piece> body;
      body.emplace_back(std::string("{\"ok\":true,\"value\":null}"));
      c.respond(200, "OK", {{"Content-Type", "application/json"}}, std::move(body));
      command_under_way = false;
    }
    bool progress = false;
    if (c.wants_input() && fed < stream.size()) {
      std::size_t n = stream.size() - fed;
      if (cut == 1) n = 1;
      if (cut > 1) n = std::min(n, 1 + draw.next(cut == 2 ? 64 : 20'000));
      c.received(stream.substr(fed, n), now);
      fed += n;
      progress = true;
    }
    while (auto r = c.next_request(gate, now)) {
      progress = true;
      check(!run.closed);
      check(r->body.size() <= Connection::kMaxBody);
      for (const auto& [k, v] : r->headers) {
        for (const char ch : v) check(ch != '\r' && ch != '\n' && ch != '\0');
      }
      check(r->version == "HTTP/1.0" || r->headers.count("host") == 1);
      run.requests.push_back(describe(*r));
      const std::string_view path = shell::request_path(*r);
      run.heads.push_back(r->method == "HEAD");
      if (shell::is_command_path(path)) {
        check(r->method == "POST" && r->headers["x-korvane-token"] == kToken);
        c.command_started();
        command_under_way = true;
      } else if (r->method == "HEAD") {
        c.respond_to_head(200, "OK", {{"Content-Type", "text/plain"}}, file().size());
      } else {
        check(r->method == "GET" && r->body.empty());
        std::vector<shell::Piece> body;
        body.push_back(shell::Piece::kept(file()));
        c.respond(200, "OK", {{"Content-Type", "text/plain"}}, std::move(body));
      }
    }
    // The output stop: no more answers made while those made pile up.
    check(c.unsent() <= limits.unsent + file().size() + 4096);
    if (c.owes()) {
      std::string_view views[8];
      const std::size_t n = c.owed(views, 8);
      std::size_t want = draw.next(3) == 0 ? std::size_t{1} << 30 : 1 + draw.next(100'000);
      std::size_t took = 0;
      for (std::size_t i = 0; i < n && want > 0; ++i) {
        const std::size_t k = std::min(want, views[i].size());
        run.answered.append(views[i].substr(0, k));
        took += k;
        want -= k;
      }
      c.taken(took, now);
      c.system_holds(draw.next(2) == 0 ? 0 : draw.next(took + 1), now);
      progress = progress || took > 0;
    }
    if (c.finished()) {
      run.closed = true;
      return run;
    }
    if (!progress && !command_under_way && !c.has_held_request()) return run;
  }
  return run;
}

// The answers are whole responses, one per request let through and, when
// the connection was refused, one more, last.
void check_answers(const Run& run) {
  std::string_view rest = run.answered;
  std::size_t answers = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n\r\n");
    check(end != std::string_view::npos);
    const std::string_view head = rest.substr(0, end);
    check(head.substr(0, 9) == "HTTP/1.1 ");
    const std::size_t at = head.find("\r\nContent-Length: ");
    check(at != std::string_view::npos);
    const std::size_t length = std::strtoull(std::string(head.substr(at + 18, 20)).c_str(), nullptr, 10);
    const bool refusal = head.substr(9, 3) != "200";
    const bool head_only = !refusal && answers < run.heads.size() && run.heads[answers];
    const std::size_t body = head_only ? 0 : length;
    check(rest.size() >= end + 4 + body);
    rest.remove_prefix(end + 4 + body);
    if (refusal) {
      check(rest.empty() && answers == run.requests.size());
      check(head.find("Connection: close") != std::string_view::npos);
      return;
    }
    ++answers;
  }
  check(answers == run.requests.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  std::uint64_t seed = 1469598103934665603ull;
  for (const unsigned char ch : stream) seed = (seed ^ ch) * 1099511628211ull;

  // Small bounds, so that short inputs reach them.
  shell::DoorLimits limits;
  limits.head_bytes = 16 + seed % 256;
  limits.requests_per_turn = 1 + seed % 5;

  const Run whole = drive(stream, 0, false, Draw{seed}, limits);
  check_answers(whole);
  // The same requests and the same answers however the stream was cut and
  // its answers taken: a head's limit, a length or a refusal never depends
  // on where a read ended.
  const int cuts[] = {1, 2, 3};
  for (const int cut : cuts) {
    if (cut == 1 && stream.size() > 4096) continue;
    const Run other = drive(stream, cut, false, Draw{seed + static_cast<std::uint64_t>(cut)}, limits);
    check(other.requests == whole.requests);
    check(other.answered == whole.answered);
    check(other.closed == whole.closed);
  }
  // With time going by, whatever ends it: what was answered is a whole
  // prefix of the same answers.
  const Run timed = drive(stream, 3, true, Draw{seed ^ 0x5555}, limits);
  check(timed.requests.size() <= whole.requests.size());
  check(std::equal(timed.requests.begin(), timed.requests.end(), whole.requests.begin()));
  check(whole.answered.compare(0, timed.answered.size(), timed.answered) == 0);
  return 0;
}
