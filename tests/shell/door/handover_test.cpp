// korvane-serve started with a hand-over of the door that it must refuse:
// it opens a door of its own, says so in its log, and keeps nothing of what
// it refused. A hand-over it takes is the restart's own (tests/shell/restart).
#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

// A socket listening on 127.0.0.1, left open across exec as a replaced image
// leaves it: its descriptor and port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd); }
  ino_t inode() const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  }
};

// A pipe holding `token`, its reading end left open across exec; its
// writing end closed unless `held`, and never handed down.
struct TokenPipe {
  int read_end = -1, write_end = -1;
  TokenPipe(const std::string& token, bool held) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    read_end = fds[0];
    write_end = fds[1];
    ::fcntl(write_end, F_SETFD, FD_CLOEXEC);
    [[maybe_unused]] const ssize_t n = ::write(write_end, token.data(), token.size());
    if (!held) {
      ::close(write_end);
      write_end = -1;
    }
  }
  ~TokenPipe() {
    ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

// Whether the process `pid` holds the socket `inode`.
bool holds_socket(pid_t pid, ino_t inode) {
  const std::string name = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(it->path(), link_ec).string() == name) return true;
  }
  return false;
}

TEST(HandOver, ARefusedHandOverOpensADoorOfItsOwnAndKeepsNothing) {
  const std::string good(64, 'a');
  struct Row {
    const char* what;
    std::string token;
    bool held = false;  // the pipe's writer stays open
  };
  const Row rows[] = {
      {"upper-case hex", std::string(64, 'A')},
      {"a token one short", std::string(63, 'a')},
      {"a token one long", std::string(65, 'a')},
      {"no hex", std::string(64, 'g')},
      {"a pipe whose writer stays open", good, true},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    Listener handed;
    ASSERT_NE(handed.port, 0);
    TokenPipe pipe(row.token, row.held);
    std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
    env.push_back("KORVANE_DOOR_FD=" + std::to_string(handed.fd));
    env.push_back("KORVANE_DOOR_TOKEN_FD=" + std::to_string(pipe.read_end));
    Serve serve(env);
    const std::string address = serve.address();
    ASSERT_NE(address.find("http://127.0.0.1:"), std::string::npos) << row.what << ": no address: " << address;
    EXPECT_NE(serve.port(), handed.port) << row.what << ": the refused socket serves";
    EXPECT_NE(serve.token(), row.token) << row.what;
    EXPECT_FALSE(holds_socket(serve.pid(), handed.inode())) << row.what << ": the refused socket is still held";
    const nlohmann::json answer = call(serve, "new_command_id");
    EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << row.what << ": " << answer.dump();
    const std::string log = slurp(tmp.path / "share" / "dz.korva.desktop" / "sync.log");
    EXPECT_NE(log.find(" door: the handed-down door is refused: "), std::string::npos) << row.what << ": " << log;
  }
}

}  // namespace
}  // namespace korvane_test
