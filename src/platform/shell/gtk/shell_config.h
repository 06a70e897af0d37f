#pragma once
// The desktop shell's fixed configuration: the main window, the windows that
// get the command bridge, and the page's own origin.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace qx::gtk::shell_config {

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
// The window event that tells our page a host's certificate has been allowed
// (detail: the host), so that it loads again what failed to come from there.
inline constexpr std::string_view kHostAllowedEvent = "quarrix:host-allowed";

// Events reach each page in deliveries (PageDelivery): at most one a frame, each
// once the page has drawn the last; a page that draws no frame (a hidden
// window) answers after the frame wait, and one that does not answer at all is
// not waited for past the answer wait.
struct DeliveryTiming {
  std::chrono::milliseconds frame{16};
  std::chrono::milliseconds frame_wait{1000};
  std::chrono::milliseconds answer_wait{3000};
};
// Of a stream's lines, a delivery carries the newest that the page's console
// keeps, at most.
inline constexpr std::size_t kDeliveryLineKeep = 400;

}  // namespace qx::gtk::shell_config
