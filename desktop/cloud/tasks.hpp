#pragma once
// The cloud commands' own threads: a command moves its whole call into a
// task here and the window thread (or the door's loop) goes on at once. The
// tasks wait on the relay, or on the disk for a copy of the books made on
// request; nothing else does.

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
  // Threads are started as tasks arrive, up to `max_threads`; an idle thread
  // waits for the next task. More tasks than threads wait in order.
  explicit TaskPool(std::size_t max_threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; after stop() the task is dropped unrun (false).
  bool submit(std::function<void()> task);
  // Drops the queued tasks unrun, lets the running ones end and joins their
  // threads. Idempotent.
  void stop();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // under lock_
  std::vector<std::thread> threads_;         // under lock_
  std::size_t busy_ = 0;                     // under lock_: threads running a task
  std::size_t max_threads_;
  bool stopping_ = false;                    // under lock_
};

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
