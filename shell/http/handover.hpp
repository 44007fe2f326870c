#pragma once
// The door kept across a restart in place: the listening socket and the
// token that the page holds are handed down to the program's new image, so
// the page's address answers again once the new image serves, and a
// request sent meanwhile waits in the socket's queue. The socket is named
// to the new image in kInheritedDoorVariable; the token travels in a pipe
// named in kInheritedTokenVariable, never in the environment or on a
// command line.

#include <chrono>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace shell {

inline constexpr char kInheritedDoorVariable[] = "KORVANE_DOOR_FD";
inline constexpr char kInheritedTokenVariable[] = "KORVANE_DOOR_TOKEN_FD";

struct InheritedDoor {
  int listen_fd = -1;  // listening on 127.0.0.1, close-on-exec again
  std::string token;   // 64 lower-case hex characters, as new_door_token makes them
};

// How long the token's pipe may take to end: its writer closed it before
// the exec, so it ends at once unless something else holds it open.
inline constexpr std::chrono::milliseconds kTokenWait{2000};

// What the replaced image handed down; both names are dropped from the
// environment either way. Nothing when neither name is there; the door
// when both are sound: a TCP socket listening on 127.0.0.1, and a token
// read whole from a pipe that ends within `token_wait` (the pipe is
// closed). Otherwise why not, and the program opens a door of its own: a
// sound socket is closed (and close-on-exec from the first, so nothing this
// program starts ever holds it), the pipe closed too; a descriptor that is
// neither is left alone: whatever it is, it is not ours to touch.
tl::expected<std::optional<InheritedDoor>, std::string> take_inherited_door(
    std::chrono::milliseconds token_wait = kTokenWait);

// A new pipe holding `token`, its writing end closed: answers the reading
// end, left open across exec, or -1.
int hand_down_token(const std::string& token);

}  // namespace shell
