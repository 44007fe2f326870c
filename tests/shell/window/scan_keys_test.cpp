// The scan filter of the window's dialogs: which keys it holds back, hands
// on or drops, and the codes it reads, key by key.
#include "shell/window/scan_keys.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::ScanKeys;

// One key event: 'v'/'^' a press or a release, the key ('0'-'9', '\n' for
// Enter, 'S' for Shift, anything else another key) and the ms since the last press.
struct Key {
  char way;
  char key;
  int gap_ms;
};

// What the dialog ends up receiving (the keys handed on, in order, each as
// way and key) and the codes read.
struct Outcome {
  std::string received;
  std::vector<std::string> codes;
};

Outcome feed(const std::vector<Key>& keys, bool quiet_at_end) {
  ScanKeys scan;
  Outcome out;
  std::string held;
  std::uint32_t at = 10'000;
  const auto apply = [&](const ScanKeys::Step& step, const std::string& event) {
    if (step.replay) out.received += held, held.clear();
    if (step.code) out.codes.push_back(*step.code), held.clear();
    if (step.action == ScanKeys::Action::pass) out.received += event;
    if (step.action == ScanKeys::Action::hold) held += event;
  };
  for (const Key& k : keys) {
    const ScanKeys::Key kind = k.key >= '0' && k.key <= '9' ? ScanKeys::Key::digit
                               : k.key == '\n'               ? ScanKeys::Key::enter
                               : k.key == 'S'                ? ScanKeys::Key::modifier
                                                             : ScanKeys::Key::other;
    const std::string event{k.way, k.key};
    if (k.way == 'v') {
      at += static_cast<std::uint32_t>(k.gap_ms);
      apply(scan.press(kind, k.key, at), event);
    } else {
      apply(scan.release(kind), event);
    }
  }
  if (quiet_at_end) apply(scan.quiet(), "");
  return out;
}

// Presses and releases of `text`, `gap` ms apart.
std::vector<Key> typed(const std::string& text, int gap) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back({'v', c, gap}), keys.push_back({'^', c, 0});
  return keys;
}

TEST(ScanKeys, TellsAScannerFromAPerson) {
  const struct {
    const char* what;
    std::vector<Key> keys;
    std::string received;
    std::vector<std::string> codes;
  } rows[] = {
      {"an EAN-13 at 8 ms a key never reaches the dialog", typed("6139990000011\n", 8), "", {"6139990000011"}},
      {"a person's digits and Enter reach it, in order", typed("12\n", 200), "v1^1v2^2v\n^\n", {}},
      {"three fast digits are typing", typed("123\n", 5), "v1^1v2^2v3^3v\n^\n", {}},
      {"Enter long after a fast run is typing", [] {
         auto k = typed("4711", 5);
         k.push_back({'v', '\n', 400});
         k.push_back({'^', '\n', 0});
         return k;
       }(), "v4^4v7^7v1^1v1^1v\n^\n", {}},
      {"Shift around each digit (AZERTY) is part of the scan", [] {
         std::vector<Key> k;
         for (const char c : std::string("6123")) {
           k.push_back({'v', 'S', 0});
           k.push_back({'v', c, 6});
           k.push_back({'^', c, 0});
           k.push_back({'^', 'S', 0});
         }
         k.push_back({'v', '\n', 6});
         k.push_back({'^', '\n', 0});
         return k;
       }(), "vS", {"6123"}},
      {"a letter ends the run: the held keys, then the letter", [] {
         auto k = typed("12", 5);
         k.push_back({'v', 'a', 5});
         return k;
       }(), "v1^1v2^2va", {}},
  };
  for (const auto& row : rows) {
    const Outcome out = feed(row.keys, false);
    EXPECT_EQ(out.received, row.received) << row.what;
    EXPECT_EQ(out.codes, row.codes) << row.what;
  }
}

TEST(ScanKeys, HandsOnWhatItHeldOnceTheKeysStop) {
  const Outcome out = feed(typed("42", 5), true);
  EXPECT_EQ(out.received, "v4^4v2^2");
  EXPECT_TRUE(out.codes.empty());
}

}  // namespace
