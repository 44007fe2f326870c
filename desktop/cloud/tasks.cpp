#include "desktop/cloud/tasks.hpp"

#include <algorithm>
#include <utility>

#include "relay/transport.hpp"

namespace desktop {

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_for_(idle) {}

TaskPool::~TaskPool() { stop(); }

std::vector<std::thread> TaskPool::take_ended() {
  std::vector<std::thread> ended;
  ended.swap(ended_);
  return ended;
}

bool TaskPool::submit(std::function<void()> task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> held(lock_);
    if (stopping_) return false;
    ended = take_ended();
    if (!idle_.empty()) {
      Idle* idle = idle_.back();
      idle_.pop_back();
      idle->task = std::move(task);
      idle->woken.notify_one();
    } else if (threads_.size() < max_threads_) {
      // A new thread when every thread has a task, so no task waits behind
      // another while the pool may still grow.
      threads_.emplace_back([this, first = std::move(task)]() mutable { run(std::move(first)); });
    } else {
      queue_.push_back(std::move(task));
    }
  }
  for (std::thread& t : ended) t.join();  // they have left run(): the join does not wait
  return true;
}

void TaskPool::when_settled(std::function<void()> settled) {
  std::lock_guard<std::mutex> held(lock_);
  settled_ = std::move(settled);
}

std::size_t TaskPool::threads() {
  std::lock_guard<std::mutex> held(lock_);
  return threads_.size();
}

void TaskPool::stop() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
    for (std::thread& t : take_ended()) threads.push_back(std::move(t));
    for (Idle* idle : idle_) idle->woken.notify_one();
    idle_.clear();  // each sees stopping_ and ends
  }
  dropped.clear();  // outside the lock: a dropped call may answer as it goes
  for (std::thread& t : threads) t.join();
}

void TaskPool::run(std::function<void()> task) {
  Idle self;
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    held.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own call; one that throws has its call rejected
      // by the responder it dropped.
    }
    task = nullptr;
    held.lock();
    if (stopping_) return;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
      continue;
    }
    idle_.push_back(&self);
    const auto handed = [&] { return stopping_ || self.task != nullptr; };
    if (idle_for_ == kKeepThreads) {
      self.woken.wait(held, handed);
    } else {
      self.woken.wait_for(held, idle_for_, handed);
    }
    if (self.task) {  // submit() took it off the idle list
      task = std::move(self.task);
      continue;
    }
    if (stopping_) return;  // stop() joins it
    // Idle long enough: it leaves the pool. It joins those that left before
    // it, and the next to leave (or the next task) joins it, so that no
    // ended thread keeps its stack for long.
    idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
    auto mine = std::find_if(threads_.begin(), threads_.end(),
                             [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    std::vector<std::thread> before = take_ended();
    ended_.push_back(std::move(*mine));
    threads_.erase(mine);
    std::function<void()> settled = threads_.size() <= 1 ? settled_ : nullptr;
    held.unlock();
    for (std::thread& t : before) t.join();
    if (settled) settled();
    return;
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
  // Idle threads end after a while, so that a burst of calls leaves no
  // hundreds of threads (and their memory) behind.
  static TaskPool pool(1024, kCloudThreadsIdle);
  return pool;
}

}  // namespace desktop
