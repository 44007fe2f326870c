#pragma once
// The door kept across a restart in place: the listening socket and the
// token that the page holds are handed down to the program's new image, so
// the page's address answers again once the new image serves, and a
// request sent meanwhile waits in the socket's queue. The socket is named
// to the new image in kInheritedDoorVariable; the token travels in a pipe
// named in kInheritedTokenVariable, never in the environment or on a
// command line.

#include <optional>
#include <string>

namespace shell {

inline constexpr char kInheritedDoorVariable[] = "KORVANE_DOOR_FD";
inline constexpr char kInheritedTokenVariable[] = "KORVANE_DOOR_TOKEN_FD";

struct InheritedDoor {
  int listen_fd = -1;  // listening on 127.0.0.1, close-on-exec again
  std::string token;   // 64 hex characters, as new_door_token makes them
};

// What the replaced image handed down; both names are dropped from the
// environment either way. None unless both are there and sound: a TCP
// socket listening on 127.0.0.1, and a token read whole from a pipe (the
// pipe is closed). A descriptor that is not sound is left alone: whatever
// it is, it is not ours to touch.
std::optional<InheritedDoor> take_inherited_door();

// A new pipe holding `token`, its writing end closed: answers the reading
// end, left open across exec, or -1.
int hand_down_token(const std::string& token);

}  // namespace shell
