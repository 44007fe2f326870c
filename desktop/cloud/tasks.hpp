#pragma once
// The cloud commands' own threads: a command moves its whole call into a
// task here and the window thread (or the door's loop) goes on at once. The
// tasks wait on the relay, or on the disk for a copy of the books made on
// request; nothing else does.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace desktop {

class TaskPool {
 public:
  static constexpr std::chrono::milliseconds kKeepThreads = std::chrono::milliseconds::max();

  // Threads are started as tasks arrive, up to `max_threads`; an idle thread
  // takes the next task, the one idle the shortest time first, so that a
  // steady trickle of tasks keeps running on the same few threads. A thread
  // idle for `idle` ends (never with kKeepThreads). More tasks than threads
  // wait in order.
  explicit TaskPool(std::size_t max_threads, std::chrono::milliseconds idle = kKeepThreads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; after stop() the task is dropped unrun (false).
  bool submit(std::function<void()> task);
  // Drops the queued tasks unrun, lets the running ones end and joins their
  // threads. Idempotent.
  void stop();
  // The threads the pool holds now, running or idle.
  std::size_t threads();
  // Runs `settled` on a thread whose end leaves the pool one thread or none,
  // as a burst of tasks ends: the memory their threads held can go back.
  void when_settled(std::function<void()> settled);

 private:
  // An idle thread, waiting on its own for the task handed to it.
  struct Idle {
    std::condition_variable woken;
    std::function<void()> task;  // under lock_: handed over, not yet taken
  };
  void run(std::function<void()> task);
  // Under lock_: joins no thread, hands back those that ended for the caller to join.
  std::vector<std::thread> take_ended();

  std::mutex lock_;
  std::deque<std::function<void()>> queue_;  // under lock_: tasks no thread could take yet
  std::vector<Idle*> idle_;                  // under lock_: idle threads, the latest last
  std::vector<std::thread> threads_;         // under lock_
  std::vector<std::thread> ended_;           // under lock_: threads that ended, not yet joined
  std::size_t max_threads_;
  std::chrono::milliseconds idle_for_;
  std::function<void()> settled_;            // under lock_
  bool stopping_ = false;                    // under lock_
};

// How long a thread of the cloud commands' pool stays idle before it ends.
inline constexpr std::chrono::milliseconds kCloudThreadsIdle{10'000};

// The pool the cloud commands run in, for the whole program. The program
// entries stop it before their bridge goes, so no answer comes after it.
TaskPool& cloud_tasks();
// For a program that is closing: ends the relay requests under way and
// stops the pool, so no cloud command answers after it returns.
void stop_cloud_tasks();

// Runs one blocking step of a task. A step that ends by an exception (a
// broken invariant somewhere below) gives none: the command answers its
// "did not finish" code, and the next call works as usual.
template <class F>
auto blocking(F&& step) noexcept -> std::optional<std::invoke_result_t<F>> {
  try {
    return std::forward<F>(step)();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace desktop
