// The second door's program restarting itself: a command that changes the
// settings or the books gets no answer, only word that it is lost (closed
// without a word, a browser would send it again, to the new launch); the
// program starts again in its own place on the address and token the page
// holds (a request sent meanwhile is answered by the new launch), prints
// that address again, and runs on what the command wrote. The token is
// handed down in no environment variable and on no command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/waiting.hpp"
#include "tests/shell/peers.hpp"
#include "tests/shell/serve_binary.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Launch {
  int port = 0;
  std::string token;
};

struct Reply {
  bool answered = false;  // a whole HTTP reply came back
  int status = 0;
  std::string body;
  bool operator==(const Reply&) const = default;
};

// What the page reads as an answer lost on the way.
const Reply kLost{true, 503, "offline"};

std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << (r.answered ? std::to_string(r.status) + " " + r.body : std::string("no reply"));
}

// One command call on a fresh connection, read until the program closes it
// (after its answer, or when it starts again without one).
Reply call(const Launch& at, const std::string& name, const std::string& body) {
  Reply r;
  const int fd = korvane_test::connect_to(static_cast<uint16_t>(at.port));
  if (fd < 0) return r;
  const std::string raw = "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          "X-Korvane-Token: " + at.token + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[8192];
  const korvane_test::Patience patience;
  for (;;) {
    const ssize_t n = korvane_test::receive(fd, buf, sizeof buf, patience, "an answer or the program's close");
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto end = in.find("\r\n\r\n");
  if (in.size() < 12 || end == std::string::npos) return r;
  r.answered = true;
  r.status = std::stoi(in.substr(9, 3));
  r.body = in.substr(end + 4);
  return r;
}

class ServeRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvane-restart-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    out_ = fds[0];

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("XDG_", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 && v.rfind("HOME=", 0) != 0) env.push_back(v);
    }
    env.push_back("HOME=" + root_.string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("TMPDIR=" + root_.string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = korvane_test::serve_binary();
    char* argv[] = {bin.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (end_status() < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The program's status once it has ended, or -1 (and a failure) when it
  // still runs after the patience.
  int end_status() {
    const korvane_test::Patience patience;
    for (int status = 0;;) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return status;
      if (patience.over()) {
        korvane_test::gave_up("the program to end", "it still running");
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The next address the program prints, read as its port and token; a
  // loaded machine may take its time, the program's end is the failure.
  ::testing::AssertionResult next_launch(Launch& out) {
    const korvane_test::Patience patience;
    for (;;) {
      const auto eol = printed_.find('\n');
      if (eol != std::string::npos) {
        const std::string line = printed_.substr(0, eol);
        printed_.erase(0, eol + 1);
        const auto colon = line.find(':', 7);
        const auto mark = line.find("#token=");
        if (line.rfind("http://127.0.0.1:", 0) != 0 || mark == std::string::npos) {
          return ::testing::AssertionFailure() << "printed: " << line;
        }
        out.port = std::stoi(line.substr(colon + 1));
        out.token = line.substr(mark + 7);
        return ::testing::AssertionSuccess();
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, patience.left_ms()) == 0) {
        return ::testing::AssertionFailure() << "waited " << patience.limit().count()
                                             << " ms for the next address; printed: '" << printed_ << "'";
      }
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ::testing::AssertionFailure() << "the program ended";
      printed_.append(buf, static_cast<std::size_t>(n));
    }
  }

  fs::path root_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string printed_;
};

TEST_F(ServeRestart, EachRestartingCommandStartsTheProgramAgainOnWhatItWrote) {
  Launch first;
  ASSERT_TRUE(next_launch(first));
  auto owner = call(first, "hub_create_owner", R"({"name":"Amina","pin":"2468"})");
  const auto at = owner.body.find(R"("user":")");
  ASSERT_NE(at, std::string::npos) << owner.body;
  const std::string user = owner.body.substr(at + 8, 36);
  EXPECT_EQ(call(first, "hub_is_demo", "{}").body, R"({"ok":true,"value":true})");

  // The counter moves to a new depot: no answer, a new launch on the new settings.
  ASSERT_EQ(call(first, "hub_save_warehouse",
                 R"({"form":{"id":"019b0000-0000-7000-8000-0000000000b4","name":"Dépôt 2","active":true,"van":false}})")
                .body,
            R"({"ok":true,"value":null})");
  EXPECT_EQ(call(first, "hub_set_counter_warehouse", R"({"warehouse":"019b0000-0000-7000-8000-0000000000b4"})"),
            kLost);
  // Asked before the new launch says it is there: the page's next request.
  EXPECT_EQ(call(first, "hub_session", "{}").body, R"({"ok":true,"value":null})")
      << "the page's address answers after the restart, and nobody is logged in";
  Launch second;
  ASSERT_TRUE(next_launch(second));
  EXPECT_EQ(second.port, first.port);
  EXPECT_EQ(second.token, first.token);
  for (const char* what : {"environ", "cmdline"}) {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/" + what, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), {}};
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ(text.find(first.token), std::string::npos) << "the token in the restarted program's " << what;
  }
  ASSERT_NE(call(second, "hub_login", R"({"user":")" + user + R"(","pin":"2468"})").body.find(R"("ok":true)"),
            std::string::npos);
  auto warehouses = call(second, "hub_warehouses", "{}");
  EXPECT_NE(warehouses.body.find(R"("name":"Dépôt 2","active":true,"counter":true)"), std::string::npos)
      << warehouses.body;

  // Real books: the same process, started a third time.
  EXPECT_EQ(call(second, "hub_switch_to_real",
                 R"({"form":{"site":"ALG1","invoice":"FA","credit_note":"AV","proforma":"PF","delivery_note":"BL","order":"BC","catalogue":false,"accountant":true}})"),
            kLost);
  Launch third;
  ASSERT_TRUE(next_launch(third));
  EXPECT_EQ(call(third, "hub_is_demo", "{}").body, R"({"ok":true,"value":false})");
  ASSERT_NE(call(third, "hub_login", R"({"user":")" + user + R"(","pin":"2468"})").body.find(R"("ok":true)"),
            std::string::npos);
  EXPECT_EQ(call(third, "hub_reset_demo", "{}").body, R"({"ok":false,"error":"not_demo"})");

  // A stop signal still ends it: the restarts left its signals as they were.
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const int status = end_status();
  ASSERT_GE(status, 0);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
