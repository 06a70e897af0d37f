// The Microsoft sign-in in the real GTK window against the fake internet: the
// launcher runs unchanged with HTTPS_PROXY and SSL_CERT_FILE pointing at it.
// Where the tokens go depends on the session bus: CMake also runs these tests
// under a private bus with a keyring daemon (QX_REQUIRE_SECRET_SERVICE set);
// otherwise the bus address names nothing and the tokens must go to the file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "auth/ms_service_fakes.h"
#include "auth/ms_tokens.h"
#include "fakenet/fakenet.h"
#include "launcher_harness.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

using nlohmann::json;

constexpr const char* kAuthorizePath = "/oauth20_authorize.srf";
constexpr const char* kRedirect = "https://login.live.com/oauth20_desktop.srf";

// A stand-in for the authorize page: the player's "Continue" leads to the redirect URL.
std::string authorize_page() {
  return std::string(R"(<!doctype html><title>Sign in to your account</title>)"
                     R"(<button id="continue" onclick="location.href=')") +
         kRedirect + R"(?code=M.C5-the-code&state=unused'">Continue</button>)";
}

class MsSignInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_REQUIRE_DISPLAY();
    keyring_ = std::getenv("QX_REQUIRE_SECRET_SERVICE") != nullptr;
    if (!keyring_)
      bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string());
    net_.route("login.live.com", kAuthorizePath, [](const fakenet::Request&) {
      return fakenet::Reply::text(200, authorize_page(), "text/html; charset=utf-8");
    });
  }

  // Starts the sign-in from the page; its answer lands in window.__signIn.
  static void start_sign_in(gtk::GtkShell& shell) {
    auto r = shell.call_in_page(
        "main",
        "window.webkit.messageHandlers.qxIpc.postMessage(JSON.stringify({cmd: "
        "'accounts_sign_in_microsoft', args: {}})).then(t => { window.__signIn = JSON.parse(t); "
        "}); return true;");
    ASSERT_TRUE(r.ok()) << r.message();
  }

  // The sign-in window's label once it is open.
  static std::string wait_for_sign_in_window(gtk::GtkShell& shell) {
    for (int i = 0; i < 400; ++i) {
      for (const auto& label : shell.window_labels())
        if (label.rfind("ms-auth-", 0) == 0) return label;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  std::vector<fakenet::Request> requests_to(const std::string& path) const {
    std::vector<fakenet::Request> out;
    for (auto& r : net_.requests())
      if (r.host == "login.live.com" && r.path == path) out.push_back(r);
    return out;
  }

  TempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", (home_ / "data").string()};
  ScopedEnv homeenv_{"HOME", home_.path().string()};
  fakenet::Server net_;
  ScopedEnv proxy_{"HTTPS_PROXY", net_.proxy_url()};
  ScopedEnv proxy_lower_{"https_proxy", net_.proxy_url()};
  ScopedEnv all_{"all_proxy", std::nullopt};
  ScopedEnv no_proxy_{"no_proxy", std::nullopt};
  ScopedEnv no_proxy_upper_{"NO_PROXY", std::nullopt};
  ScopedEnv ca_{"SSL_CERT_FILE", net_.ca_path().string()};
  std::optional<ScopedEnv> bus_;
  bool keyring_ = false;
};

TEST_F(MsSignInWindow, TheRedirectWithACodeSignsInAndStoresTheTokens) {
  auth::fakes::ChainServices{}.install(net_);
  net_.route("login.live.com", "/oauth20_token.srf", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"access_token", "ms-access"}, {"refresh_token", "ms-refresh"}});
  });
  const std::string account_id = "ms_" + auth::fakes::kFakeProfileId;

  const int status = run_launcher([&](gtk::GtkShell& shell) {
    start_sign_in(shell);
    const std::string label = wait_for_sign_in_window(shell);
    ASSERT_FALSE(label.empty()) << "no sign-in window opened";
    // The outside page, fetched from the fake internet through the proxy over TLS.
    ASSERT_EQ(wait_for(shell, label, "document.getElementById('continue') && document.title"),
              "Sign in to your account");
    const auto uri = shell.page_uri(label);
    EXPECT_EQ(uri.ok() ? uri->rfind(std::string("https://login.live.com") + kAuthorizePath, 0)
                       : std::string::npos,
              0u);
    // It gets no bridge to the launcher.
    EXPECT_EQ(*shell.call_in_page(label,
                                  "return !(window.webkit && window.webkit.messageHandlers "
                                  "&& window.webkit.messageHandlers.qxIpc);"),
              true);

    // Clicked after the call has answered: the redirect closes the window, which may
    // otherwise come before the answer and cancel it.
    ASSERT_TRUE(shell
                    .call_in_page(label,
                                  "setTimeout(() => document.getElementById('continue').click(), "
                                  "0); return true;")
                    .ok());
    const json answer = wait_for(shell, "main", "window.__signIn");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"]["id"], account_id);
    EXPECT_EQ(answer["value"]["username"], "Steve");
    EXPECT_FALSE(shell.window_exists(label));

    const json listed = post_ipc(shell, "main", "accounts_list", json::object());
    EXPECT_EQ(listed["value"]["activeAccountId"], account_id) << listed;
    ASSERT_EQ(listed["value"]["accounts"].size(), 1u) << listed;
  });
  EXPECT_EQ(status, 0);

  const auto authorize = requests_to(kAuthorizePath);
  ASSERT_EQ(authorize.size(), 1u);
  EXPECT_TRUE(authorize[0].via_proxy);
  EXPECT_NE(authorize[0].query.find("response_type=code"), std::string::npos);
  // The redirect is caught in the window and never fetched.
  EXPECT_TRUE(requests_to("/oauth20_desktop.srf").empty());
  const auto exchange = requests_to("/oauth20_token.srf");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_NE(exchange[0].body.find("&code=M.C5-the-code&grant_type=authorization_code"),
            std::string::npos)
      << exchange[0].body;

  const auto file = paths::app_data_dir() / "ms_tokens.json";
  if (keyring_) {
    EXPECT_FALSE(fs::exists(file));
    auto vault = auth::make_secret_service_vault();
    ASSERT_TRUE(vault) << "the keyring stopped answering";
    auth::MsTokenStore store(std::move(vault));
    const auto tokens = store.load_ms_tokens(account_id);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->ms_refresh_token, "ms-refresh");
    EXPECT_EQ(tokens->mc_access_token, "mc-token");
  } else {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auth::MsTokenStore store(auth::make_file_vault(paths::app_data_dir()));
    const auto tokens = store.load_ms_tokens(account_id);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->mc_access_token, "mc-token");
  }
}

TEST_F(MsSignInWindow, ClosingTheWindowEndsTheSignIn) {
  const int status = run_launcher([&](gtk::GtkShell& shell) {
    start_sign_in(shell);
    const std::string label = wait_for_sign_in_window(shell);
    ASSERT_FALSE(label.empty()) << "no sign-in window opened";
    ASSERT_EQ(wait_for(shell, label, "!!document.getElementById('continue')"), true);
    // The outside page cannot bring up our own page in its window.
    ASSERT_TRUE(
        shell.call_in_page(label, "location.href = 'quarrix://app/index.html'; return true;").ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto uri = shell.page_uri(label);
    EXPECT_EQ(uri.ok() ? uri->rfind("https://login.live.com/", 0) : std::string::npos, 0u);

    ASSERT_TRUE(shell.close_window(label).ok());
    const json answer = wait_for(shell, "main", "window.__signIn");
    EXPECT_EQ(answer, (json{{"ok", false}, {"error", "Microsoft sign-in window was closed."}}));
    EXPECT_EQ(post_ipc(shell, "main", "accounts_list", json::object())["value"]["accounts"],
              json::array());
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(requests_to("/oauth20_token.srf").empty());
}

}  // namespace
}  // namespace qx::testing
