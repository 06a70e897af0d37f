#pragma once
// The desktop's key state from the X server of $DISPLAY (X11 and XWayland; a
// pure Wayland session has no global key state). The poller owns its own
// connection; a missing display or a lost server makes every key read as up,
// and a new connection is tried every 5 s.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "recorder_and_import/recorder/hotkeys.h"

struct xcb_connection_t;

namespace qx::recorder {

class X11KeySource final : public KeySource {
 public:
  // An empty display name means $DISPLAY.
  explicit X11KeySource(std::string display = {});
  ~X11KeySource() override;
  X11KeySource(const X11KeySource&) = delete;
  X11KeySource& operator=(const X11KeySource&) = delete;

  void refresh() override;
  bool is_down(int vk) const override;
  bool connected() const { return conn_ != nullptr; }

 private:
  void connect();
  void disconnect();
  bool load_mapping();

  std::string display_;
  xcb_connection_t* conn_ = nullptr;
  std::chrono::steady_clock::time_point next_try_{};
  std::uint8_t keymap_[32] = {};
  // Virtual-key code → every keycode that holds one of its keysyms on any level.
  std::map<int, std::vector<std::uint8_t>> keycodes_;
};

}  // namespace qx::recorder
