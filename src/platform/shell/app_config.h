#pragma once
// The launcher's build-time configuration: identity and the main window.

#include <string_view>

namespace qx::app_config {

inline constexpr std::string_view kProductName = "Quarrix Client";
inline constexpr std::string_view kVersion = "1.0.64";
inline constexpr std::string_view kAuthors = "Quarrix";
inline constexpr std::string_view kDescription =
    "Quarrix Client - Built for Performance. Designed for PvP.";
inline constexpr std::string_view kPackageName = "quarrix-client";
inline constexpr std::string_view kApplicationId = "net.quarrix.client";

// The main window.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMainPage = "index.html";
inline constexpr int kMainWidth = 1280;
inline constexpr int kMainHeight = 800;
inline constexpr int kMainMinWidth = 1024;
inline constexpr int kMainMinHeight = 680;

// The windows that get the command bridge and the window actions.
inline constexpr std::string_view kRecorderHudLabel = "recorder-hud";
inline bool is_bridged_label(std::string_view label) {
  return label == kMainLabel || label == kRecorderHudLabel;
}

// The page's own origin in the desktop shell.
inline constexpr std::string_view kPageScheme = "quarrix";
inline constexpr std::string_view kPageOrigin = "quarrix://app";

}  // namespace qx::app_config
