/*
 * Holds shared steps around command bodies: finding the hub state, moving a call onto the cloud
 * pool, making a salt and giving memory back after large answers. Each large answer pushes a
 * deadline back, and one background thread sleeps until it passes, then runs the give-back. A
 * mutex guards the deadline and the stop flag between them.
 */
#include "desktop/handlers/frame.hpp"

#include "desktop/cloud/tasks.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace desktop {
namespace {
class SteadyMonotonic final : public Monotonic {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
};
}  // namespace

void give_back_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void give_back_memory_when_quiet() {
  static GiveBackWhenQuiet keeper(kGiveBackQuiet, give_back_memory);
  keeper.large_answer();
}

GiveBackWhenQuiet::GiveBackWhenQuiet(std::chrono::milliseconds quiet, std::function<void()> give_back)
    : quiet_(quiet), give_back_(std::move(give_back)) {}

GiveBackWhenQuiet::~GiveBackWhenQuiet() {
  {
    // Set under the mutex so the thread cannot miss it between testing stopping_ and starting to
    // wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GiveBackWhenQuiet::large_answer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each call restarts the wait: with 60 s of quiet, answers at 0 s and 40 s lead to one
    // give-back at about 100 s.
    due_ = std::chrono::steady_clock::now() + quiet_;
    if (!thread_.joinable()) thread_ = std::thread([this] { wait_for_quiet(); });
  }
  woken_.notify_all();
}

void GiveBackWhenQuiet::wait_for_quiet() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!due_) {
      woken_.wait(lock);
      continue;
    }
    const auto due = *due_;
    if (std::chrono::steady_clock::now() < due) {
      woken_.wait_until(lock, due);
      continue;
    }
    // Cleared before unlocking, so a large answer arriving during the give-back sets a new
    // deadline that is kept.
    due_.reset();
    lock.unlock();
    give_back_();
    lock.lock();
  }
}

Monotonic& system_monotonic() {
  static SteadyMonotonic clock;
  return clock;
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `hub` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::shared_ptr<HubState> take_state(CommandContext& context, Invocation& call) {
  auto state = context.slot.get();
  if (!state) call.responder.reject(state_not_managed(call.name));
  return state;
}

Salt new_salt(RandomSource& random) {
  Salt salt{};
  random.fill(salt.data(), salt.size());
  // The high four bits become version 4, and the top two bits of byte 8 the variant: 0xAB turns
  // into 0x4B here, and 0xFF into 0xBF below.
  salt[6] = static_cast<std::uint8_t>(0x40 | (salt[6] & 0x0F));
  salt[8] = static_cast<std::uint8_t>(0x80 | (salt[8] & 0x3F));
  return salt;
}

void answer_apart(Invocation& call, std::function<void(Invocation&)> rest) {
  auto held = std::make_shared<Invocation>(std::move(call));
  cloud_tasks().submit([held, rest = std::move(rest)] { rest(*held); });
}

void add_task(Dispatcher& dispatcher, CommandContext& context, const char* name,
              void (*handler)(CommandContext&, Invocation&)) {
  dispatcher.add(name, [&context, handler](Invocation&& call) {
    auto held = std::make_shared<Invocation>(std::move(call));
    cloud_tasks().submit([&context, handler, held] { handler(context, *held); });
  });
}

}  // namespace desktop
