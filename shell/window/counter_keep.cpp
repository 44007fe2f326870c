/*
 * Holds a map of texts in memory and saves it whole, as one JSON file, from a single writer
 * thread. put changes the map under the mutex, queues its callback and wakes write_loop, which
 * copies the map, writes the copy unlocked and then tells the callbacks it took. Memory can thus
 * run ahead of the disk, and all() reads memory.
 */
#include "shell/window/counter_keep.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/platform/platform.hpp"

namespace shell {

CounterKeep::CounterKeep(std::filesystem::path file) : file_(std::move(file)) {
  // A write a kill cut short left its fresh file beside the keep.
  const std::string fresh = "." + file_.filename().string() + ".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(file_.parent_path(), error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->path().filename().string().rfind(fresh, 0) == 0) std::filesystem::remove(it->path(), ignored);
  }
  if (auto text = read_small_file(file_, kMaxFileBytes)) {
    const nlohmann::json kept = nlohmann::json::parse(*text, nullptr, false);
    if (kept.is_object()) {
      for (const auto& [key, value] : kept.items()) {
        if (!value.is_string() || key.size() > kMaxKeyBytes || kept_.size() >= kMaxKeys) continue;
        kept_bytes_ += value.get_ref<const std::string&>().size();
        kept_.emplace(key, value.get<std::string>());
      }
    }
  }
  // Started last: the loading above fills the map without taking the mutex.
  writer_ = std::thread([this] { write_loop(); });
}

CounterKeep::~CounterKeep() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

std::string CounterKeep::all() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, text] : kept_) out[key] = text;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CounterKeep::put(const std::string& key, std::optional<std::string> text, Done done) {
  std::unique_lock lock(mutex_);
  const auto at = kept_.find(key);
  const std::size_t before = at == kept_.end() ? 0 : at->second.size();
  // The old text's size comes off before the new one is added. With 30 MiB kept, replacing 5 MiB
  // by 7 gives 32 MiB, just within half of kMaxFileBytes; one byte more is refused. A removal can
  // only fail on its key.
  const bool refused = key.empty() || key.size() > kMaxKeyBytes ||
                       (text && (text->size() > kMaxTextBytes ||
                                 (at == kept_.end() && kept_.size() >= kMaxKeys) ||
                                 kept_bytes_ - before + text->size() > kMaxFileBytes / 2));
  if (refused) {
    // Unlocked first, so the callback, run here on the caller's thread, may call the keep again.
    lock.unlock();
    done(false);
    return;
  }
  kept_bytes_ -= before;
  if (text) {
    kept_bytes_ += text->size();
    kept_[key] = std::move(*text);
  } else if (at != kept_.end()) {
    kept_.erase(at);
  }
  waiting_.push_back(std::move(done));
  lock.unlock();
  wake_.notify_one();
}

void CounterKeep::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, nothing left to write
    std::vector<Done> done;
    done.swap(waiting_);
    // Copied under the same lock as the swap, so the callbacks taken are those whose changes this
    // copy holds. If the write fails, the changes stay in the map and go out with the next one.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, text] : kept_) out[key] = text;
    lock.unlock();
    const bool written =
        write_file_durably(file_, out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).has_value();
    for (const Done& d : done) d(written);
    lock.lock();
  }
}

}  // namespace shell
