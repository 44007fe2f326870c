#include "desktop/demo/reset.hpp"

#include <cerrno>
#include <system_error>

#include <unistd.h>

#include "records/settings_file.hpp"

namespace desktop::demo {

tl::expected<void, std::string> request_reset(const std::filesystem::path& data, const HubConfig& settings,
                                              const std::optional<Session>& session) {
  if (auto refused = require_owner(session)) return tl::unexpected(std::move(*refused));
  if (!settings.demo) return tl::unexpected(std::string("not_demo"));
  if (auto written = replace_file(data / kResetMarker, "{}"); !written) {
    return tl::unexpected("reset: " + written.error());
  }
  return {};
}

}  // namespace desktop::demo

namespace desktop {

tl::expected<bool, std::string> reset_demo_if_requested(const std::filesystem::path& data,
                                                        const demo::RebuildSeams& seams) {
  const std::filesystem::path marker = data / demo::kResetMarker;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(marker, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return false;
  // A file is deleted, never a folder of that name, even an empty one.
  if (::unlink(marker.c_str()) != 0) return tl::unexpected("reset: " + os_error_text(errno));
  if (auto rebuilt = demo::rebuild(data, seams); !rebuilt) return tl::unexpected(std::move(rebuilt.error()));
  return true;
}

}  // namespace desktop
