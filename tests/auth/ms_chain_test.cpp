/*
 * Tests the Microsoft sign-in chain against a fake network. MsChain drives xbox_minecraft_login
 * through five fake services and checks the exact requests, the account and tokens it builds, and
 * that each spoiled answer stops the chain with its sentence. ExpiryAndDashes pins the token
 * expiry rule and UUID dashing. MsSignIn runs sign_in_microsoft on a worker thread against a
 * headless shell and drives its window by navigating and closing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "auth/engine_json_client.h"
#include "auth/ms_login_chain.h"
#include "auth/ms_service_fakes.h"
#include "auth/ms_sign_in.h"
#include "db/kv_keys.h"
#include "db/store_fixture.h"
#include "fakenet/fakenet.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/eventually.h"

namespace qx::auth {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;
// A fixed clock makes expiry times and the window label predictable; its three functions give
// seconds, milliseconds and the createdAt text.
const ChainClock kClock{[] { return kNow; }, [] { return kNow * 1000; },
                        [] { return std::string("2027-01-15T08:00:00+00:00"); }};
const std::string& kProfileId = fakes::kFakeProfileId;
using Services = fakes::ChainServices;

class MsChain : public ::testing::Test {
 protected:
  // Every request the engine makes goes to the fake server, which records it for the assertions.
  MsChain() { net_.route_engine(engine_); }
  Result<MicrosoftSession> run(const Services& s) {
    s.install(net_);
    EngineJsonClient client(engine_);
    // Fixed Microsoft access and refresh tokens go in and come back unchanged in the session's
    // tokens.
    return xbox_minecraft_login(client, "ms-access", "ms-refresh", kClock);
  }
  fakenet::Server net_;
  http::Engine engine_;
};

TEST_F(MsChain, SendsTheExactRequestsAndBuildsTheSession) {
  const auto session = run(Services{});
  ASSERT_TRUE(session.ok()) << session.message();
  const auto reqs = net_.requests();
  // One request per step: Xbox user authentication, XSTS authorization, the Minecraft login, the
  // entitlement check and the profile.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(
      reqs[0].body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access","SiteName":"user.auth.xboxlive.com"},)"
      R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(reqs[0].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
                          R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  // The identity token joins the user hash from the first answer with the XSTS token from the
  // second.
  EXPECT_EQ(reqs[2].body, R"({"identityToken":"XBL3.0 x=user-hash;xsts-token"})");
  EXPECT_EQ(reqs[3].method, "GET");
  EXPECT_EQ(reqs[3].headers.get("Authorization"), "Bearer mc-token");
  EXPECT_EQ(reqs[4].path, "/minecraft/profile");
  EXPECT_EQ(reqs[4].headers.get("Authorization"), "Bearer mc-token");
  EXPECT_FALSE(reqs[0].headers.has("User-Agent"));

  const auto& a = session->account;
  EXPECT_EQ(a.id, "ms_" + kProfileId);
  EXPECT_EQ(a.type, "microsoft");
  EXPECT_EQ(a.username, "Steve");
  EXPECT_EQ(a.uuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(a.skinUrl, "https://textures.example/skin");
  EXPECT_TRUE(a.hasMinecraftEntitlement);
  EXPECT_EQ(a.createdAt, "2027-01-15T08:00:00+00:00");
  // 3480 is 3600 less 120, the same expiry ExpiryAndDashes expects for an expires_in of 3600.
  EXPECT_EQ(session->tokens, (StoredMsTokens{"ms-access", "ms-refresh", "mc-token", kNow + 3480}));
}

TEST_F(MsChain, EachStepFailsWithItsSentenceAndSendsNothingAfter) {
  // Each case spoils one service answer. The expected request count shows the chain stopped at
  // that step and sent nothing later.
  struct Case {
    std::function<void(Services&)> spoil;
    const char* message;
    std::size_t requests;
  } cases[] = {
      {[](Services& s) {
         // The first answer, replaced by an object holding only an XErr code, fails the first
         // step.
         s.xbl = {{"XErr", 2148916233}};
       },
       "Xbox Live auth failed", 1},
      {[](Services& s) { s.xbl.erase("DisplayClaims"); }, "Missing Xbox user hash", 1},
      {[](Services& s) { s.xbl["DisplayClaims"]["xui"] = json::array(); }, "Missing Xbox user hash",
       1},
      {[](Services& s) { s.xbl["DisplayClaims"]["xui"][0]["uhs"] = 5; }, "Missing Xbox user hash",
       1},
      {[](Services& s) { s.xsts = json::object(); }, "XSTS authorization failed", 2},
      {[](Services& s) {
         s.login = {{"error", "x"}};
       },
       "Minecraft Services login failed", 3},
      {[](Services& s) {
         // An empty items list and a missing one give the same ownership sentence after the
         // entitlement request.
         s.entitlements = {{"items", json::array()}};
       },
       "This Microsoft account does not own Minecraft: Java Edition.", 4},
      {[](Services& s) { s.entitlements = json::object(); },
       "This Microsoft account does not own Minecraft: Java Edition.", 4},
      {[](Services& s) { s.profile.erase("id"); }, "Could not read Minecraft profile UUID", 5},
      {[](Services& s) { s.profile["name"] = nullptr; }, "Could not read Minecraft username", 5},
  };
  for (const auto& c : cases) {
    // Each case gets its own server and engine, so one case's requests are not counted in the
    // next.
    fakenet::Server net;
    http::Engine engine;
    net.route_engine(engine);
    Services s;
    c.spoil(s);
    s.install(net);
    EngineJsonClient client(engine);
    const auto r = xbox_minecraft_login(client, "a", "r", kClock);
    // Success prints as "<ok>", so a chain that passes compares unequal to every expected
    // sentence.
    EXPECT_EQ(r.ok() ? std::string("<ok>") : r.message(), c.message);
    EXPECT_EQ(net.requests().size(), c.requests) << c.message;
  }
}

TEST_F(MsChain, NonJsonAnswerGivesTheClientsText) {
  // An empty text body with status 401 is not JSON. The test expects a non-empty message other
  // than the step's own sentence.
  net_.route("user.auth.xboxlive.com", "/user/authenticate",
             [](const fakenet::Request&) { return fakenet::Reply::text(401, ""); });
  EngineJsonClient client(engine_);
  const auto r = xbox_minecraft_login(client, "a", "r", kClock);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message(), "Xbox Live auth failed");
  EXPECT_FALSE(r.message().empty());
}

// The cases expect kNow plus an integer expires_in less 120, but at least kNow plus 300. A missing
// key, a float, a string or a value beyond the signed 64-bit range gives kNow plus 86400 less 120,
// and INT64_MAX stays INT64_MAX instead of overflowing.
TEST(MsChainRules, ExpiryAndDashes) {
  struct Case {
    json answer;
    std::int64_t expires_at;
  } cases[] = {
      {json::object(), kNow + 86280},
      {{{"expires_in", 3600}}, kNow + 3480},
      {{{"expires_in", 400}}, kNow + 300},
      {{{"expires_in", 0}}, kNow + 300},
      {{{"expires_in", -9223372036854775807LL - 1}}, kNow + 300},
      {{{"expires_in", 3600.0}}, kNow + 86280},
      {{{"expires_in", "3600"}}, kNow + 86280},
      {{{"expires_in", 18446744073709551615ULL}}, kNow + 86280},
  };
  for (const auto& c : cases)
    EXPECT_EQ(token_expiry(kNow, c.answer), c.expires_at) << c.answer.dump();
  EXPECT_EQ(token_expiry(kNow, {{"expires_in", INT64_MAX}}), INT64_MAX);
  // A 32-character id gains dashes in 8-4-4-4-12 groups, while "short" comes back unchanged.
  EXPECT_EQ(dashed_uuid("0123456789abcdef0123456789abcdef"),
            "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(dashed_uuid("short"), "short");
}

class MsSignIn : public db::testing::StoreTest {
 protected:
  // Every fake service is installed once for each test here; single tests add their own route for
  // the token exchange.
  MsSignIn() {
    net_.route_engine(engine_);
    Services{}.install(net_);
  }
  // Runs the sign-in on a worker thread, as the task pool would.
  std::thread start(Result<db::AccountRecord>& out, db::AppDb& db) {
    // sign_in_microsoft finishes only after the window's outcome, so it runs on its own thread
    // while the test drives the shell. `out` and `db` are captured by reference and must outlive
    // the thread, which every test joins.
    return std::thread([&] {
      EngineJsonClient client(engine_);
      out = sign_in_microsoft(shell_, db, tokens_, client, kClock);
    });
  }
  std::string wait_for_window() {
    std::string label;
    // Polls until the shell reports a window, then takes the first label.
    qx::testing::eventually([&] {
      const auto labels = shell_.window_labels();
      if (!labels.empty()) label = labels.front();
      return !label.empty();
    });
    return label;
  }
  fakenet::Server net_;
  http::Engine engine_;
  HeadlessShell shell_;
  qx::testing::TempDir token_dir_;
  MsTokenStore tokens_{make_file_vault(token_dir_.path())};
};

TEST_F(MsSignIn, RedirectWithCodeStoresTheAccountAndTokens) {
  auto db = open();
  net_.route("login.live.com", "/oauth20_token.srf", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"access_token", "ms-access"}, {"token_type", "bearer"}});
  });
  Result<db::AccountRecord> out = err("not run");
  std::thread worker = start(out, db);
  const std::string label = wait_for_window();
  // The label ends in the fixed clock's millisecond value.
  ASSERT_EQ(label, "ms-auth-" + std::to_string(kNow * 1000));
  const auto spec = shell_.window(label);
  ASSERT_TRUE(spec);
  EXPECT_TRUE(spec->external);
  EXPECT_EQ(spec->title, "Sign in with Microsoft | Quarrix Client");
  EXPECT_EQ(spec->width, 520);
  EXPECT_EQ(spec->height, 680);
  EXPECT_EQ(spec->url.rfind("https://login.live.com/oauth20_authorize.srf?client_id=", 0), 0u);
  // navigate returns true for a page on the way and false for the redirect carrying the code,
  // after which the worker finishes.
  EXPECT_TRUE(shell_.navigate(label, "https://login.live.com/ppsecure/post.srf?x=1"));
  EXPECT_FALSE(shell_.navigate(label, "https://login.live.com/oauth20_desktop.srf?code=M.code-1"));
  worker.join();
  ASSERT_TRUE(out.ok()) << out.message();
  shell_.drain();  // the window's destruction notice finds the slot already used
  EXPECT_FALSE(shell_.window_exists(label));

  // The code exchange is the first recorded request, ahead of the chain's five.
  const auto exchange = net_.requests().front();
  EXPECT_EQ(exchange.path, "/oauth20_token.srf");
  EXPECT_EQ(exchange.headers.get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(exchange.body.find("client_id="), 0u);
  EXPECT_NE(exchange.body.find("&code=M.code-1&grant_type=authorization_code&redirect_uri="),
            std::string::npos);

  EXPECT_EQ(out->id, "ms_" + kProfileId);
  // The signed-in account becomes the active one, and it is the only account stored.
  EXPECT_EQ(db::kv_get(db, db::kv::kActiveAccountId), out->id);
  EXPECT_EQ(db::list_accounts(db).size(), 1u);
  const auto stored = tokens_.load_ms_tokens(out->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ms_refresh_token, "");  // the exchange gave none
  EXPECT_EQ(stored->mc_access_token, "mc-token");
}

TEST_F(MsSignIn, ClosingTheWindowOrAnErrorEndsTheCommand) {
  auto db = open();
  {
    Result<db::AccountRecord> out = err("not run");
    std::thread worker = start(out, db);
    const std::string label = wait_for_window();
    ASSERT_TRUE(shell_.close_window(label).ok());
    shell_.drain();
    worker.join();
    EXPECT_EQ(out.message(), "Microsoft sign-in window was closed.");
  }
  {
    Result<db::AccountRecord> out = err("not run");
    std::thread worker = start(out, db);
    const std::string label = wait_for_window();
    // An error redirect ends the sign-in with its error_description, with each "+" read as a
    // space.
    EXPECT_FALSE(shell_.navigate(
        label,
        "https://login.live.com/"
        "oauth20_desktop.srf?error=access_denied&error_description=The+user+declined"));
    worker.join();
    EXPECT_EQ(out.message(), "The user declined");
    EXPECT_TRUE(shell_.window_exists(label));  // the player closes it
  }
  // Neither outcome reached the network or stored an account.
  EXPECT_TRUE(net_.requests().empty());
  EXPECT_TRUE(db::list_accounts(db).empty());
}

TEST_F(MsSignIn, MissingAccessTokenInTheExchange) {
  auto db = open();
  net_.route("login.live.com", "/oauth20_token.srf", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"error", "invalid_grant"}}, 400);
  });
  Result<db::AccountRecord> out = err("not run");
  std::thread worker = start(out, db);
  // The exchange answers 400 without an access_token, so the chain never starts and only that one
  // request is made.
  shell_.navigate(wait_for_window(), "https://login.live.com/oauth20_desktop.srf?code=c");
  worker.join();
  EXPECT_EQ(out.message(), "Missing Microsoft access token");
  EXPECT_EQ(net_.requests().size(), 1u);
}

}  // namespace
}  // namespace qx::auth
