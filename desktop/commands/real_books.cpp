#include "desktop/commands/real_books.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "records/settings_file.hpp"
#include "hub/carry_over.hpp"
#include "hub/warehouses.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

tl::unexpected<std::string> refuse(std::string word) { return tl::unexpected(std::move(word)); }

// The whole file, or the operating system's text.
tl::expected<std::string, std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(std::strerror(errno));
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return refuse(std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool all_of_chars(std::string_view text, bool digits) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return (c >= 'A' && c <= 'Z') || (digits && c >= '0' && c <= '9'); });
}

// The books file's companions, which move with it.
const char* const kCompanions[] = {"-wal", "-shm"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::path archive_path(const fs::path& data, std::int64_t at_ms) {
  return data / kDemoArchive / ("hub-demo-" + std::to_string(at_ms) + ".sqlite");
}

// Moves the companions of `from` that exist beside `to`; the main files are
// the caller's.
tl::expected<void, std::string> move_companions(const fs::path& from, const fs::path& to) {
  for (const char* suffix : kCompanions) {
    if (!present(with_suffix(from, suffix))) continue;
    std::error_code ec;
    fs::rename(with_suffix(from, suffix), with_suffix(to, suffix), ec);
    if (ec) return refuse("switch: " + ec.message());
  }
  return {};
}

// Builds the real books under a name of their own and puts them in place in
// one rename, so the books' name holds either the demo books' absence or
// whole real books, never a half-filled file.
tl::expected<void, std::string> place_real_books(const fs::path& books, const fs::path& archived, bool catalogue) {
  const fs::path fresh = with_suffix(books, ".new");
  std::error_code ec;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(with_suffix(fresh, suffix), ec);
  {
    auto opened = hub::open_store(fresh);
    if (!opened) return refuse(error_text(opened.error()));
    if (auto carried = hub::carry_over_demo(*opened, archived, catalogue); !carried) {
      return refuse(error_text(carried.error()));
    }
  }
  // Closed alone, the new books fold their log in; one left behind would be
  // lost by the rename.
  if (present(with_suffix(fresh, "-wal"))) return refuse(std::string("switch: the new books kept their log"));
  fs::remove(with_suffix(fresh, "-shm"), ec);
  fs::rename(fresh, books, ec);
  if (ec) return refuse("switch: " + ec.message());
  return {};
}

// Deletes the new books and puts the demo books back, companions first, so a
// kill midway leaves a state the next start carries forward; each step's
// failure is ignored, `cause` is answered.
tl::unexpected<std::string> undo_switch(const fs::path& data, const fs::path& archived, std::string cause) {
  const fs::path books = data / "hub.sqlite";
  std::error_code ec;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(with_suffix(books, ".new" + std::string(suffix)), ec);
  fs::remove(books, ec);
  for (const char* suffix : kCompanions) fs::remove(with_suffix(books, suffix), ec);
  for (const char* suffix : kCompanions) {
    if (present(with_suffix(archived, suffix))) fs::rename(with_suffix(archived, suffix), with_suffix(books, suffix), ec);
  }
  fs::rename(archived, books, ec);
  return tl::unexpected(std::move(cause));
}

}  // namespace

tl::expected<HubConfig, std::string> set_counter_warehouse(const fs::path& data, const HubConfig& settings,
                                                           hub::Store& books, const std::optional<Session>& session,
                                                           const std::string& warehouse) {
  if (auto refused = require_manager(session)) return refuse(*refused);
  auto id = parse_id(warehouse);
  if (!id) return refuse("unknown");
  auto rows = hub::warehouses::list(books.connection());
  if (!rows) return refuse(error_text(rows.error()));
  const bool usable = std::any_of(rows->begin(), rows->end(), [&](const hub::warehouses::WarehouseRow& row) {
    return row.id.bytes() == *id && row.active && !row.is_van;
  });
  if (!usable) return refuse("unknown");

  HubConfig next = settings;
  next.warehouse = id_text(*id);
  if (auto checked = check_config(next); !checked) return refuse(checked.error());
  auto text = dto::write_hub_config(next);
  if (!text) return refuse(text.error());
  if (auto written = replace_file(data / kConfigFile, *text); !written) {
    return refuse(written.error().no_room() ? "disk_full" : "config: " + written.error().text);
  }
  return next;
}

tl::expected<void, std::string> switch_to_real(const fs::path& data, const HubConfig& settings,
                                               const std::optional<Session>& session, const SwitchDto& form) {
  if (auto refused = require_owner(session)) return refuse(*refused);
  if (!settings.demo) return refuse("not_demo");
  if (!form.accountant) return refuse("accountant");
  if (form.site.size() < 2 || form.site.size() > 8 || !all_of_chars(form.site, true)) return refuse("site");
  const std::string prefixes[] = {form.invoice, form.credit_note, form.proforma, form.delivery_note, form.order};
  for (std::size_t i = 0; i < std::size(prefixes); ++i) {
    const std::string& p = prefixes[i];
    if (p.empty() || p.size() > 4 || !all_of_chars(p, false)) return refuse("prefix");
    for (std::size_t j = 0; j < i; ++j) {
      if (prefixes[j] == p) return refuse("prefix");
    }
  }
  auto text = dto::write_switch(form);
  if (!text) return refuse(text.error());
  if (auto written = replace_file(data / switch_marker_name, *text); !written) {
    return refuse(written.error().no_room() ? "disk_full" : "switch: " + written.error().text);
  }
  return {};
}

tl::expected<bool, std::string> apply_switch_to_real(const fs::path& data, std::int64_t now_ms) {
  const fs::path marker = data / switch_marker_name;
  auto marker_text = read_file(marker);
  if (!marker_text) return false;

  auto config_text = read_file(data / kConfigFile);
  if (!config_text) return refuse("config: " + config_text.error());
  auto settings = dto::read_hub_config(*config_text);
  if (!settings) return refuse("config: " + settings.error());

  auto form = dto::read_switch(*marker_text);
  std::error_code ec;
  if (!form) {
    fs::remove(marker, ec);
    return refuse("switch: " + form.error());
  }
  // Real settings: the switch was done (a kill came before the marker went)
  // or never due.
  if (!settings->demo) {
    fs::remove(marker, ec);
    return false;
  }

  // The marker stays until the settings are real, and every step below can be
  // taken again: where an earlier start was cut off is read from the files.
  // A failure, unlike a kill, is answered once: the demo books are put back
  // and the marker goes.
  const fs::path books = data / "hub.sqlite";
  // The instant the demo books were set aside is kept on the marker: a start
  // cut short finds their archive again.
  const auto instant = marker_stamp(marker);
  fs::path archived = archive_path(data, instant.value_or(now_ms));
  if (!instant || !present(archived)) {
    auto dropped = [&](std::string cause) {
      fs::remove(marker, ec);
      return refuse(std::move(cause));
    };
    {
      auto opened = hub::open_store(books);
      if (!opened) return dropped(error_text(opened.error()));
    }
    fs::create_directories(data / kDemoArchive, ec);
    if (ec) return dropped("switch: " + ec.message());
    if (auto stamped = stamp_marker(marker, now_ms); !stamped) return dropped("switch: " + stamped.error());
    archived = archive_path(data, now_ms);
    fs::rename(books, archived, ec);
    if (ec) return dropped("switch: " + ec.message());
  }
  auto failed = [&](std::string cause) {
    auto answer = undo_switch(data, archived, std::move(cause));
    fs::remove(marker, ec);
    return answer;
  };
  if (!present(books)) {
    // Closing the books folds their log back in; a log left behind anyway
    // (books still open elsewhere) goes with them, so the archive keeps its
    // last commits and the new books never take in the old pages.
    if (auto moved = move_companions(books, archived); !moved) return failed(moved.error());
    if (auto placed = place_real_books(books, archived, form->catalogue); !placed) return failed(placed.error());
  }

  HubConfig real = *settings;
  real.demo = false;
  real.site = form->site;
  real.device_token = std::nullopt;
  real.number_format.version = settings->number_format.version + 1;
  real.number_format.prefixes = {{"invoice", form->invoice},          {"sale", form->invoice},
                                 {"credit_note", form->credit_note},  {"proforma", form->proforma},
                                 {"delivery_note", form->delivery_note}, {"order", form->order}};
  if (auto checked = check_config(real); !checked) return failed(checked.error());
  auto text = dto::write_hub_config(real);
  if (!text) return failed(text.error());
  if (auto written = replace_file(data / kConfigFile, *text); !written) {
    return failed("config: " + written.error().text);
  }
  fs::remove(marker, ec);
  return true;
}

}  // namespace desktop
