#pragma once
// A scanner typing into one of the window's own dialogs (the print dialog
// above all), told from a person: a scanner types a code's digits a few
// milliseconds apart and ends it with Enter; nobody types four digits that
// fast. The keys of a run of digits are held back until it is known: a code
// is taken out of the dialog (its digits never reach a field, its Enter never
// presses a button); anything else is handed on, in order, as typed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

class ScanKeys {
 public:
  static constexpr std::uint32_t kGapMs = 35;  // at most this between two keys of a scan
  static constexpr std::size_t kMinDigits = 4;  // a shorter run is typing

  enum class Key { digit, enter, modifier, other };
  enum class Action {
    pass,  // hand this key on now
    hold,  // keep it back, after the keys held already
    drop,  // a scan's own key: never handed on
  };
  struct Step {
    bool replay = false;  // first hand on the keys held back, in order
    Action action = Action::pass;
    std::optional<std::string> code;  // this Enter ends a scan: the held keys are dropped
  };

  // A key going down at `at_ms` (`digit` is its character when it is one).
  Step press(Key key, char digit, std::uint32_t at_ms) {
    const bool soon = holding_ && at_ms - last_ms_ <= kGapMs;
    switch (key) {
      case Key::digit: {
        Step step{holding_ && !soon, Action::hold, {}};
        if (!soon) run_.clear();
        run_ += digit;
        holding_ = true;
        last_ms_ = at_ms;
        return step;
      }
      case Key::enter:
        if (soon && run_.size() >= kMinDigits) {
          Step step{false, Action::drop, run_};
          reset();
          enter_to_drop_ = true;
          return step;
        }
        return end_run();
      case Key::modifier:
        return {false, holding_ ? Action::hold : Action::pass, {}};
      case Key::other:
        return end_run();
    }
    return {};
  }

  // A key coming up: it goes the way its press went.
  Step release(Key key) {
    if (key == Key::enter && enter_to_drop_) {
      enter_to_drop_ = false;
      return {false, Action::drop, {}};
    }
    return {false, holding_ ? Action::hold : Action::pass, {}};
  }

  // No key has come for a while: what was held back was typed.
  Step quiet() { return end_run(); }

  bool holding() const { return holding_; }

 private:
  Step end_run() {
    Step step{holding_, Action::pass, {}};
    reset();
    return step;
  }
  void reset() {
    holding_ = false;
    run_.clear();
  }

  bool holding_ = false;  // keys are held back
  std::string run_;       // the digits of the run held back
  std::uint32_t last_ms_ = 0;
  bool enter_to_drop_ = false;  // the Enter that ended a scan is still down
};

}  // namespace shell
