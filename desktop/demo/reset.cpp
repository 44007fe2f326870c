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
    return tl::unexpected(written.error().no_room() ? "disk_full" : "reset: " + written.error().text);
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
  if (status.type() == std::filesystem::file_type::directory) return tl::unexpected("reset: " + os_error_text(EISDIR));
  // The marker stays until the rebuild has run and keeps the instant the
  // books were set aside at: a start cut short during the rebuild is taken
  // up by the next one from the books set aside then.
  auto aside = marker_stamp(marker);
  if (!aside || !std::filesystem::exists(demo::set_aside_path(data, *aside), ec)) {
    aside = demo::now_ms(seams.clock);
    if (auto stamped = stamp_marker(marker, *aside); !stamped) return tl::unexpected("reset: " + stamped.error());
  }
  auto rebuilt = demo::rebuild(data, seams, aside);
  if (::unlink(marker.c_str()) != 0 && rebuilt) return tl::unexpected("reset: " + os_error_text(errno));
  if (!rebuilt) return tl::unexpected(std::move(rebuilt.error()));
  return true;
}

}  // namespace desktop
