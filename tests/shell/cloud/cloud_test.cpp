// korvane-serve's cloud calls seen from outside: many calls against a relay
// that keeps them waiting, many oversized replies at once, and the program
// closing while the worker is inside a TLS exchange with the relay.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <condition_variable>

#include <gtest/gtest.h>

#include "tests/relay/fake/fake_relay.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// What the program is told of its relay requests' deadline: the one place
// that names how.
std::string relay_deadline(std::chrono::milliseconds deadline) {
  return "KORVANE_RELAY_DEADLINE_MS=" + std::to_string(deadline.count());
}

// korvane-serve on a fresh data folder pointed at a relay, an owner signed in.
class CloudProgram : public ::testing::Test {
 protected:
  // By default the relay's deadline is an hour: the relay is local, and a
  // large reply outlasting the real deadline would only say the machine is
  // loaded.
  void launch(const std::string& cloud_url, const std::string& token, std::vector<std::string> extra_env = {},
              std::chrono::milliseconds deadline = std::chrono::hours(1)) {
    write_hub_config(tmp_.path / "share", cloud_url, token);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (tmp_.path / "share").string(),
                                    "HOME=" + (tmp_.path / "home").string(), relay_deadline(deadline)};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    serve_.emplace(env);
    ASSERT_NE(serve_->address().find("http://127.0.0.1:"), std::string::npos);
    const json owner = call(*serve_, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
    ASSERT_TRUE(ok(owner)) << owner.dump();
  }

  TempDir tmp_;
  std::optional<Serve> serve_;
};

// Forty calls against a relay that keeps every one of them waiting: all
// forty reach the relay and wait there together, another cloud call and a
// local command answer meanwhile, and each call answers once the relay does.
TEST_F(CloudProgram, CallsToASlowRelayAllWaitTogether) {
  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  relay.seed({{"orders", json::array()}});
  fake_relay::Switch hold;
  hold.match = "/v1/orders";
  hold.hold = true;
  relay.add_switch(hold);
  launch(relay.address(), relay.token());

  constexpr int kCalls = 40;
  std::vector<int> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(*serve_, "hub_orders"));
  const bool all_waiting = relay.wait_held(kCalls, kPatience);
  EXPECT_TRUE(all_waiting) << "held at once: " << relay.held();

  const json phones = call(*serve_, "hub_phones");
  EXPECT_TRUE(ok(phones)) << phones.dump();
  const json catalogue = call(*serve_, "hub_catalogue");
  EXPECT_TRUE(ok(catalogue)) << catalogue.dump();
  if (all_waiting) {
    EXPECT_EQ(relay.held(), kCalls) << "a held call gave up";
  }

  relay.release_held();
  int answered = 0;
  for (const json& orders : finish_calls(calls)) {
    EXPECT_TRUE(ok(orders) && orders["value"] == json::array()) << orders.dump();
    answered += orders.is_object() ? 1 : 0;
  }
  EXPECT_EQ(answered, kCalls);
}

// 600 hub_phones at once against a relay that holds every one of them: the
// door takes them all and the relay is asked for all 600 at once (a pool
// of fewer threads than calls, 512 say, could never have them all waiting
// together), a local command answers while they wait, and once the relay
// lets them go each is answered with what it said, none closed unanswered.
// How soon is bench/cloud_calls_bench's (BM_BurstThenQuiet).
TEST_F(CloudProgram, SixHundredCallsAtOnceAllReachTheRelayAndAreAnswered) {
  // This process holds each call's connection to the door, and the relay's end of
  // each request the program makes for it.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  const json phone = {{"id", "01890a5d-ac96-774b-bcce-b302099a8057"}, {"name", nullptr}, {"revoked", false}};
  relay.seed({{"phones", json::array({phone})}});
  fake_relay::Switch hold;
  hold.match = "/v1/phones";
  hold.hold = true;
  relay.add_switch(hold);
  launch(relay.address(), relay.token());

  constexpr int kCalls = 600;
  std::vector<int> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(*serve_, "hub_phones"));
  EXPECT_TRUE(relay.wait_held(kCalls, kPatience)) << "held at once: " << relay.held();
  const json session = call(*serve_, "hub_session");
  EXPECT_TRUE(ok(session)) << "a local command while they wait: " << session.dump();

  relay.release_held();
  json listed = phone;
  listed["role"] = "staff";
  int unanswered = 0;
  for (const json& answer : finish_calls(calls)) {
    unanswered += answer.is_null() ? 1 : 0;
    if (!answer.is_null()) {
      EXPECT_EQ(answer, (json{{"ok", true}, {"value", json::array({listed})}}));
    }
  }
  EXPECT_EQ(unanswered, 0) << "calls closed unanswered";
}

// The peak resident memory of a process, in bytes.
std::size_t peak_rss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Sixteen list replies that each inflate past the 32 MiB a list may hold,
// all at once: each is refused as usual, and the bodies held together stay
// within the shared budget (96 MiB) rather than sixteen caps (512 MiB).
TEST_F(CloudProgram, ManyOversizedRepliesAtOnceStayWithinTheBudget) {
  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  fake_relay::Switch huge;
  huge.match = "/v1/orders";
  huge.oversize = 48u << 20;
  relay.add_switch(huge);
  // A sanitized program would count freed buffers kept in quarantine.
  launch(relay.address(), relay.token(), {"ASAN_OPTIONS=quarantine_size_mb=8"});

  const std::size_t before = peak_rss(serve_->pid());
  constexpr int kCalls = 16;
  std::vector<int> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(*serve_, "hub_orders"));
  for (int fd : calls) {
    const json orders = finish_call(fd, kPatience);
    EXPECT_EQ(orders, (json{{"ok", false}, {"error", "cloud"}}));
  }
  const std::size_t grown = peak_rss(serve_->pid()) - before;
  EXPECT_LT(grown, std::size_t{240} << 20) << "peak grew by " << (grown >> 20) << " MiB";
}

// A relay over TLS on 127.0.0.1 with a certificate of its own, made by the
// openssl command, which the program trusts through KORVANE_RELAY_CA_FILE.
// Each connection is taken to `stage` and then kept waiting until the test
// ends; seen() counts the connections that got there.
class TlsRelay {
 public:
  enum class Stage { handshake, request };

  TlsRelay(const fs::path& folder, Stage stage) : stage_(stage) {
    cert_ = folder / "relay.crt";
    const fs::path key = folder / "relay.key";
    const std::string made = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                             " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                             key.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) return;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx_, cert_.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~TlsRelay() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : threads_) t.join();
    if (listener_ >= 0) ::close(listener_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }

  std::string address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const fs::path& certificate() const { return cert_; }
  bool ready() const { return port_ != 0; }

  // Waits until a connection has reached the stage; false when none did in `limit`.
  bool wait_seen(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> held(lock_);
    return seen_cv_.wait_for(held, limit, [this] { return seen_ > 0; });
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* ssl = nullptr;
    if (stage_ == Stage::request) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      std::string got;
      char buf[4096];
      if (SSL_accept(ssl) == 1) {
        while (got.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
      }
      if (got.find("\r\n\r\n") == std::string::npos) {
        SSL_free(ssl);
        ::close(fd);
        return;
      }
    }
    {
      std::lock_guard<std::mutex> held(lock_);
      ++seen_;
    }
    seen_cv_.notify_all();
    // No reply: the client is left inside its TLS exchange.
    while (!stopping_) {
      pollfd p{fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
    }
    if (ssl != nullptr) SSL_free(ssl);
    ::close(fd);
  }

  Stage stage_;
  fs::path cert_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> threads_;  // the acceptor's alone until the end
  std::mutex lock_;
  std::condition_variable seen_cv_;
  int seen_ = 0;
};

// SIGTERM while the worker's first push waits on the relay, inside the TLS
// handshake or after its request: the program ends by itself, with 0, every
// time (it once exited under a worker still inside OpenSSL).
TEST(CloudExit, SigtermDuringATlsPushEndsCleanly) {
  struct Case {
    const char* name;
    TlsRelay::Stage stage;
  };
  const Case cases[] = {{"in the handshake", TlsRelay::Stage::handshake},
                        {"after the request", TlsRelay::Stage::request}};
  constexpr int kRounds = 10;
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      TempDir tmp;
      TlsRelay relay(tmp.path, c.stage);
      ASSERT_TRUE(relay.ready());
      write_hub_config(tmp.path / "share", relay.address(), "test-device-token");
      Serve serve({"XDG_DATA_HOME=" + (tmp.path / "share").string(), "HOME=" + (tmp.path / "home").string(),
                   "KORVANE_RELAY_CA_FILE=" + relay.certificate().string()});
      ASSERT_NE(serve.address().find("http://127.0.0.1:"), std::string::npos);
      ASSERT_TRUE(relay.wait_seen(kPatience)) << "the worker never reached the relay";
      ::kill(serve.pid(), SIGTERM);
      EXPECT_EQ(serve.wait_exit(kPatience), 0);
    }
  }
}

}  // namespace
}  // namespace korvane_test
