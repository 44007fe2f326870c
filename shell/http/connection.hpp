#pragma once
// One peer of the door as HTTP/1.1 sees it: the bytes it sent and not yet
// served, the answers it is owed, and its clocks. It frames the requests,
// refuses on the head what must be refused, and keeps the door's bounds;
// it knows no socket, file or command: the door reads and writes for it and
// serves the requests it lets through.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/http/request.hpp"

namespace shell {

// How much one door holds open at once, and for how long.
// A connection that has shown the token (a command's head that passed the
// gate) keeps its place until its own clocks end it. One that has not is
// tokenless: those hold at most `tokenless` places between them, whatever
// they have sent, and are the first to go. Beyond their share a newcomer is
// judged by what it has shown against them: the one that has shown the
// least gives way (nothing: a silent one; then one that has had its share,
// owed answers for `claim` in one go or sent more than `claim_bytes` in it,
// however it takes them; then answers not taken for `stuck`; then an
// unfinished head; oldest first), the newcomer itself when nobody has shown
// less. A silent newcomer puts out only a peer silent for `grace` or more; a
// silent one of the same turn or of less than `grace` goes only to a
// newcomer that has sent something, after those that have had their share.
// A newcomer is taken once its first bytes come or once it has been silent
// for `grace`: until then the system holds it back, so one that sends late
// is never judged silent before its time.
// One that comes silent when no place is free waits in the hall, holding
// no place, while the descriptors allow it (the oldest there goes when it
// is full), and is judged once it sends. Only when every place is held by
// connections that cannot go do newcomers wait in the system's queue.
struct DoorLimits {
  std::size_t connections = 1024;                    // as many as the cloud calls' threads, each waiting at once
  std::chrono::milliseconds idle{30'000};            // a connection silent this long is closed
  std::chrono::milliseconds accept_pause{250};       // after the system refuses a new descriptor
  std::chrono::milliseconds head{10'000};            // a head not whole this long after its first byte: closed
  std::size_t head_bytes = 64 * 1024;                // a head's most, its blank line included: 431 beyond
  std::size_t unsent = 256 * 1024;                   // bytes of answers not yet taken above which no more is read
  std::chrono::milliseconds answer{10'000};          // answers owed this long, beyond what the rate allows: closed
  std::size_t taken_per_second = 32 * 1024;          // the least rate at which a peer takes what it is owed
  std::chrono::milliseconds stuck{1'000};            // answers untaken this long: the connection may give way
  std::chrono::milliseconds claim{4'000};            // answers owed this long in one go: it has had its share
  std::size_t claim_bytes = 0;                       // or this many sent in one go (0: as many as the page's files)
  std::chrono::seconds grace{1};                     // a newcomer silent this long is taken as silent (0: at once)
  std::size_t requests_per_turn = 8;                 // requests of one connection served in one turn of the loop
  std::size_t tokenless = 256;                       // of `connections`, the most that have not shown the token
  std::size_t hall = 8192;                           // silent newcomers held beyond the places, a descriptor each
  std::size_t listeners = 4;                         // sockets listening on the door's port, each a queue held back
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A piece of output: bytes of its own, or a view of bytes that outlive the
// connection (a file of the page), which is never copied.
class Piece {
 public:
  explicit Piece(std::string own) : own_(std::move(own)) {}
  static Piece kept(std::string_view bytes) {
    Piece p{std::string()};
    p.kept_ = bytes;
    p.is_kept_ = true;
    return p;
  }
  std::string_view bytes() const { return is_kept_ ? kept_ : std::string_view(own_); }
  std::size_t size() const { return bytes().size(); }

 private:
  friend class Connection;
  std::string own_;
  std::string_view kept_;
  bool is_kept_ = false;
};

// What is checked on a head before any of its body is read.
struct Gate {
  std::string_view token;   // the launch's; commands must carry it in X-Korvane-Token
  std::string_view origin;  // the door's own, "http://127.0.0.1:<port>"; a command's Origin, when sent, must be it
};

// The head of a response for a body of `length` bytes.
std::string response_head(int status, std::string_view reason, const Headers& headers, std::size_t length,
                          bool keep_alive);

// True for a path the commands are called on ("/ipc/<name>").
bool is_command_path(std::string_view path);
// The command a command path calls, still percent-encoded.
std::string_view command_name(std::string_view path);
// The request's path: its target without query or fragment.
std::string_view request_path(const Request& r);

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxBody = 64 * 1024 * 1024;  // a catalogue import travels as text

  // `limits` must outlive the connection; `now` is when it was taken.
  Connection(const DoorLimits& limits, Clock::time_point now);

  // --- Input.
  // Whether the door should read for it: not while a command is under way,
  // the connection is closing, its answers pile up untaken, or requests it
  // sent wait for the next turn.
  bool wants_input() const;
  // Bytes read from the peer.
  void received(std::string_view bytes, Clock::time_point now);
  // Starts a turn of the door's loop: the turn's count of requests is reset.
  void new_turn();
  // The next request to serve, when the input holds a whole one that may be
  // served now; none while a command is under way, answers pile up, or the
  // turn has served its share of this connection's requests. A framing
  // fault or a refusal is answered here, on the head alone, and the
  // connection then closes: nothing after it is read as a request.
  std::optional<Request> next_request(const Gate& gate, Clock::time_point now);
  // A whole request is held back for the next turn; nothing is read until
  // it is served.
  bool has_held_request() const { return held_; }
  // A command's head with the launch's token has passed the gate: the peer
  // holds the token, and its place is never taken by a newcomer.
  bool proven() const { return proven_; }

  // --- Answers, in the order of the requests.
  void respond(int status, std::string_view reason, const Headers& headers, std::vector<Piece> body);
  // A response to HEAD: the head alone, for a body of `length` bytes.
  void respond_to_head(int status, std::string_view reason, const Headers& headers, std::size_t length);
  // The request just taken is a command: nothing more is served until it
  // is answered: command_answered, then its respond.
  void command_started() { waiting_ = true; }
  void command_answered(Clock::time_point now);
  bool waiting() const { return waiting_; }
  // The command under way will never be answered (the door is stopping):
  // the peer is told its answer is lost, a 503 "offline", and the
  // connection closes.
  void answer_lost(Clock::time_point now);

  // --- Output.
  bool owes() const { return !out_.empty(); }
  std::size_t unsent() const { return queued_ - sent_; }
  // Views of what is owed, from the first byte not yet taken, at most
  // `max` of them; their count.
  std::size_t owed(std::string_view* views, std::size_t max) const;
  // The system took `n` bytes of what is owed, to send to the peer.
  void taken(std::size_t n, Clock::time_point now);
  // Of the bytes taken, `bytes` still wait in the system, not yet received
  // by the peer: they do not count toward its rate, and while there are
  // any the peer is still behind. Fewer than before: the peer took more.
  void system_holds(std::size_t bytes, Clock::time_point now);
  // Answers made that the peer has not all received, as far as it was told.
  bool behind() const { return behind_; }
  // Closing, and everything owed has been taken.
  bool finished() const { return closing_ && out_.empty(); }

  // --- Clocks.
  // When it is to be closed: silent for `idle`, a head unfinished for
  // `head`, or answers taken slower than the least rate beyond `answer`
  // (by what the system was last said to hold: the door asks again before
  // it closes). Never while a command is under way.
  Clock::time_point due() const;
  // Since when it has been stuck: silent, its head unfinished, or its
  // answers not taken further; never (the end of time) while a command is
  // under way or a request has arrived whole or is arriving.
  Clock::time_point stuck_since() const;
  // What it has shown of itself, least first: the order in which
  // connections without the token give way to newcomers. Answers still
  // being taken, by what the system was last said to hold, are not
  // `untaken` until none has been for `stuck`; answers owed in one go for
  // `claim`, or more than `claim_bytes` of them, are `spent` however they
  // are taken.
  enum class Shown { nothing, spent, untaken, head, request };
  Shown shown(Clock::time_point now) const;
  // When shown() may next say less than `request` of it: now or before when
  // it already does, the end of time while a command is under way or a
  // request has come whole (its answers then start the clocks).
  Clock::time_point gives_way_at() const;
  // Since when its answers have been owed in one go, for `spent` ones.
  Clock::time_point owed_since() const { return owed_since_; }
  // Silent since its last request was answered and received, or since it
  // was taken: nothing in, nothing owed, nothing on its way to the peer as
  // far as the system last said, no command under way.
  bool idle() const { return in_.empty() && out_.empty() && !waiting_ && !behind_; }

 private:
  void queue(Piece piece);
  void refuse(int status, std::string_view reason, std::string_view text);
  struct Refusal {
    int status;
    std::string_view reason, text;
  };
  // The refusal of a whole head, decided before any of its body is read;
  // none when it may go on.
  static std::optional<Refusal> refusal(Request& r, std::size_t length, const Gate& gate);
  // Where the input's first head ends (after its blank line), or npos.
  std::size_t head_end();

  const DoorLimits& limits_;
  std::string in_;
  std::size_t scanned_ = 0;  // bytes of in_ known to hold no head end
  // What is owed, in order. A command's answer is a piece of its own, a
  // file's body a view of the file, each sent from where it lies.
  std::deque<Piece> out_;
  std::size_t sent_ = 0;     // bytes at the front of out_.front() already taken
  std::size_t queued_ = 0;   // bytes of all of out_, those taken included
  bool waiting_ = false;     // a command is being answered
  bool keep_alive_ = true;
  bool closing_ = false;     // close once out_ is taken; nothing more is read
  bool held_ = false;        // a whole request waits for the next turn, as the last next_request found
  bool proven_ = false;      // it has shown the token
  std::size_t served_ = 0;   // requests served in this turn
  Clock::time_point last_{};        // last byte in or out, or the last answer made
  Clock::time_point head_since_{};  // an unfinished head was first seen; zero: none
  // The rate clock: from when answers began to be owed until the peer has
  // received all of them, unsent here or held by the system.
  bool behind_ = false;
  Clock::time_point owed_since_{};
  std::size_t delivered_at_owed_ = 0;  // delivered() when the clock started
  std::size_t written_at_owed_ = 0;    // written_ when the clock started
  std::size_t written_ = 0;           // bytes the system took, ever
  std::size_t system_holds_ = 0;      // of those, not yet received by the peer, when last told
  // Bytes the peer has received, as far as the system last said.
  std::size_t delivered() const { return written_ - std::min(system_holds_, written_); }
  Clock::time_point last_taken_{};  // the system or the peer last took bytes, or answers began to be owed
};

}  // namespace shell
