#pragma once
// Global recorder hotkeys: two combinations held as text, polled every 65 ms
// from the keyboard state of the whole desktop, each new press announced to
// every window as "recorder-hotkey". Nothing is grabbed: the keys still reach
// the focused program.

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/result.h"
#include "recorder_and_import/recorder/recorder_state.h"

namespace qx::recorder {

inline constexpr std::chrono::milliseconds kPollPeriod{65};

// Keys by their Windows virtual-key codes, which the hotkey texts are defined by.
enum Vk : int {
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkPause = 0x13,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkPrint = 0x2C,
  kVkInsert = 0x2D,
  kVkF1 = 0x70,
  kVkScroll = 0x91,
};

// "Is key K down now". refresh() takes one snapshot per poll; is_down() reads it.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual void refresh() = 0;
  virtual bool is_down(int vk) const = 0;
};

struct ParsedHotkey {
  bool ctrl = false, shift = false, alt = false;
  std::optional<int> key;  // none: the text never fires
};

// The key name's code ("F9", "A", "PAGEUP", ...), none for an unknown name.
std::optional<int> key_code(const std::string& name);
ParsedHotkey parse_hotkey(const std::string& text);
// True when the combination is held in the source's current snapshot.
bool hotkey_pressed(const std::string& text, const KeySource& keys);

using EmitFn = std::function<void(const std::string& event, nlohmann::ordered_json payload)>;

// One poll's edge detection; the flags belong to the two slots, not to the texts.
class HotkeyPoller {
 public:
  void poll(const RecorderHotkeys& keys, const KeySource& source, const EmitFn& emit);

 private:
  bool toggle_was_down_ = false;
  bool pause_was_down_ = false;
};

// "recorder_set_hotkeys": blank texts keep the stored ones; then starts the
// thread. A text past its bound (db/value_bounds.h) refuses the call: nothing
// is kept and no thread starts.
Status set_hotkeys(RecorderState& rec, const std::string& toggle_key, const std::string& pause_key,
                   EmitFn emit);
// Starts the poll thread on the state's `hotkey_thread` unless it was started
// before (one atomic exchange); it polls until the state ends it.
void ensure_hotkey_thread(RecorderState& rec, EmitFn emit);

}  // namespace qx::recorder
