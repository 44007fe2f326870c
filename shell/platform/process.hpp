#pragma once
// Starting programs: a link handed to the system's opener, and the program
// starting itself again in place of the running process.

#include <span>
#include <string>
#include <vector>

#include <signal.h>

namespace shell {

// Starts `program` (looked up in PATH) with `args`, directly, never through
// a shell, and does not wait for it: a detached thread reaps it. False when
// it could not be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args);

// Opens the link with xdg-open (see start_detached).
bool open_link(const std::string& url);

// A descriptor left open across the exec and named to the new image in the
// environment variable `variable` (a name the new image drops at once).
struct HandedDown {
  const char* variable;
  int fd;  // -1: nothing handed down under this name
};

// The descriptor the image this one replaced named in `variable`, the name
// dropped so no program this one starts inherits it; -1 when it names none.
int take_handed_down(const char* variable);

// Replaces this process with a fresh start of its own executable, with the
// same arguments and environment and `signals` as its signal mask. The
// caller has already run its exit clean-up (threads stopped, books closed)
// but kept open what it hands down (the single-instance lock, from
// InstanceGuard::keep_across_exec, among them), each named to the new
// image. Returns only on failure, with the reason; the descriptors then go
// with the process.
std::string restart_self(char** argv, const sigset_t& signals, std::span<const HandedDown> handed_down);

}  // namespace shell
