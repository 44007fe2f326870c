// The libcurl side of the transport seam. Every request of the program runs
// on one I/O thread over one multi handle: a caller hands its transfer over
// and waits for its end, so any number of requests wait together, share the
// connection cache, and end at once when the program closes. libcurl itself
// (with the dozen libraries it pulls in) is loaded by the first request, not
// when the program starts: most starts make no request at all.

#include <curl/curl.h>
#include <dlfcn.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/transport.hpp"

namespace relay {
namespace {

// libcurl's entry points, found once in the library loaded on first use.
struct Curl {
  CURLcode (*global_init)(long);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  const char* (*easy_strerror)(CURLcode);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The library, or nothing with `why_missing` saying why. Never unloaded: the
// I/O thread's clean-up at exit still calls into it.
struct CurlLoad {
  std::optional<Curl> curl;
  std::string why_missing;
};

template <typename F>
bool find(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

CurlLoad load_curl() {
  CurlLoad out;
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    out.why_missing = "the HTTP library could not be loaded: " + std::string(error != nullptr ? error : "libcurl.so.4");
    return out;
  }
  Curl c{};
  const bool all = find(library, "curl_global_init", c.global_init) && find(library, "curl_multi_init", c.multi_init) &&
                   find(library, "curl_multi_cleanup", c.multi_cleanup) &&
                   find(library, "curl_multi_add_handle", c.multi_add_handle) &&
                   find(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
                   find(library, "curl_multi_perform", c.multi_perform) &&
                   find(library, "curl_multi_info_read", c.multi_info_read) &&
                   find(library, "curl_multi_poll", c.multi_poll) && find(library, "curl_multi_wakeup", c.multi_wakeup) &&
                   find(library, "curl_easy_init", c.easy_init) && find(library, "curl_easy_cleanup", c.easy_cleanup) &&
                   find(library, "curl_easy_setopt", c.easy_setopt) &&
                   find(library, "curl_easy_strerror", c.easy_strerror) &&
                   find(library, "curl_share_init", c.share_init) && find(library, "curl_share_setopt", c.share_setopt) &&
                   find(library, "curl_share_cleanup", c.share_cleanup) &&
                   find(library, "curl_slist_append", c.slist_append) &&
                   find(library, "curl_slist_free_all", c.slist_free_all);
  if (!all) {
    out.why_missing = "the HTTP library could not be loaded: libcurl.so.4 lacks an entry point";
    return out;
  }
  c.global_init(CURL_GLOBAL_DEFAULT);  // before any other call, once
  out.curl = c;
  return out;
}

// Kept for the whole run, exit included: the I/O thread's clean-up may come
// after the statics made later than it are gone.
const CurlLoad& curl_load() {
  static const CurlLoad* const loaded = new CurlLoad(load_curl());
  return *loaded;
}

// Only called once curl_load() has found the library.
const Curl& curl() { return *curl_load().curl; }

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
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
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
  Engine() = default;
  // Joins the thread before OpenSSL's own clean-up at exit can run under it.
  ~Engine() {
    close();
    if (multi_ != nullptr) curl().multi_cleanup(multi_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs the transfer to its end: false when the program is closing and it
  // was never started or was cut off.
  bool run(Transfer& t) {
    std::unique_lock<std::mutex> held(lock_);
    if (closing_) return false;
    if (multi_ == nullptr) multi_ = curl().multi_init();
    if (multi_ == nullptr) return false;
    if (!io_.joinable()) io_ = std::thread([this] { loop(); });
    incoming_.push_back(&t);
    curl().multi_wakeup(multi_);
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
      if (multi_ != nullptr) curl().multi_wakeup(multi_);
    }
    if (io.joinable()) io.join();
  }

 private:
  void finish(Transfer* t, CURLcode rc) {
    curl().multi_remove_handle(multi_, t->easy);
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
            curl().easy_setopt(t->easy, CURLOPT_QUICK_EXIT, 1L);
            finish(t, CURLE_ABORTED_BY_CALLBACK);
          }
          return;
        }
        for (Transfer* t : incoming_) {
          if (curl().multi_add_handle(multi_, t->easy) == CURLM_OK) {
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
      curl().multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        std::lock_guard<std::mutex> held(lock_);
        for (auto it = active.begin(); it != active.end(); ++it) {
          if ((*it)->easy != msg->easy_handle) continue;
          finish(*it, msg->data.result);
          active.erase(it);
          break;
        }
      }
      curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  std::mutex lock_;
  CURLM* multi_ = nullptr;          // made under lock_ by the first transfer; used by the I/O thread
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
  // and no other transport's request ever rides on one of them. Made with
  // the first request, which loads the library.
  CurlTransport() : share_(nullptr, &free_share) {}

  TransportResult send(const HttpRequest& request) override {
    if (!curl_load().curl) return tl::unexpected(TransportFailure{curl_load().why_missing});
    std::call_once(share_made_, [this] { make_share(); });
    Engine& io = engine();
    std::unique_ptr<CURL, EasyFree> easy(curl().easy_init());
    CURL* c = easy.get();
    if (c == nullptr) return tl::unexpected(TransportFailure{"the HTTP library could not start"});
    if (share_ != nullptr) curl().easy_setopt(c, CURLOPT_SHARE, share_.get());

    std::unique_ptr<curl_slist, SlistFree> list;
    auto add = [&](const std::string& line) {
      curl_slist* grown = curl().slist_append(list.get(), line.c_str());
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
    curl().easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl().easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
      curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "GET") {
      curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl().easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline_ms));
    curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_ms));
    curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(c, CURLOPT_PROXY, "");  // always direct, whatever the environment says
    curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& anchors = extra_trust_anchors(); !anchors.empty()) {
      curl().easy_setopt(c, CURLOPT_CAINFO, anchors.c_str());
    }
    curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Following a redirect would send the body and the token to another origin.
    curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl().easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl().easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    if (!io.run(t)) return tl::unexpected(TransportFailure{"the program is closing"});
    const CURLcode rc = t.rc;

    // A reply counts once the status line of a final (not interim) reply has
    // arrived; a break after it only cuts the body short.
    bool have_reply = ex.status >= 200 && ex.status <= 999;
    if (!have_reply) {
      std::string reason = rc == CURLE_OK ? std::string("no reply") : std::string(curl().easy_strerror(rc));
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
  void make_share() {
    share_.reset(curl().share_init());
    if (share_ == nullptr) return;
    curl().share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &lock_share);
    curl().share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &unlock_share);
    curl().share_setopt(share_.get(), CURLSHOPT_USERDATA, &share_lock_);
    curl().share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  static void free_share(CURLSH* share) { curl().share_cleanup(share); }

  std::once_flag share_made_;
  std::unique_ptr<CURLSH, void (*)(CURLSH*)> share_;
};

}  // namespace

std::unique_ptr<Transport> make_curl_transport() { return std::make_unique<CurlTransport>(); }

void cancel_all_requests() { engine().close(); }

}  // namespace relay
