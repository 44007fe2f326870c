// The update check of a build given a release address and key, against a
// local release host: the newer build signed for this platform is
// installed; an unsigned one, one signed by another key, an older build or
// another file the key signed offered as the new one, and a manifest over
// plain http from another machine are not, and the built-in key is refused
// before any request.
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
  // `host` a loopback address: 127.0.0.2 stands for another machine.
  explicit ReleaseHost(std::map<std::string, std::string> files, std::string host = "127.0.0.1")
      : files_(std::move(files)), host_(std::move(host)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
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
  std::string url(const std::string& path) const { return "http://" + host_ + ":" + std::to_string(port_) + path; }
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
  std::string host_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(ReleaseUpdate, ABuildWithAValidKeyInstallsOnlyTheNewerBuildSignedForThisPlatform) {
  const Signer signer;
  const std::string here(platform_key());
  const std::string program = elf_program("new program", kThisMachine);
  const std::string key = b64(signer.public_key_file());
  const std::string running(shell::kVersion);
  struct Row {
    const char* what;
    std::string key;        // the build's key; empty: the built-in one
    std::string package;    // what the release host serves as the package
    std::string signature;  // the manifest's, base64 of the signature file
    std::string manifest_host = "127.0.0.1";
    std::string program_after = "old program";
    std::string line;       // the log line's text after its time
    std::size_t requests = 2;
  };
  const Row rows[] = {
      {"signed for this platform", key, program, b64(signer.sign(program, "ED", release_comment("0.9.0", here))),
       "127.0.0.1", program, "update: 0.9.0 installing"},
      {"unsigned", key, program, "", "127.0.0.1", "old program",
       "update check: signature: not a minisign signature file"},
      {"signed by another key", key, program, b64(Signer().sign(program, "ED", release_comment("0.9.0", here))),
       "127.0.0.1", "old program", "update check: signature: does not match the file"},
      {"an older build offered as 0.9.0", key, program, b64(signer.sign(program, "ED", release_comment("0.1.0", here))),
       "127.0.0.1", "old program",
       "update check: package: signed as version 0.1.0, not newer than the running " + running},
      {"another platform's file offered as the package", key, "MZ windows setup",
       b64(signer.sign("MZ windows setup", "ED",
                       "file:korvane-0.9.0-windows-x86_64-setup.exe platform:windows-x86_64 version:0.9.0")),
       "127.0.0.1", "old program", "update check: package: signed for windows-x86_64, not " + here},
      {"signed release notes offered as the package", key, "Korvane 0.9.0\n",
       b64(signer.sign("Korvane 0.9.0\n", "ED", release_comment("0.9.0", here))), "127.0.0.1", "old program",
       "update check: package: not an executable for " + here},
      {"a manifest over plain http from another machine", key, program,
       b64(signer.sign(program, "ED", release_comment("0.9.0", here))), "127.0.0.2", "old program",
       "update check: manifest: the address must be https, or http to this machine", 0},
      {"the built-in key", "", program, b64(signer.sign(program, "ED", release_comment("0.9.0", here))),
       "127.0.0.1", "old program", "update check: public key: ", 0},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    const fs::path exe = tmp.path / "korvane";
    std::ofstream(exe, std::ios::binary) << "old program";
    ::chmod(exe.c_str(), 0755);
    const std::string manifest_at = "/latest.json";
    ReleaseHost release(std::map<std::string, std::string>{{"/korvane-0.9.0", row.package}});
    const std::string manifest = R"({"version":"0.9.0","notes":"","platforms":{")" + here + R"(":{"url":")" +
                                 release.url("/korvane-0.9.0") + R"(","signature":")" + row.signature + R"("}}})";
    ReleaseHost manifests(std::map<std::string, std::string>{{manifest_at, manifest}}, row.manifest_host);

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
