/*
 * Opens, shows or closes the floating recorder window and relays state and button actions between
 * it and the main page as app events. hud_x and hud_window_spec compute its placement from the
 * primary monitor in logical pixels.
 */
#include "recorder_and_import/recorder/recorder_hud.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace qx::recorder {

// Monitor sizes are physical pixels, so dividing by scale gives logical ones. Example: width 2560
// at scale 2 gives (1280 - 258) * 0.5 = 511; a 200-pixel monitor gives -29, raised to 12.
double hud_x(const MonitorInfo& monitor) {
  const double x = (monitor.width / monitor.scale - kHudWidth) * 0.5;
  // A NaN (0/0 from a zero width and zero scale) also falls back to 12 instead of reaching the
  // window position.
  const double clamped = std::isnan(x) ? 12.0 : std::max(12.0, x);
  // An X11 primary monitor need not sit at the screen's origin.
  const double origin = monitor.x / monitor.scale;
  return std::isfinite(origin) ? clamped + origin : clamped;
}

WindowSpec hud_window_spec(const std::optional<MonitorInfo>& monitor) {
  WindowSpec spec;
  spec.label = kHudLabel;
  spec.url = "index.html?window=recorder-hud";
  spec.title = "Quarrix Recorder";
  spec.width = kHudWidth;
  spec.height = kHudHeight;
  spec.centered = false;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focus_on_map = false;
  if (monitor) {
    // A non-finite offset, as from a zero scale, is replaced by 0 so only kHudY remains.
    const double origin_y = monitor->y / monitor->scale;
    spec.position =
        std::make_pair(hud_x(*monitor), kHudY + (std::isfinite(origin_y) ? origin_y : 0));
  }
  return spec;
}

// Closing an absent window is a no-op. An existing window is shown again rather than opened twice.
// Failures of close and show are ignored.
Status open_recorder_hud(const App& app, bool open) {
  Shell& shell = app.shell();
  if (!open) {
    if (shell.window_exists(kHudLabel)) (void)shell.close_window(kHudLabel);
    return ok();
  }
  if (shell.window_exists(kHudLabel)) {
    (void)shell.show_window(kHudLabel);
    return ok();
  }
  if (Status s = shell.open_window(hud_window_spec(shell.primary_monitor())); !s.ok())
    return err("Could not open floating recorder overlay: " + s.message());
  return ok();
}

// Always answers ok: the state goes out as an event whether or not the window is open.
Status hud_sync(App app, bool recording, bool paused, std::uint64_t elapsed_sec, bool mic_on) {
  nlohmann::ordered_json payload;
  payload["elapsedSec"] = elapsed_sec;
  payload["micOn"] = mic_on;
  payload["paused"] = paused;
  payload["recording"] = recording;
  app.emit("recorder-hud-state", std::move(payload));
  return ok();
}

Status hud_action(App app, const std::string& action) {
  nlohmann::ordered_json payload;
  payload["action"] = action;
  app.emit("recorder-hud-action", std::move(payload));
  return ok();
}

}  // namespace qx::recorder
