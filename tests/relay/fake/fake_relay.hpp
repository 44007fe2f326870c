#pragma once
// A stand-in for the cloud relay, for tests only: plain HTTP on 127.0.0.1,
// the REST API the hub calls under /v1/ with its bearer token, lists and
// records kept in memory, every request recorded, and switches that make
// chosen replies slow, failing, redirecting or oversized. C++ tests use the
// class in-process; other tests run the `fake-relay` program and steer it
// through its /_fake/ control paths (see README.md beside this file).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_relay {

struct Request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", may be empty
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Changes the replies to requests whose path starts with `match` (all /v1/
// requests when empty), for `times` requests (-1: until cleared). The first
// matching switch wins; a delay is served before whatever else it says.
struct Switch {
  std::string match{};
  std::string method{};           // only this method when set
  int times = -1;
  int delay_ms = 0;               // slow
  int status = 0;                 // failing: this status with `body` and `headers`
  std::string body{};
  std::map<std::string, std::string> headers{};
  bool drop = false;              // no reply at all: the connection is closed
  std::string redirect{};         // 307 to this address ("/..." is on this relay)
  std::uint64_t oversize = 0;     // 200 with a gzip body that inflates to this many bytes
  bool cut = false;               // a Content-Length longer than the body sent
  bool hold = false;              // held, the connection open, until release_held(); then as above
};
Switch switch_from_json(const nlohmann::json& spec);

class FakeRelay {
 public:
  explicit FakeRelay(std::string token = "test-device-token");
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port) and serves on threads of
  // its own; the port, or 0 when it cannot listen.
  std::uint16_t start(std::uint16_t port = 0);
  void stop();
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string address() const;
  const std::string& token() const { return token_; }

  // The lists the relay holds: phones, accountants, retailers, orders,
  // collections, captures, points (objects as the API answers them), and
  // inbox, stock, dashboard (what the hub pushed). seed() replaces the
  // lists it names and leaves the others.
  void seed(const nlohmann::json& lists);
  nlohmann::json state() const;
  void reset();
  // The photo of a capture, served as it is.
  void set_photo(const std::string& capture_id, std::string content_type, std::string bytes);
  // Open pairing codes allowed before 429 (default 5).
  void set_pairing_limit(int limit);

  void add_switch(Switch s);
  void clear_switches();

  // Requests held by a `hold` switch whose client is still connected.
  int held() const;
  // Waits until at least `count` requests are held at once; false when that
  // did not happen within `limit`.
  bool wait_held(int count, std::chrono::milliseconds limit) const;
  // Lets every held request, and every later one, go on to its reply.
  void release_held();

  // Every request received under /v1/, oldest first.
  std::vector<Request> requests() const;
  void clear_requests();

 private:
  struct Reply {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
    bool drop = false;
    bool cut = false;
  };
  void accept_loop();
  void serve(int fd);
  Reply route(const Request& r, int fd);
  bool hold_until_released(int fd);
  Reply api(const Request& r);
  Reply control(const Request& r);
  std::optional<Switch> take_switch(const Request& r);
  bool sleep_for(int ms);

  std::string token_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex threads_lock_;
  std::vector<std::thread> threads_;

  mutable std::mutex lock_;  // everything below
  std::condition_variable stop_wait_;
  mutable std::condition_variable held_changed_;
  int held_ = 0;
  std::uint64_t releases_ = 0;  // release_held() calls so far; after the first, nothing is held
  nlohmann::json lists_;
  std::map<std::string, std::pair<std::string, std::string>> photos_;
  std::vector<Switch> switches_;
  std::vector<Request> requests_;
  int pairing_limit_ = 5;
  int open_codes_ = 0;
  int next_code_ = 1;
};

}  // namespace fake_relay
