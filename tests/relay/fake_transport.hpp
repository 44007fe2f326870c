/*
 * Stands in for the network beneath a client: queued results come back in the order they were
 * added, one per send, and the requests stay readable for checks afterwards.
 */
#pragma once
// A transport that records each request and answers from a script.

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "relay/transport.hpp"

namespace relay::testing {

class FakeTransport final : public Transport {
 public:
  std::vector<HttpRequest> sent;
  std::deque<TransportResult> script;

  TransportResult send(const HttpRequest& request) override {
    sent.push_back(request);
    // The request is already recorded here, so one sent past the script's end still counts in
    // `sent` and gets a failure.
    if (script.empty()) return tl::unexpected(TransportFailure{"no scripted reply"});
    TransportResult next = std::move(script.front());
    script.pop_front();
    return next;
  }

  void reply(std::uint16_t status, std::string body = {}, Headers headers = {}, bool complete = true) {
    script.push_back(HttpReply{status, std::move(headers), std::move(body), complete});
  }
  void fail() { script.push_back(tl::unexpected(TransportFailure{"connection refused"})); }
};

inline std::shared_ptr<FakeTransport> fake() { return std::make_shared<FakeTransport>(); }

}  // namespace relay::testing
