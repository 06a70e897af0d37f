#pragma once
// The floating recorder window: a small always-on-top window showing the
// running recording, and the two relays between it and the main window's page.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/shell/app.h"
#include "platform/shell/shell.h"

namespace qx::recorder {

inline constexpr const char* kHudLabel = "recorder-hud";
inline constexpr int kHudWidth = 258;
inline constexpr int kHudHeight = 48;
inline constexpr double kHudY = 14;

// Centred on the primary monitor, at least 12 logical pixels from its left edge.
double hud_x(const MonitorInfo& monitor);
// The window's settings; the position is set when the primary monitor is known.
WindowSpec hud_window_spec(const std::optional<MonitorInfo>& monitor);
// "recorder_set_floating_hud".
Status open_recorder_hud(const App& app, bool open);
// "recorder_hud_sync" and "recorder_hud_action".
Status hud_sync(App app, bool recording, bool paused, std::uint64_t elapsed_sec, bool mic_on);
Status hud_action(App app, const std::string& action);

}  // namespace qx::recorder
