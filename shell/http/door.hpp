#pragma once
// The local HTTP door: the same pages, policy and commands as the window, for
// a browser on this machine. Listens on 127.0.0.1 only. Commands need the
// launch's token in the X-Korvane-Token header and, when the request carries
// an Origin, the door's own origin; both are checked on the request's head,
// before any of its body is read.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>

#include <tl/expected.hpp>

#include "desktop/dispatch/dispatcher.hpp"
#include "shell/assets/serve.hpp"
#include "shell/http/connection.hpp"

namespace shell {

// `limits` fitted to a process that may hold `descriptors` open: each place
// may wait on a relay request of its own, and the books, a copy on request,
// the journal check and the relay's own needs keep room beside them; the
// hall has what is left. Never raises a limit; the tokenless places stay a
// share of the others.
DoorLimits fit_to_descriptors(DoorLimits limits, std::size_t descriptors);

class Door {
 public:
  // Both must outlive the door. `token` is compared in constant time.
  // `limits` are fitted to the process's descriptor limit as it stands.
  Door(const AssetServer& assets, const desktop::Dispatcher& dispatcher, std::string token, DoorLimits limits = {});
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port chosen by the system), on the
  // limits' `listeners` sockets that share it.
  tl::expected<uint16_t, std::string> bind(uint16_t port = 0);
  // Serves on sockets already listening on one port of 127.0.0.1 instead
  // (those handed down across a restart, see handover.hpp), with more of its
  // own on that port when they let it; the door owns them from here.
  tl::expected<uint16_t, std::string> adopt(std::vector<int> listen_fds);
  // Before the program starts itself again in place, after run(): the
  // listening sockets stay open across the exec, so connections made
  // meanwhile wait for the new image; the door no longer closes them.
  // Answers their descriptors, none when none could be kept.
  std::vector<int> keep_across_exec();
  // The page's address, token in the fragment so it never reaches a log.
  std::string address() const;
  // Serves on the calling thread until stop(). Commands are dispatched on
  // this thread, one at a time; answers from other threads come back here.
  // Each turn of its loop reads, serves and writes for every connection
  // that is ready, then takes newcomers. The calls under way as it stops
  // are kept for finish(); nothing more is read or served.
  void run();
  // From any thread.
  void stop();
  // After run(), once the program has waited for the commands still under
  // way (their answers come in meanwhile): each of those calls is sent its
  // own answer, and one that has none (a restarting command's) is told its
  // answer is lost; then every connection is closed. Waits at most `most`
  // for those answers to be taken. The door's end does it with no wait.
  void finish(std::chrono::milliseconds most);

 private:
  using Clock = std::chrono::steady_clock;
  struct Answer {
    uint64_t conn;
    bool ok;
    std::string text;
    bool bytes = false;  // raw bytes, sent as they are
  };
  struct Peer {
    int fd;
    Connection conn;
  };
  // What one turn polls for.
  struct Turn {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;  // the peer of fds[i + kFirstPeer]
    int timeout_ms = -1;
    bool accepting = false;
  };
  // Listens on `fds` (one port, the first one's) from now on, with more of
  // its own up to the limits' `listeners`: the wake pipe made, the port and
  // origin read; `what` heads the error.
  tl::expected<uint16_t, std::string> listen_on(std::vector<int> fds, const char* what);
  void post(Answer a);
  void wake();

  // The steps of a turn, in order.
  void close_overdue(Clock::time_point now);
  Turn plan_turn(Clock::time_point now);
  void take_answers();
  // One peer's part of a turn, by the events `revents` the system reported
  // for it: what it sent read, what it asked served, what it is owed
  // written; closed when it is done or gone.
  void attend(std::map<uint64_t, Peer>::iterator it, short revents);
  // The peers of the hall the system reported, each leaving it once it has
  // sent something.
  void attend_hall();
  // Read and write say false when the peer is gone.
  bool read_from(Peer& p);
  void serve(uint64_t id, Peer& p);
  bool write_to(uint64_t id, Peer& p);
  void accept_newcomers();
  void close_in_hall(std::map<uint64_t, Peer>::iterator it, bool reset = false);

  void serve_file(Connection& c, const Request& r, std::string_view path);
  void start_command(uint64_t id, Connection& c, Request& r, std::string_view path);
  // The tokenless peers that may give way to newcomers, each kind oldest
  // first; `fresh_silent` are silent ones taken in this turn or silent for
  // less than the grace, which only a newcomer that has sent something may
  // replace.
  struct GivingWay {
    std::deque<uint64_t> silent, spent, fresh_silent, untaken, heads;
    bool any() const {
      return !silent.empty() || !spent.empty() || !fresh_silent.empty() || !untaken.empty() || !heads.empty();
    }
  };
  GivingWay giving_way(uint64_t first_new);
  // The one to give way to the newcomer `newcomer_id` that has shown
  // `newcomer`, if any.
  std::optional<uint64_t> next_to_go(GivingWay& way, Connection::Shown newcomer, uint64_t newcomer_id);
  // What the newcomers of one turn are judged against: the tokenless
  // places held, and those that may give way, listed once it is needed.
  struct Judging {
    uint64_t first_new = 0;  // the first peer taken in this turn
    std::size_t held = 0;
    GivingWay way;
    bool listed = false;
  };
  Judging judging();
  void list(Judging& j);
  // A peer that sent something while in the hall, judged as a newcomer
  // is, beside the others of the same batch: among the others, or turned
  // away.
  void leave_hall(Judging& j, std::map<uint64_t, Peer>::iterator it);
  // A place for the newcomer `it` of peers_, by what it has shown, someone
  // else giving way, or a bench in the hall; false when it is turned away
  // or sent to the hall, so that it is no longer among peers_.
  bool find_place(Judging& j, std::map<uint64_t, Peer>::iterator it);
  // `drop`: for a peer that is made to go, what it is owed is dropped;
  // `reset`: it is reset whatever it is owed.
  void close_peer(std::map<uint64_t, Peer>::iterator it, bool drop = false, bool reset = false);
  // Tokenless peers held now.
  std::size_t tokenless() const;
  // Tells its connection what of its answers the system still holds unsent.
  void tell_system_holds(Peer& p);

  const AssetServer& assets_;
  const desktop::Dispatcher& dispatcher_;
  std::string token_;
  DoorLimits limits_;
  std::vector<int> listen_fds_;    // on one port
  int listen_events_ = -1;         // an epoll set of the listening sockets
  std::size_t next_listener_ = 0;  // the one to take a newcomer from next
  int wake_fds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string origin_;  // "http://127.0.0.1:<port>", once bound
  std::atomic<bool> stopping_{false};
  bool serving_ = true;              // run()'s loop serves requests; false once it has stopped
  bool finished_ = false;            // finish() has closed every connection
  std::vector<uint64_t> under_way_;  // the calls under way as the loop stopped
  std::mutex answers_mutex_;
  std::vector<Answer> answers_;  // guarded by answers_mutex_
  // Only run()'s thread touches these.
  std::map<uint64_t, Peer> peers_;  // those holding a place
  // Newcomers silent since they came, waiting beyond the places: the loop
  // hears of them only through their own set of events, so that thousands
  // of them cost it nothing.
  std::map<uint64_t, Peer> hall_;
  std::deque<uint64_t> hall_order_;  // who came to the hall, oldest first (some left since)
  int hall_events_ = -1;             // an epoll set of the hall's peers
  uint64_t next_id_ = 1;
  Clock::time_point accept_paused_until_{};  // the system was out of descriptors
};

// A fresh token of 32 random bytes as 64 hex characters.
std::string new_door_token();

}  // namespace shell
