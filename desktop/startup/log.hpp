#pragma once
// sync.log: the program's only log, of the work nobody watches (start-up,
// the worker, the update check, the demo rebuild). Commands never log.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace desktop {

// Appends "<at_ms> <text>\n" in one write, creating the file. Never fails to
// its caller: a line that cannot be written is lost.
void append_log(const std::filesystem::path& path, std::int64_t at_ms, std::string_view text);

}  // namespace desktop
