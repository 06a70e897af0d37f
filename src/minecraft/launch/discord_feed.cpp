/*
 * Fetches the site's client feed over HTTP and pulls a Discord application id out of it, blocking
 * until the stream ends. The three sink callbacks share one `Read` state. The head records
 * success. The data callback appends the body up to `kFeedMaxBytes`. The done callback fulfils the
 * promise the caller waits on. The body is then parsed as JSON without exceptions, and any missing
 * or mistyped field yields the empty string.
 */
#include "minecraft/launch/discord_feed.h"

#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "discord_rpc/loader_names.h"

namespace qx::minecraft {

std::string fetch_feed_discord_id(http::Engine& engine, const SiteConfig& site) {
  if (!site.is_set()) return {};
  http::Request req = http::Request::get(site.base_url + kFeedPath);
  req.user_agent = kFeedUserAgent;
  req.total_timeout = kFeedTimeout;

  struct Read {
    bool success = false;
    std::string body;
    std::promise<bool> done;
  };
  // Each callback captures its own copy of this pointer, so the state is shared by all three and
  // by this frame.
  auto read = std::make_shared<Read>();
  auto finished = read->done.get_future();
  http::StreamSink sink;
  sink.on_head = [read](const http::Head& head) {
    read->success = head.success();
    // Success is both recorded for `on_done` and returned to the engine.
    return read->success;
  };
  sink.on_data = [read](std::string_view piece) {
    // An answer this large is not a feed; stop rather than hold it.
    if (read->body.size() + piece.size() > kFeedMaxBytes) return false;
    read->body.append(piece);
    return true;
  };
  // True only when the transport status is ok and the head succeeded.
  sink.on_done = [read](const Status& st) { read->done.set_value(st.ok() && read->success); };
  engine.stream(std::move(req), std::move(sink));
  // Blocks until `on_done` has run.
  if (!finished.get()) return {};

  // With no callback and exceptions off, bad JSON gives a discarded value instead of throwing.
  const auto doc = nlohmann::json::parse(read->body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto client = doc.find("client");
  if (client == doc.end() || !client->is_object()) return {};
  const auto id = client->find("discordRpcAppId");
  if (id == client->end() || !id->is_string()) return {};
  std::string digits = discord_rpc::digits_only(id->get<std::string>());
  // For example, "abc-123" keeps only "123", which is too short, so the result is empty.
  if (digits.size() < 16) return {};
  return digits;
}

}  // namespace qx::minecraft
