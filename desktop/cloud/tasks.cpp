#include "desktop/cloud/tasks.hpp"

#include <utility>

#include "relay/transport.hpp"

namespace desktop {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() { stop(); }

bool TaskPool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> held(lock_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // A new thread when every thread has a task to run, so no task waits
  // behind another while the pool may still grow.
  if (busy_ + queue_.size() > threads_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { run(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

void TaskPool::stop() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: a dropped call may answer as it goes
  for (std::thread& t : threads) t.join();
}

void TaskPool::run() {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    wake_.wait(held, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    held.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own call; one that throws has its call rejected
      // by the responder it dropped.
    }
    task = nullptr;
    held.lock();
    --busy_;
  }
}

void stop_cloud_tasks() {
  relay::cancel_all_requests();
  cloud_tasks().stop();
}

TaskPool& cloud_tasks() {
  // A task's thread only waits while the relay's I/O thread moves its bytes,
  // so every call of a slow relay waits together rather than in turn: as
  // many threads as the door holds connections, so that no call it holds
  // waits for a thread beyond the relay's deadline.
  static TaskPool pool(1024);
  return pool;
}

}  // namespace desktop
