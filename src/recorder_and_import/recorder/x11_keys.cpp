/*
 * Reads global key state from an X server over xcb. On first use and after any loss it connects
 * and builds a map from virtual keys to the keycodes carrying their keysyms. Each refresh drains
 * pending events, rebuilds the map on MappingNotify, and copies the server's 256-bit keymap.
 * is_down tests bits of that copy. Reconnects are tried at most once per kReconnectPeriod via
 * next_try_, and while disconnected every key reads as up.
 */
#include "recorder_and_import/recorder/x11_keys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace qx::recorder {

namespace {

constexpr auto kReconnectPeriod = std::chrono::seconds(5);

// X keysyms of each virtual key the hotkey texts can name.
std::map<int, std::vector<std::uint32_t>> keysyms_by_vk() {
  std::map<int, std::vector<std::uint32_t>> m;
  // Latin keysyms equal their ASCII codes, so each letter matches both its upper and lower case.
  for (int c = 'A'; c <= 'Z'; ++c)
    m[c] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c - 'A' + 'a')};
  for (int c = '0'; c <= '9'; ++c) m[c] = {static_cast<std::uint32_t>(c)};
  // F1 to F12 are consecutive both as virtual keys from kVkF1 and as keysyms.
  for (int n = 0; n < 12; ++n) m[kVkF1 + n] = {0xffbeu + static_cast<std::uint32_t>(n)};  // F1..F12
  m[kVkEnd] = {0xff57};                                                                   // End
  m[kVkHome] = {0xff50};                                                                  // Home
  m[kVkPause] = {0xff13};                                                                 // Pause
  m[kVkInsert] = {0xff63};                                                                // Insert
  m[kVkPrior] = {0xff55};                                                                 // Prior
  m[kVkNext] = {0xff56};                                                                  // Next
  m[kVkScroll] = {0xff14};                // Scroll_Lock
  m[kVkPrint] = {0xff61};                 // Print
  m[kVkControl] = {0xffe3, 0xffe4};       // Control_L, Control_R
  m[kVkShift] = {0xffe1, 0xffe2};         // Shift_L, Shift_R
  m[kVkMenu] = {0xffe9, 0xffea, 0xfe03};  // Alt_L, Alt_R, ISO_Level3_Shift (right Alt)
  return m;
}

}  // namespace

X11KeySource::X11KeySource(std::string display) : display_(std::move(display)) {}

X11KeySource::~X11KeySource() {
  disconnect();
}

// Clearing both the map and the keymap is what makes every key read as up while disconnected.
void X11KeySource::disconnect() {
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
  keycodes_.clear();
  std::memset(keymap_, 0, sizeof keymap_);
}

void X11KeySource::connect() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_try_) return;
  // The next attempt time is set before trying, so a failed attempt also waits the full period.
  // The first call passes because next_try_ starts at the clock's epoch.
  next_try_ = now + kReconnectPeriod;
  const char* name = display_.empty() ? std::getenv("DISPLAY") : display_.c_str();
  if (name == nullptr || *name == '\0') return;
  xcb_connection_t* c = xcb_connect(name, nullptr);
  // xcb_connect returns a connection object even on failure, and that object must still be
  // disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  conn_ = c;
  if (!load_mapping()) disconnect();
}

bool X11KeySource::load_mapping() {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const xcb_keycode_t min = setup->min_keycode;
  const xcb_keycode_t max = setup->max_keycode;
  // Keysyms come back per keycode per level, so entry i belongs to keycode min + i / per. Example:
  // with per = 4, entry 9 is keycode min + 2.
  auto cookie = xcb_get_keyboard_mapping(conn_, min, static_cast<std::uint8_t>(max - min + 1));
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(conn_, cookie, nullptr);
  if (!reply) return false;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  const int count = xcb_get_keyboard_mapping_keysyms_length(reply);
  keycodes_.clear();
  for (const auto& [vk, wanted] : keysyms_by_vk()) {
    std::vector<std::uint8_t>& codes = keycodes_[vk];
    for (int i = 0; per > 0 && i < count; ++i) {
      for (std::uint32_t w : wanted) {
        if (syms[i] != w) continue;
        const auto code = static_cast<std::uint8_t>(min + i / per);
        // One keycode's entries are contiguous, so checking only the last code drops repeats such
        // as 'a' and 'A' on the same key.
        if (codes.empty() || codes.back() != code) codes.push_back(code);
      }
    }
  }
  // xcb replies are malloc'd and freed with free.
  std::free(reply);
  return true;
}

void X11KeySource::refresh() {
  // Order matters: detect a dead connection, reconnect, drain events, remap, then query.
  if (conn_ && xcb_connection_has_error(conn_)) disconnect();
  if (!conn_) connect();
  if (!conn_) return;
  // A changed keyboard layout arrives as MappingNotify, which every client gets.
  bool remap = false;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
    if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY) remap = true;
    std::free(ev);
  }
  // A failed remap disconnects, so no keycode from an outdated layout is ever read.
  if (remap && !load_mapping()) {
    disconnect();
    return;
  }
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr);
  if (!reply) {
    disconnect();
    return;
  }
  // 32 bytes hold one bit for each of the 256 keycodes.
  std::memcpy(keymap_, reply->keys, sizeof keymap_);
  std::free(reply);
}

bool X11KeySource::is_down(int vk) const {
  auto it = keycodes_.find(vk);
  if (it == keycodes_.end()) return false;
  for (std::uint8_t code : it->second)
    if (keymap_[code / 8] & (1u << (code % 8))) return true;
  return false;
}

}  // namespace qx::recorder
