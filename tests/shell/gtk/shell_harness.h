#pragma once
// Runs a GtkShell on the test's main thread while a driver thread talks to the
// page, then ends the loop. Skips when no display is set.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell/embedded_page.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "support/temp_dir.h"

namespace qx::testing {

// Answers: "echo" with its args, "fail" with a sentence, "later" from another thread,
// "accounts_list" with one account and "profiles_list" with two profiles (the
// page's first start-up reads); anything else is not a command.
class FakeHandler final : public CommandHandler {
 public:
  ~FakeHandler() override {
    for (auto& t : later_) t.join();
  }
  bool handle(IpcRequest request, IpcReply reply) override {
    {
      std::lock_guard lock(mu_);
      seen_.push_back(request);
    }
    if (request.cmd == "echo") {
      reply(request.args);
    } else if (request.cmd == "fail") {
      reply(Error("Blocked unsafe URL protocol."));
    } else if (request.cmd == "later") {
      std::lock_guard lock(mu_);
      later_.emplace_back([reply, args = request.args] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply(nlohmann::json{{"late", args}});
      });
    } else if (request.cmd == "accounts_list") {
      reply(nlohmann::json{{"accounts",
                            {{{"id", "a1"},
                              {"type", "offline"},
                              {"username", "Builder_7"},
                              {"uuid", "u1"},
                              {"skinUrl", nullptr}}}},
                           {"activeAccountId", "a1"}});
    } else if (request.cmd == "profiles_list") {
      reply(
          nlohmann::json{{"profiles",
                          {{{"id", "p1"}, {"name", "Sky PvP"}, {"mcVersion", "1.21.4"}},
                           {{"id", "p2"}, {"name", "Vanilla Survival"}, {"mcVersion", "1.20.1"}}}},
                         {"activeProfileId", "p2"}});
    } else {
      return false;
    }
    return true;
  }
  std::vector<IpcRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<IpcRequest> seen_;
  std::vector<std::thread> later_;
};

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// Runs `drive` on its own thread once the main window's page has loaded.
inline void run_shell(CommandHandler& handler, const std::function<void(gtk::GtkShell&)>& drive,
                      bool lock_navigation = true, gtk::shell_config::DeliveryTiming timing = {}) {
  TempDir storage;
  AssetSource assets(embedded_page_assets());
  std::promise<void> loaded;
  std::once_flag once;
  gtk::GtkShellOptions options;
  options.storage_dir = storage.path();
  options.lock_navigation = lock_navigation;
  options.delivery_timing = timing;
  options.on_page_loaded = [&](const std::string& label) {
    if (label == "main") std::call_once(once, [&] { loaded.set_value(); });
  };
  gtk::GtkShell shell(assets, options);
  std::thread driver([&] {
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the page did not load";
    } else {
      drive(shell);
    }
    shell.exit_app();
  });
  Status s = shell.run(handler);
  driver.join();
  EXPECT_TRUE(s.ok()) << s.message();
}

// Polls the page until `expr` (a JavaScript expression) is truthy; returns its value.
inline nlohmann::json wait_for(gtk::GtkShell& shell, const std::string& label,
                               const std::string& expr,
                               std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto r = shell.call_in_page(label, "return (" + expr + ") || null;");
    if (r.ok() && !r->is_null()) return *r;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Whether the page has started: the splash goes only after the start-up's
// calls, once the page has installed its own event dispatcher.
inline bool page_started(gtk::GtkShell& shell) {
  return !wait_for(shell, "main",
                   "!!document.querySelector('[data-testid=title-bar]') && "
                   "!document.querySelector('[data-testid=splash]')")
              .is_null();
}

// A script for call_in_page: the page records in window.allowedHosts each host
// the shell says is allowed from now on.
inline constexpr const char* kHearAllowances =
    "window.allowedHosts = [];"
    "addEventListener('quarrix:host-allowed', e => window.allowedHosts.push(e.detail));"
    "return true;";

// Posts {cmd, args} from the page the way the page's transport does; returns the parsed
// envelope, or a sentence saying why there is none.
inline nlohmann::json post_ipc(gtk::GtkShell& shell, const std::string& label,
                               const std::string& cmd, const nlohmann::json& args) {
  nlohmann::json message{{"cmd", cmd}, {"args", args}};
  auto r = shell.call_in_page(label,
                              "const h = window.webkit && window.webkit.messageHandlers.qxIpc;"
                              "if (!h) return 'no handler';"
                              "try { return JSON.parse(await h.postMessage(" +
                                  nlohmann::json(message.dump()).dump() +
                                  ")); } catch (e) { return 'rejected: ' + e; }");
  if (!r.ok()) return r.message();
  return *r;
}

}  // namespace qx::testing

#define QX_REQUIRE_DISPLAY()                                \
  if (!::qx::testing::have_display())                       \
  GTEST_SKIP() << "needs DISPLAY (the test command starts " \
                  "Xvfb)"
