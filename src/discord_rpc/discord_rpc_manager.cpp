/*
 * Runs the presence: callers change one mutex-guarded record (app id, activity, change counter)
 * and notify a condition variable, and a worker thread turns that record into IPC traffic. A
 * config thread fetches the app id once from the site feed, stores it and passes it to
 * set_discord_app_id, which wakes the worker like any other change. The worker stays connected
 * only while the activity is not hidden and an id of at least 16 digits is known. It reconnects
 * when the id changes and sends again after every counter change or new connection.
 */
#include "discord_rpc/discord_rpc_manager.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "discord_rpc/loader_names.h"
#include "discord_rpc/presence_text.h"
#include "downloads/answer_fetch.h"
#include "platform/build_info.h"
#include "platform/http/url_judge.h"
#include "platform/json/member.h"
#include "platform/json/value.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::discord_rpc {

namespace {

// An id shorter than this after stripping non-digits counts as unknown: the fetch discards it,
// set_discord_app_id ignores it and the worker stays disconnected.
constexpr std::size_t kMinIdDigits = 16;

// Linux limits thread names to 15 characters plus the NUL; both names used here fit, and the
// call's result is ignored.
void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

std::optional<std::string> fetch_discord_app_id(http::Engine& engine, const SiteConfig& site,
                                                std::chrono::milliseconds limit) {
  if (!site.is_set()) return std::nullopt;
  http::Request request = http::Request::get(site.base_url + kFeedPath);
  request.user_agent = build::kShortUserAgent;
  request.total_timeout = limit;
  request.max_redirects = 10;
  // Redirects are followed only within the site's own host, compared in lower case.
  request.redirect_allowed = http::redirects_within({text::to_lower_ascii(site.host)});

  downloads::AnswerOptions options;
  options.cap = kFeedMaxBytes;  // an answer this large is not a feed
  options.success_only = true;
  const downloads::TransferOutcome answer =
      downloads::fetch_answer(engine, std::move(request), options);
  // A transport failure, a non-success status, an answer over the cap, unparsable JSON or a
  // missing or non-string member all yield nothing.
  if (!answer.ok()) return std::nullopt;
  const auto doc = json::parse_value(answer.body, "");
  if (!doc.ok()) return std::nullopt;
  const std::string* id = json::string_ref(json::member(*doc, "client"), "discordRpcAppId");
  if (id == nullptr) return std::nullopt;
  // Built in the answer itself: GCC 12 at -O2 reads the move of a short
  // string into an optional as a copy past its inline buffer.
  std::optional<std::string> digits(std::in_place, digits_only(*id));
  // Digits are counted after stripping, so "12-34" becomes "1234" and is refused, while an
  // 18-digit id passes.
  if (digits->size() < kMinIdDigits) return std::nullopt;
  return digits;
}

DiscordRpcManager::DiscordRpcManager(const db::AppDb& db, http::Engine& engine, SiteConfig site,
                                     IpcSettings ipc, DiscordTimings timings)
    : ipc_(std::move(ipc)), timings_(timings) {
  ipc_.site = std::move(site);
  // The stored id is reduced to digits but not length-checked here; the worker will not connect
  // while it has fewer than 16.
  app_id_ = digits_only(db::kv_get(db, kAppIdKey).value_or(""));
  try {
    // The lambda copies db and holds engine by reference, so the engine must outlive the manager;
    // the destructor joins this thread.
    config_ = std::thread([this, db, &engine] { config_thread(db, engine); });
  } catch (const std::system_error&) {
    // If the config thread cannot start, config_done() reports true at once instead of waiting for
    // a fetch that never comes.
    config_done_ = true;  // no fetch this run
  }
  try {
    // If the worker cannot start, the record is still updated but nothing is ever sent.
    worker_ = std::thread([this] { worker(); });
  } catch (const std::system_error&) {
  }
}

DiscordRpcManager::~DiscordRpcManager() {
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under the lock, so the worker's check before its wait cannot miss it. The
    // worker is joined first, then the config thread, which may still be inside its fetch for up
    // to fetch_limit.
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (config_.joinable()) config_.join();
}

void DiscordRpcManager::config_thread(const db::AppDb& db, http::Engine& engine) {
  name_thread("qrx-rpc-config");
  if (auto id = fetch_discord_app_id(engine, ipc_.site, timings_.fetch_limit)) {
    (void)db::kv_set(db, kAppIdKey, *id);
    set_discord_app_id(*id);
  }
  std::lock_guard lock(mu_);
  config_done_ = true;
}

void DiscordRpcManager::change_locked() {
  // The counter lets the worker tell a change made while it was busy from a timed or spurious
  // wakeup.
  ++changes_;
  cv_.notify_all();
}

std::string DiscordRpcManager::discord_app_id() {
  std::lock_guard lock(mu_);
  return app_id_;
}

void DiscordRpcManager::set_discord_app_id(std::string_view id) {
  std::string digits = digits_only(id);
  std::lock_guard lock(mu_);
  // An equal id counts no change, so setting the same id again forces neither a reconnect nor a
  // resend.
  if (digits.size() < kMinIdDigits || digits == app_id_) return;
  app_id_ = std::move(digits);
  change_locked();
}

void DiscordRpcManager::show_launcher_presence() {
  std::lock_guard lock(mu_);
  // The same kind returns early, so repeated calls cause no resend; show_playing_presence has no
  // such check.
  if (activity_.kind == DiscordActivity::Kind::Launcher) return;
  activity_ = DiscordActivity::launcher();
  change_locked();
}

void DiscordRpcManager::hide_presence() {
  std::lock_guard lock(mu_);
  if (activity_.kind == DiscordActivity::Kind::Hidden) return;
  activity_ = DiscordActivity::hidden();
  change_locked();
}

void DiscordRpcManager::show_playing_presence(std::string_view profile_name,
                                              std::string_view game_version,
                                              std::string_view loader_id,
                                              const std::optional<std::string>& server_address) {
  const std::string loader = loader_display_name(loader_id);
  const std::string version = text::trim(game_version);
  const std::string name = text::trim(profile_name);
  DiscordActivity playing;
  playing.kind = DiscordActivity::Kind::Playing;
  // "Minecraft 1.21.11 · Fabric" (a middle dot between spaces).
  playing.details = fit_presence_text("Minecraft " + version + " \u00B7 " + loader);
  // The state prefers the trimmed server, then the profile, then fixed text: no server and the
  // profile "Survival" give "Profile: Survival".
  const std::string server = server_address ? text::trim(*server_address) : std::string();
  if (!server.empty())
    playing.state = fit_presence_text("Playing " + server);
  else if (!name.empty())
    playing.state = fit_presence_text("Profile: " + name);
  else
    playing.state = "In Game";
  // When the trimmed profile name is empty, the game version takes its place after the middle dot.
  playing.large_text =
      fit_presence_text("Quarrix Client \u00B7 " + (name.empty() ? version : name));
  // The start time is taken on each call, so every call restarts the elapsed time the client
  // shows.
  playing.start = time::now_unix_seconds();
  std::lock_guard lock(mu_);
  activity_ = std::move(playing);
  change_locked();
}

std::uint64_t DiscordRpcManager::change_counter() const {
  std::lock_guard lock(mu_);
  return changes_;
}

DiscordActivity DiscordRpcManager::activity() const {
  std::lock_guard lock(mu_);
  return activity_;
}

bool DiscordRpcManager::config_done() const {
  std::lock_guard lock(mu_);
  return config_done_;
}

void DiscordRpcManager::worker() {
  name_thread("qrx-discord-rpc");
  // The connection belongs to this thread alone; the lock is held only to take a snapshot or to
  // wait, never during IPC.
  std::optional<DiscordIpcConnection> connection;
  // The change counter of the last activity the open connection took. Two
  // plain values: GCC 12 at -O2 takes an optional counter for uninitialised.
  bool delivered_any = false;
  std::uint64_t delivered = 0;
  for (;;) {
    std::string id;
    DiscordActivity wanted;
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      id = app_id_;
      wanted = activity_;
      seen = changes_;
    }

    // A hidden activity or a missing id closes any open connection with a close frame, then idles;
    // the wait is skipped when a change arrived after the snapshot.
    if (wanted.kind == DiscordActivity::Kind::Hidden || id.size() < kMinIdDigits) {
      if (connection) {
        close_discord_ipc(std::move(*connection));
        connection.reset();
      }
      std::unique_lock lock(mu_);
      if (changes_ == seen && !stopping_) cv_.wait_for(lock, timings_.idle_wait);
      continue;
    }

    // The id is sent only in the handshake, so a changed id needs a new connection.
    if (connection && connection->app_id != id) {
      close_discord_ipc(std::move(*connection));
      connection.reset();
    }
    if (!connection) {
      connection = connect_discord_ipc(id, ipc_);
      // A new connection clears the delivery mark, so the current activity is sent even if its
      // counter went out over an earlier connection.
      if (connection) delivered_any = false;
    }
    // While connected with no change, the loop wakes every connected_wait without sending.
    if (connection && (!delivered_any || delivered != seen)) {
      if (send_discord_activity(*connection, wanted, ipc_).ok()) {
        delivered_any = true;
        delivered = seen;
      } else {
        // A failed send or reply drops the socket, and the next pass reconnects and sends again.
        connection.reset();  // no close frame: the socket is broken
      }
    }
    const auto wait = connection ? timings_.connected_wait : timings_.idle_wait;
    std::unique_lock lock(mu_);
    // Comparing the counter under the same lock that guards the wait closes the gap after the
    // snapshot: a change made meanwhile skips the wait.
    if (changes_ == seen && !stopping_) cv_.wait_for(lock, wait);
  }
  // On stop, an open connection still gets its close frame.
  if (connection) close_discord_ipc(std::move(*connection));
}

}  // namespace qx::discord_rpc
