#pragma once
// What the back end needs of the desktop shell. The GTK shell implements it on
// the GTK main loop; the headless shell (tests, the browser-test bridge) keeps
// everything in memory.
//
// Every method may be called from any thread; implementations marshal to the
// main thread themselves. Events are delivered to the page in emit order.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/bridge.h"

namespace qx {

struct WindowSpec {
  std::string label;
  // An address outside the application (the sign-in page), or a path of the
  // embedded page such as "index.html?window=recorder-hud".
  std::string url;
  bool external = false;  // external windows never get the command bridge
  std::string title;
  int width = 800;
  int height = 600;
  bool centered = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  // Where the window's top-left corner goes, in logical pixels of the whole
  // screen; unset lets `centered` or the window manager decide.
  std::optional<std::pair<double, double>> position;
  // False keeps the keyboard focus where it is when the window appears, and the
  // window is not tied to "main" (which would minimise it along with "main").
  bool focus_on_map = true;
  // Asked before each navigation of the window (main thread); false blocks it.
  std::function<bool(const std::string& url)> on_navigation;
  // Told once when the window is gone (main thread).
  std::function<void()> on_destroyed;
};

struct MonitorInfo {
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.zip"
};

class Shell : public EventSink, public MainThread {
 public:
  // Builds what run() needs before the loop starts (the application's identity,
  // its window and security configuration, the embedded page's index). Start-up
  // calls it once, before run(), on a thread with an 8 MiB stack, and waits for it;
  // an error ends the program.
  virtual Status prepare_context() { return ok(); }

  // Opens the main window with the embedded page, answers the page's calls
  // through `handler`, and runs the event loop until the application exits.
  virtual Status run(CommandHandler& handler) = 0;
  // Ends the event loop; run() then returns.
  virtual void exit_app() = 0;

  virtual Status open_window(WindowSpec spec) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status close_window(const std::string& label) = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;

  // Shows a file, folder or address with the desktop's default handler.
  virtual Status open_with_default_handler(const std::string& uri) = 0;

  // Native pickers; they block the calling thread (never the main thread) until
  // the player answers; nullopt when cancelled.
  virtual std::optional<std::vector<std::string>> pick_files(const std::string& title,
                                                             const std::vector<FileFilter>& filters,
                                                             bool multiple) = 0;
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
};

}  // namespace qx
