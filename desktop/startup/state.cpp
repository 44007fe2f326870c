/*
 * Guards the session and the state's slot with a short lock per call, handing out copies or shared
 * ownership so that callers work on without the lock.
 */
#include "desktop/startup/state.hpp"

namespace desktop {

std::optional<Session> current_session(HubState& state) {
  std::lock_guard<std::mutex> held(state.session_lock);
  return state.session;
}

bool StateSlot::place(std::shared_ptr<HubState> state) {
  std::lock_guard<std::mutex> held(lock_);
  // Null is refused too, so true means the slot was filled by this call.
  if (state_ || !state) return false;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<HubState> StateSlot::get() const {
  std::lock_guard<std::mutex> held(lock_);
  return state_;
}

std::shared_ptr<HubState> StateSlot::take() {
  std::lock_guard<std::mutex> held(lock_);
  // Moving out leaves the slot null, so a later place succeeds.
  return std::move(state_);
}

}  // namespace desktop
