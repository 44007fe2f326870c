#pragma once
// The demo books rebuild: the books in use are set aside under new names and
// fresh demo books are filled with the scenario through the same command
// bodies the front end calls, acting as the owner. Runs at start-up only,
// before the books are opened for the session.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/staff.hpp"
#include "desktop/demo/data.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/seams.hpp"
#include "hub/store.hpp"

namespace desktop::demo {

// What the rebuild reads of the outside world; tests hand in fakes.
struct RebuildSeams {
  Clock& clock = system_clock();
  RandomSource& random = system_random();
  DemoPins pins;  // used only when the demo staff are created
};

// The name the books in use take when they are set aside at `at_ms`.
std::filesystem::path set_aside_path(const std::filesystem::path& data, std::int64_t at_ms);

// Fills <data>/hub.sqlite with the scenario, dated around the moment of the
// call; the settings file is only read (written first when missing). Every
// step appends one "demo: " line to <data>/sync.log. The first failure stops
// it with its text; what was written stays, and the books set aside are never
// put back. The books in use are set aside at `aside_ms` (now when none);
// when books were set aside under that name already, a rebuild was cut short
// there: what stands at hub.sqlite is its unfinished work and goes, and the
// staff and identity come from the books set aside then.
tl::expected<void, std::string> rebuild(const std::filesystem::path& data, const RebuildSeams& seams = {},
                                        std::optional<std::int64_t> aside_ms = std::nullopt);

// Appends "demo: <line>" to <data>/sync.log, stamped at whole seconds; a
// failure to write is ignored.
void log(const std::filesystem::path& data, Clock& clock, std::string_view line);

// Unix milliseconds with their sub-second part; 0 before 1970.
std::int64_t now_ms(Clock& clock);

// 16 random bytes shaped as a version-4 UUID: a new member's PIN salt.
Salt new_salt(RandomSource& random);

// "YYYY-MM-DD" of the business day (UTC+1) of Unix seconds.
std::string day_text(std::int64_t unix_secs);

// "YYYY-MM-DD" of the business day of `unix_ms` plus `offset` days; "day"
// when the day number leaves the signed 32-bit range.
tl::expected<std::string, std::string> day_of_ms(std::int64_t unix_ms, std::int64_t offset);

// The id text of the first product, in creation order, whose French name is
// exactly `name_fr`: "no product <name>", or the store error's text.
tl::expected<std::string, std::string> product_id_by_name(hub::Store& books, std::string_view name_fr);

}  // namespace desktop::demo
