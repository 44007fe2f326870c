// korvane-serve's memory over many journal checks, asked one by one and
// several at once, of books whose journal a check shares among helpers.
#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

// Defined only where AddressSanitizer's allocator stands in for glibc's.
extern "C" void __asan_init() __attribute__((weak));

namespace korvane_test {
namespace journal_checks {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// The resident memory of a process, in bytes.
std::size_t resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Books of 3,000 counter sales and 60,000 customers, with the owner signed in.
void fill_books(const Serve& serve) {
  ASSERT_TRUE(ok(call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})));
  const auto fresh_id = [&] { return call(serve, "new_command_id")["value"].get<std::string>(); };
  ASSERT_TRUE(ok(call(serve, "hub_open_drawer", {{"sessionId", fresh_id()}, {"float", "0"}})));
  const json product = call(serve, "hub_save_product", unit_product("Lait", "حليب"));
  ASSERT_TRUE(ok(product)) << product.dump();
  const json stocked = stock_up(serve, product["value"].get<std::string>(), 3'000);
  ASSERT_TRUE(ok(stocked)) << stocked.dump();
  const json checkout = one_unit_cash_checkout(product["value"].get<std::string>());
  for (int n = 0; n < 3'000; ++n) {
    const json sold = call(serve, "hub_validate_sale", {{"command", fresh_id()}, {"checkout", checkout}});
    ASSERT_TRUE(ok(sold)) << sold.dump();
  }
  std::string csv = "code;type;nom\n";
  for (int n = 0; n < 60'000; ++n) csv += "C" + std::to_string(n) + ";client;Client " + std::to_string(n) + "\n";
  const json imported = call(serve, "hub_import_partners", {{"text", csv}});
  ASSERT_TRUE(ok(imported) && imported["value"]["problems"].empty()) << imported.dump().substr(0, 400);
}

// Each check once read on threads of its own (and checks asked together on
// as many more), whose allocator arenas kept what they held after the
// threads ended: the program grew by megabytes with the checks.
TEST(JournalChecks, FiftyChecksLeaveTheMemoryOfTheFirst) {
  if (&__asan_init != nullptr) GTEST_SKIP() << "measures glibc's allocator, which the sanitized program has not";
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  fill_books(serve);
  if (HasFatalFailure()) return;

  const json first = call(serve, "hub_integrity");
  ASSERT_TRUE(ok(first) && first["value"]["intact"] == true) << first.dump();
  const std::size_t after_first = resident(serve.pid());
  // The other 49, seven at a time, as several pages may ask them.
  for (int round = 0; round < 7; ++round) {
    std::vector<int> calls;
    for (int i = 0; i < 7; ++i) calls.push_back(start_call(serve, "hub_integrity"));
    for (const json& answer : finish_calls(calls)) {
      ASSERT_TRUE(ok(answer)) << "round " << round << ": " << answer.dump();
      EXPECT_EQ(answer["value"]["intact"], true) << answer.dump();
    }
  }
  const std::size_t after_last = resident(serve.pid());
  const std::size_t grown = after_last > after_first ? after_last - after_first : 0;
  EXPECT_LT(grown, std::size_t{6} << 20) << "from " << (after_first >> 20) << " MiB after the first check to "
                                          << (after_last >> 20) << " MiB after the fiftieth";
}

}  // namespace journal_checks
}  // namespace korvane_test
