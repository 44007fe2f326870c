#pragma once
// The door kept across a restart in place: the listening socket and the
// token that the page holds are handed down to the program's new image, so
// the page's address answers again once the new image serves, and a
// request sent meanwhile waits in the sockets' queues. The door's listening
// sockets (one port) are named to the new image in kInheritedDoorVariables,
// the first in KORVANE_DOOR_FD; the token travels in a pipe named in
// kInheritedTokenVariable, never in the environment or on a command line.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace shell {

// One name for each listening socket the door may hand down, the first one's
// first: a launch named the first alone (as an earlier build names it) takes
// that one.
inline constexpr const char* kInheritedDoorVariables[] = {"KORVANE_DOOR_FD", "KORVANE_DOOR_FD_2", "KORVANE_DOOR_FD_3",
                                                          "KORVANE_DOOR_FD_4"};
inline constexpr char kInheritedTokenVariable[] = "KORVANE_DOOR_TOKEN_FD";

struct InheritedDoor {
  std::vector<int> listen_fds;  // listening on one port of 127.0.0.1, close-on-exec again
  std::string token;   // 64 lower-case hex characters, as new_door_token makes them
};

// How long the token's pipe may take to end: its writer closed it before
// the exec, so it ends at once unless something else holds it open.
inline constexpr std::chrono::milliseconds kTokenWait{2000};

// What the replaced image handed down; every name is dropped from the
// environment either way. Nothing when none is there; the door when all are
// sound: TCP sockets listening on one port of 127.0.0.1, the first always
// among them, and a token read whole from a pipe that ends within
// `token_wait` (the pipe is closed). Otherwise why not, and the program
// opens a door of its own: a sound socket is closed (and close-on-exec from
// the first, so nothing this program starts ever holds it), the pipe closed
// too; a descriptor that is neither is left alone: whatever it is, it is not
// ours to touch.
tl::expected<std::optional<InheritedDoor>, std::string> take_inherited_door(
    std::chrono::milliseconds token_wait = kTokenWait);

// A new pipe holding `token`, its writing end closed: answers the reading
// end, left open across exec, or -1.
int hand_down_token(const std::string& token);

}  // namespace shell
