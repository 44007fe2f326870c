#pragma once
// The seam between the relay client and HTTP: one request out, one reply or
// one transport failure back. The libcurl implementation lives in
// curl_transport.cpp; tests hand in a fake.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace relay {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a reply body may hold when the caller does not say: a record or a list.
inline constexpr std::size_t kDefaultMaxBody = 32u << 20;

// A request's deadline when the caller does not say: 20 s, or what
// set_default_deadline_ms gave.
std::uint32_t default_deadline_ms();
// For the tests' own builds only (a test's relay on a machine so loaded that
// a large local reply could take longer): the programs never call it. Before
// the first request; 0 or more than a day keeps 20 s.
void set_default_deadline_ms(std::uint32_t ms);

struct HttpRequest {
  std::string method;               // "GET", "POST", "PUT", "DELETE"
  std::string url;                  // absolute
  Headers headers;                  // sent as given; may hold the device token: never log them
  std::optional<std::string> body;  // none: no body at all
  std::uint32_t deadline_ms = default_deadline_ms();  // whole exchange, from the start: send, reply
  std::uint32_t connect_ms = 30000;   // the connection attempt alone
  // Bytes of the decoded body kept at most; one more stops the transfer.
  std::size_t max_body = kDefaultMaxBody;
  bool keep_body = true;  // false: the body is read and dropped as it arrives
};

// The bytes that the bodies of all replies in flight may hold together, so
// that many large replies at once cannot exhaust memory: room for three
// replies at the default cap. A body that finds no room is refused as one
// past its cap.
inline constexpr std::size_t kReplyBudget = 96u << 20;

// A share of the replies' budget; given back when it ends.
class BodyLease {
 public:
  BodyLease() = default;
  ~BodyLease();
  BodyLease(BodyLease&& other) noexcept;
  BodyLease& operator=(BodyLease&& other) noexcept;
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;

  // Grows the share to `bytes` when the budget has room; never shrinks it.
  bool grow_to(std::size_t bytes);
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// The bytes of the budget held now, by every lease of the program.
std::size_t reply_budget_in_use();

struct HttpReply {
  std::uint16_t status = 0;  // the reply's; redirects are never followed
  Headers headers;           // in arrival order, names as sent
  std::string body;          // decoded (gzip); what arrived when body_complete is false
  bool body_complete = true;  // false when the body broke off (connection lost, deadline, too large)
  bool body_too_large = false;  // the decoded body went past max_body, or past the budget, and was stopped
  std::shared_ptr<const BodyLease> budget{};  // the budget the body holds while the reply lives
};

// No usable HTTP reply: no status line arrived.
struct TransportFailure {
  std::string reason;  // the HTTP library's wording; never holds headers or the token
};

using TransportResult = tl::expected<HttpReply, TransportFailure>;

// Sends one request and blocks until the reply or the failure is known. One
// thread at a time; an implementation may keep connections open between calls.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportResult send(const HttpRequest& request) = 0;
};

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// HTTP over libcurl: TLS certificates verified, no proxy, gzip decoded and
// counted after decoding, redirects never followed (a 3xx is the reply),
// connections kept for reuse by this transport's calls.
std::unique_ptr<Transport> make_curl_transport();

// Ends every request of the curl transports under way, and any started
// later, as transport failures, and joins the thread they ran on: for a
// program that is closing. Returns once nothing of libcurl runs.
void cancel_all_requests();

// The certificates the curl transports trust for TLS instead of the system's:
// the PEM file set_trust_anchors named, empty for the system's. Certificates
// are checked either way.
const std::string& extra_trust_anchors();
// For the tests' own builds only (a test's relay with a certificate of its
// own): the programs never call it, as the file would replace the system's
// authorities for every request. Before the first request.
void set_trust_anchors(std::string pem_file);

}  // namespace relay
