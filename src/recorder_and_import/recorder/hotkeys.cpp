/*
 * Parses hotkey texts such as "Ctrl+Shift+F9" into modifier flags and a key code, and tests them
 * against a KeySource. set_hotkeys checks both texts and stores them under hotkeys_mu, then calls
 * ensure_hotkey_thread. That starts, once per RecorderState, a thread that copies the texts every
 * kPollPeriod and refreshes the source. Its HotkeyPoller then emits "recorder-hotkey" when a
 * hotkey goes from up to down.
 */
#include "recorder_and_import/recorder/hotkeys.h"

#include <utility>
#include <vector>

#include "db/value_bounds.h"
#include "recorder_and_import/recorder/x11_keys.h"

namespace qx::recorder {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::optional<int> key_code(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    // A single upper-case letter or digit is its own character code, e.g. "A" gives 65; lower case
    // gives none, so callers pass upper-cased names.
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= '0' && c <= '9') return c;
    return std::nullopt;
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    // "F0", "F01" and the like are refused; only "F1" to "F12" map, e.g. "F9" gives kVkF1 + 8.
    if (name[1] == '0') return std::nullopt;
    if (n >= 1 && n <= 12) return kVkF1 + n - 1;
    return std::nullopt;
  }
  static const std::pair<const char*, int> kNamed[] = {
      {"END", kVkEnd},           {"HOME", kVkHome},         {"PAUSE", kVkPause},
      {"INSERT", kVkInsert},     {"PAGEUP", kVkPrior},      {"PAGEDOWN", kVkNext},
      {"SCROLLLOCK", kVkScroll}, {"PRINTSCREEN", kVkPrint},
  };
  for (const auto& [n, code] : kNamed)
    if (name == n) return code;
  return std::nullopt;
}

ParsedHotkey parse_hotkey(const std::string& text) {
  ParsedHotkey out;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // Parts are upper-cased, so "ctrl+shift+f9" sets ctrl and shift with key F9; only the key part
    // is trimmed before lookup.
    const std::string part = ascii_upper(
        text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (part == "ALT") {
      out.alt = true;
    } else if (part == "CTRL" || part == "CONTROL") {
      out.ctrl = true;
    } else if (part == "SHIFT") {
      out.shift = true;
    } else {
      // The last part that is not a modifier decides the key.
      out.key = key_code(trim(part));
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return out;
}

bool hotkey_pressed(const std::string& text, const KeySource& keys) {
  const ParsedHotkey hk = parse_hotkey(text);
  // Extra held keys do not stop a match; only the named key and the named modifiers must be down.
  // An empty or unknown key never matches.
  if (!hk.key || !keys.is_down(*hk.key)) return false;
  if (hk.ctrl && !keys.is_down(kVkControl)) return false;
  if (hk.shift && !keys.is_down(kVkShift)) return false;
  if (hk.alt && !keys.is_down(kVkMenu)) return false;
  return true;
}

void HotkeyPoller::poll(const RecorderHotkeys& keys, const KeySource& source, const EmitFn& emit) {
  const bool toggle_down = hotkey_pressed(keys.toggle_key, source);
  // Edge-triggered: holding the keys emits once, and it fires again only after a poll sees them
  // up.
  if (toggle_down && !toggle_was_down_) emit("recorder-hotkey", {{"action", "toggle"}});
  const bool pause_down = hotkey_pressed(keys.pause_key, source);
  if (pause_down && !pause_was_down_) emit("recorder-hotkey", {{"action", "pause"}});
  toggle_was_down_ = toggle_down;
  pause_was_down_ = pause_down;
}

Status set_hotkeys(RecorderState& rec, const std::string& toggle_key, const std::string& pause_key,
                   EmitFn emit) {
  // The poll thread parses both texts at every poll: refused past their bound
  // before either is kept.
  QX_TRY(db::check_hotkey("The toggle hotkey", toggle_key));
  QX_TRY(db::check_hotkey("The pause hotkey", pause_key));
  {
    std::lock_guard lock(*rec.hotkeys_mu);
    // A text that is blank after trimming keeps the stored hotkey.
    if (std::string t = trim(toggle_key); !t.empty()) rec.hotkeys->toggle_key = std::move(t);
    if (std::string p = trim(pause_key); !p.empty()) rec.hotkeys->pause_key = std::move(p);
  }
  ensure_hotkey_thread(rec, std::move(emit));
  return ok();
}

void ensure_hotkey_thread(RecorderState& rec, EmitFn emit) {
  // exchange lets only the first caller start the thread, even when several sets race.
  if (rec.hotkey_thread_started.exchange(true)) return;
  std::shared_ptr<KeySource> source =
      rec.key_source ? rec.key_source() : std::make_shared<X11KeySource>();
  const Status started = rec.hotkey_thread.start([mu = rec.hotkeys_mu, hotkeys = rec.hotkeys,
                                                  source = std::move(source),
                                                  emit = std::move(emit)](const StopSignal& stop) {
    HotkeyPoller poller;
    // Ends once sleep_for reports the stop.
    while (!stop.sleep_for(kPollPeriod)) {
      RecorderHotkeys copy;
      {
        std::lock_guard lock(*mu);
        // Copied under the lock so the refresh and emit below run without holding it.
        copy = *hotkeys;
      }
      source->refresh();
      poller.poll(copy, *source, emit);
    }
  });
  // The next set tries again.
  if (!started.ok()) rec.hotkey_thread_started.store(false);
}

}  // namespace qx::recorder
