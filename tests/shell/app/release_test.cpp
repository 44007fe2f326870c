// The update check of a build given a release address and key, against a
// local release host: a signed release is installed, an unsigned one is not,
// and the built-in key is refused before any request.
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "shell/app/setup.hpp"
#include "tests/desktop/worker/signer.hpp"
#include "tests/shell/app/program.hpp"

namespace desktop::updater {
namespace {

using korvane_test::slurp;
using korvane_test::TempDir;
namespace fs = std::filesystem;

// Answers GET requests from a fixed table, one request per connection.
class ReleaseHost {
 public:
  explicit ReleaseHost(std::map<std::string, std::string> files) : files_(std::move(files)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ReleaseHost() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> asked;

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      const std::string path = in.substr(4, in.find(' ', 4) - 4);
      asked.push_back(path);
      auto it = files_.find(path);
      const std::string body = it == files_.end() ? "" : it->second;
      const std::string out = std::string(it == files_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body;
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::map<std::string, std::string> files_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(ReleaseUpdate, ABuildWithAValidKeyInstallsOnlyASignedRelease) {
  const Signer signer;
  const std::string package = "new program";
  struct Row {
    const char* what;
    std::string key;        // the build's key; empty: the built-in one
    std::string signature;  // the manifest's, base64 of the signature file
    std::string program_after;
    std::string line;       // the log line's text after its time
    std::size_t requests;
  };
  const Row rows[] = {
      {"signed", b64(signer.public_key_file()), b64(signer.sign(package)), package, "update: 0.9.0 installing", 2},
      {"unsigned", b64(signer.public_key_file()), "", "old program", "update check: ", 2},
      {"signed by another key", b64(signer.public_key_file()), b64(Signer().sign(package)), "old program",
       "update check: ", 2},
      {"the built-in key", "", b64(signer.sign(package)), "old program", "update check: ", 0},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    const fs::path exe = tmp.path / "korvane";
    std::ofstream(exe, std::ios::binary) << "old program";
    ::chmod(exe.c_str(), 0755);
    const std::string manifest_at = "/latest.json";
    ReleaseHost release(std::map<std::string, std::string>{{"/korvane-0.9.0", package}});
    const std::string manifest = R"({"version":"0.9.0","notes":"","platforms":{")" + std::string(platform_key()) +
                                 R"(":{"url":")" + release.url("/korvane-0.9.0") + R"(","signature":")" +
                                 row.signature + R"("}}})";
    ReleaseHost manifests(std::map<std::string, std::string>{{manifest_at, manifest}});

    auto settings = shell::release_updates(manifests.url(manifest_at), row.key, exe);
    ASSERT_TRUE(settings.has_value()) << row.what;
    StateSlot slot;
    slot.place(std::make_shared<HubState>());  // nobody logged in
    const fs::path log = tmp.path / "sync.log";
    {
      UpdateTask task;
      spawn_update_task(task, std::move(*settings), slot, log);
      EXPECT_TRUE(task.wait(korvane_test::kPatience)) << row.what;
    }
    EXPECT_EQ(slurp(exe), row.program_after) << row.what;
    const std::string logged = slurp(log);
    const auto blank = logged.find(' ');
    EXPECT_EQ(logged.substr(blank + 1, row.line.size()), row.line) << row.what << ": " << logged;
    EXPECT_EQ(manifests.asked.size() + release.asked.size(), row.requests) << row.what;
  }
}

// A build without a release address never checks.
TEST(ReleaseUpdate, NoAddressNoCheck) {
  EXPECT_FALSE(shell::release_updates("", "", fs::path("/usr/bin/korvane")).has_value());
  EXPECT_FALSE(shell::release_updates("https://releases.example/latest.json", "", std::nullopt).has_value());
}

}  // namespace
}  // namespace desktop::updater
