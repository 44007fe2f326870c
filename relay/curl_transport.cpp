// The libcurl side of the transport seam. One easy handle per transport, reset
// before each request, so its connection cache carries across requests.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "relay/transport.hpp"

namespace relay {
namespace {

std::atomic<bool> g_cancelled{false};

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_cancelled ? 1 : 0; }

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
  ex->body.append(data, n);
  return n;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

class CurlTransport final : public Transport {
 public:
  CurlTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy_.reset(curl_easy_init());
  }

  TransportResult send(const HttpRequest& request) override {
    CURL* c = easy_.get();
    if (c == nullptr) return tl::unexpected(TransportFailure{"the HTTP library could not start"});
    curl_easy_reset(c);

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

    Exchange ex;
    ex.max_body = request.max_body;
    ex.keep_body = request.keep_body;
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
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Following a redirect would send the body and the token to another origin.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);

    CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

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
    return reply;
  }

 private:
  std::unique_ptr<CURL, EasyFree> easy_;
};

}  // namespace

std::unique_ptr<Transport> make_curl_transport() { return std::make_unique<CurlTransport>(); }

void cancel_all_requests() { g_cancelled = true; }

}  // namespace relay
