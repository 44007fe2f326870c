// The relay's replies that are read beyond their records: the inbox push's
// reply as the sync round classifies it, and the photo reply's type check.
// The input is a status (two bytes), a header value up to the first line
// feed (the push's Retry-After, the photo's Content-Type), then the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "relay/captures.hpp"
#include "relay/cloud_client.hpp"
#include "relay/push.hpp"

namespace relay {

// The harness never goes on the network.
std::unique_ptr<Transport> make_curl_transport() { return nullptr; }

}  // namespace relay

namespace {

// Answers every request with the one reply it was given.
class OneReply final : public relay::Transport {
 public:
  explicit OneReply(relay::HttpReply reply) : reply_(std::move(reply)) {}
  relay::TransportResult send(const relay::HttpRequest&) override { return reply_; }

 private:
  relay::HttpReply reply_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t eol = rest.find('\n');
  const std::string_view header = rest.substr(0, eol);
  const std::string_view body = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);

  (void)relay::classify_reply(status, body, header);
  (void)relay::classify_reply(status, body, std::nullopt);
  for (const char* name : {"Retry-After", "Content-Type"}) {
    relay::HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back(name, std::string(header));
    reply.body = std::string(body);
    reply.body_complete = (data[1] & 1) == 0;
    reply.body_too_large = (data[1] & 2) != 0;
    (void)relay::read_reply(reply);
    relay::CloudClient client("https://relay.test", "token", std::make_shared<OneReply>(std::move(reply)));
    (void)client.push("sale", "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b", 1, "{}");
    (void)relay::entry_photo(client, "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b");
  }
  return 0;
}
