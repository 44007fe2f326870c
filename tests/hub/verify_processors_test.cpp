// The journal check shares its work among the processors the program may
// run on, not the machine's: pinned to one (taskset, a container's share),
// it takes no helper, whose threads would only take turns with it.
#include <sched.h>

#include <gtest/gtest.h>

#include "hub/verify.hpp"
#include "tests/hub/journalled_sales.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {
namespace {

// This thread's processors set to the first `count` of `from` while it lives.
class Pinned {
 public:
  Pinned(const cpu_set_t& from, int count) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &from)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    }
    ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pinned() { sched_setaffinity(0, sizeof before_, &before_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  bool ok() const { return ok_; }

 private:
  cpu_set_t before_;
  bool ok_ = false;
};

TEST(VerifyProcessors, HelpersFollowTheProcessorsTheProgramMayRunOn) {
  TempDir dir;
  auto store = open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(store);
  fill_journalled_sales(*store, 20'000);  // 40,000 lines: work for two helpers
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int processors = CPU_COUNT(&all);
  struct Row {
    int processors;
    unsigned helpers;
  };
  for (const Row& row : {Row{1, 0}, Row{2, 1}, Row{3, 2}, Row{8, 2}}) {
    if (row.processors > processors) continue;  // a smaller machine shows the rows it can
    SCOPED_TRACE(row.processors);
    Pinned pinned(all, row.processors);
    ASSERT_TRUE(pinned.ok());
    EXPECT_EQ(journal::helpers_for(*store), row.helpers);
    // And the check answers the same, whatever was shared.
    auto verified = journal::verify(*store);
    ASSERT_TRUE(verified) << debug_text(verified.error());
    EXPECT_TRUE(verified->intact());
    EXPECT_EQ(verified->lines, 40'000u);
  }
}

}  // namespace
}  // namespace hub::testing
