// The libcurl side of the transport seam. Every request of the program runs
// on one I/O thread over one multi handle: a caller hands its transfer over
// and waits for its end, so any number of requests wait together, share the
// connection cache, and end at once when the program closes.

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/transport.hpp"

namespace relay {
namespace {

std::string_view trim_http(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// What arrives while one request runs.
struct Exchange {
  Headers headers;
  std::string body;
  BodyLease lease;          // the replies' budget this body's buffer holds
  long status = 0;          // of the latest status line
  std::size_t max_body = 0;
  bool keep_body = true;
  bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new reply: an interim reply came before it.
    ex->headers.clear();
    ex->body.clear();
    std::size_t sp = line.find(' ');
    long status = 0;
    if (sp != std::string_view::npos) {
      for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < sp + 4; ++i) {
        status = status * 10 + (line[i] - '0');
      }
    }
    ex->status = status;
    return line.size();
  }
  std::string_view trimmed = trim_http(line);
  if (trimmed.empty()) return line.size();
  std::size_t colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    ex->headers.emplace_back(std::string(trim_http(trimmed.substr(0, colon))),
                             std::string(trim_http(trimmed.substr(colon + 1))));
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!ex->keep_body) return n;
  // Counted after decoding, so a small compressed reply cannot grow past it.
  if (n > ex->max_body - ex->body.size()) {
    ex->too_large = true;
    return 0;  // stops the transfer
  }
  if (n > ex->body.capacity() - ex->body.size()) {
    // The buffer grows by doubling, within the cap, and only with room in the
    // budget all replies share; a body that finds none is refused as too large.
    std::size_t want = ex->body.capacity() < 16384 ? 16384 : ex->body.capacity() * 2;
    if (want < ex->body.size() + n) want = ex->body.size() + n;
    if (want > ex->max_body) want = ex->max_body;
    if (!ex->lease.grow_to(want)) {
      ex->too_large = true;
      return 0;
    }
    ex->body.reserve(want);
    static_cast<void>(ex->lease.grow_to(ex->body.capacity()));
  }
  ex->body.append(data, n);
  return n;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// One request handed to the I/O thread; lives on the caller's stack until done.
struct Transfer {
  CURL* easy = nullptr;
  Exchange ex;
  CURLcode rc = CURLE_OK;
  bool done = false;  // under Engine::lock_
  std::condition_variable ended;
};

// The I/O thread and its multi handle, one for the program.
class Engine {
 public:
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
  }
  // Joins the thread before OpenSSL's own clean-up at exit can run under it.
  ~Engine() {
    close();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs the transfer to its end: false when the program is closing and it
  // was never started or was cut off.
  bool run(Transfer& t) {
    std::unique_lock<std::mutex> held(lock_);
    if (closing_ || multi_ == nullptr) return false;
    if (!io_.joinable()) io_ = std::thread([this] { loop(); });
    incoming_.push_back(&t);
    curl_multi_wakeup(multi_);
    t.ended.wait(held, [&t] { return t.done; });
    return t.rc != CURLE_ABORTED_BY_CALLBACK || !closing_;
  }

  // Cuts off every transfer, refuses later ones, and joins the thread.
  void close() {
    std::thread io;
    {
      std::lock_guard<std::mutex> held(lock_);
      if (closing_ && !io_.joinable()) return;
      closing_ = true;
      io.swap(io_);
      if (multi_ != nullptr) curl_multi_wakeup(multi_);
    }
    if (io.joinable()) io.join();
  }

 private:
  void finish(Transfer* t, CURLcode rc) {
    curl_multi_remove_handle(multi_, t->easy);
    t->rc = rc;
    t->done = true;
    t->ended.notify_one();
  }

  void loop() {
    std::vector<Transfer*> active;
    for (;;) {
      {
        std::lock_guard<std::mutex> held(lock_);
        if (closing_) {
          for (Transfer* t : incoming_) {
            t->rc = CURLE_ABORTED_BY_CALLBACK;
            t->done = true;
            t->ended.notify_one();
          }
          incoming_.clear();
          for (Transfer* t : active) {
            // A name still being looked up is left to its own thread rather
            // than waited for: the program is leaving.
            curl_easy_setopt(t->easy, CURLOPT_QUICK_EXIT, 1L);
            finish(t, CURLE_ABORTED_BY_CALLBACK);
          }
          return;
        }
        for (Transfer* t : incoming_) {
          if (curl_multi_add_handle(multi_, t->easy) == CURLM_OK) {
            active.push_back(t);
          } else {
            t->rc = CURLE_FAILED_INIT;
            t->done = true;
            t->ended.notify_one();
          }
        }
        incoming_.clear();
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        std::lock_guard<std::mutex> held(lock_);
        for (auto it = active.begin(); it != active.end(); ++it) {
          if ((*it)->easy != msg->easy_handle) continue;
          finish(*it, msg->data.result);
          active.erase(it);
          break;
        }
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  std::mutex lock_;
  CURLM* multi_ = nullptr;          // used by the I/O thread; woken from any thread
  std::thread io_;                  // under lock_; started with the first transfer
  std::vector<Transfer*> incoming_;  // under lock_: handed over, not yet added
  bool closing_ = false;            // under lock_
};

Engine& engine() {
  static Engine one;
  return one;
}

void lock_share(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<std::mutex*>(user)->lock(); }
void unlock_share(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

class CurlTransport final : public Transport {
 public:
  // The transport's own connection cache: its requests reuse connections,
  // and no other transport's request ever rides on one of them.
  CurlTransport() : share_(nullptr, &curl_share_cleanup) {
    static_cast<void>(engine());  // libcurl's global set-up comes first
    share_.reset(curl_share_init());
    if (share_ != nullptr) {
      curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &lock_share);
      curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &unlock_share);
      curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, &share_lock_);
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
  }

  TransportResult send(const HttpRequest& request) override {
    Engine& io = engine();
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    CURL* c = easy.get();
    if (c == nullptr) return tl::unexpected(TransportFailure{"the HTTP library could not start"});
    if (share_ != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, share_.get());

    std::unique_ptr<curl_slist, SlistFree> list;
    auto add = [&](const std::string& line) {
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (grown != nullptr) {
        static_cast<void>(list.release());
        list.reset(grown);
      }
    };
    for (const auto& [name, value] : request.headers) add(name + ": " + value);
    add("Expect:");  // no 100-continue round trip before large bodies

    Transfer t;
    t.easy = c;
    t.ex.max_body = request.max_body;
    t.ex.keep_body = request.keep_body;
    Exchange& ex = t.ex;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline_ms));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_ms));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // always direct, whatever the environment says
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& anchors = extra_trust_anchors(); !anchors.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, anchors.c_str());
    }
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Following a redirect would send the body and the token to another origin.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    if (!io.run(t)) return tl::unexpected(TransportFailure{"the program is closing"});
    const CURLcode rc = t.rc;

    // A reply counts once the status line of a final (not interim) reply has
    // arrived; a break after it only cuts the body short.
    bool have_reply = ex.status >= 200 && ex.status <= 999;
    if (!have_reply) {
      std::string reason = rc == CURLE_OK ? std::string("no reply") : std::string(curl_easy_strerror(rc));
      if (errbuf[0] != '\0') reason += std::string(": ") + errbuf;
      return tl::unexpected(TransportFailure{std::move(reason)});
    }
    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(ex.status);
    reply.headers = std::move(ex.headers);
    reply.body = std::move(ex.body);
    reply.body_complete = rc == CURLE_OK;
    reply.body_too_large = ex.too_large;
    reply.budget = std::make_shared<BodyLease>(std::move(ex.lease));
    return reply;
  }

 private:
  std::mutex share_lock_;  // libcurl's lock over the shared connection cache
  std::unique_ptr<CURLSH, CURLSHcode (*)(CURLSH*)> share_;
};

}  // namespace

std::unique_ptr<Transport> make_curl_transport() { return std::make_unique<CurlTransport>(); }

void cancel_all_requests() { engine().close(); }

}  // namespace relay
