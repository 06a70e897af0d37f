/*
 * Asks up to three status services in turn for one server's state and fills a db::ServerStatus
 * from the first answer that can be used. The address is trimmed and lowercased once, then
 * percent-encoded into each URL, and one client with shared timeouts and redirect and body limits
 * makes all three requests. The product site and the second service count only through `usable`.
 * The third service's answer is taken on any 2xx status, even with a body that is not JSON, and
 * only a transport failure or a non-2xx status there gives the "Server unreachable" record.
 */
#include "mods/server_status.h"

#include <optional>

#include "platform/build_info.h"
#include "platform/json/member.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::mods {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

bool is_blank(std::string_view s) {
  return text::trim(s).empty();
}

using qx::json::member;
using qx::json::member_at;
using qx::json::size_member;
using qx::json::string_member;

// Only a JSON string gives a value; a number or object under the key reads as absent rather than
// being converted.
std::optional<std::string> string_of(const json& v) {
  if (const std::string* text = v.get_ptr<const std::string*>()) return *text;
  return std::nullopt;
}

// Anything size_member does not return, such as a missing "players" object or key, counts as 0.
std::uint32_t count_of(const json& body, std::string_view key) {
  return static_cast<std::uint32_t>(size_member(member(body, "players"), key).value_or(0));
}

// The string elements of "motd"."clean" joined by single spaces.
std::optional<std::string> joined_clean(const json& body) {
  const json& clean = member_at(body, {"motd", "clean"});
  if (!clean.is_array()) return std::nullopt;
  std::string out;
  bool first = true;
  for (const json& part : clean) {
    // Non-string parts are skipped without leaving a gap, so ["a", 3, "b"] gives "a b"; an empty
    // array gives an empty string, not nullopt.
    if (!part.is_string()) continue;
    if (!first) out += ' ';
    out += part.get<std::string>();
    first = false;
  }
  return out;
}

std::optional<std::string> icon_of(const json& body) {
  auto icon = string_member(body, "icon");
  // A text that does not start with "data:image/" is dropped, so a plain URL or bare base64 gives
  // no icon.
  if (!icon || icon->size() < 11 || !icon->starts_with("data:image/")) return std::nullopt;
  return icon;
}

void fill_counts(db::ServerStatus& s, const json& body) {
  s.players_online = count_of(body, "online");
  s.players_max = count_of(body, "max");
}

// The record when no source answered: only address, check time and error are set, and every other
// field keeps the record's defaults.
db::ServerStatus unanswered(std::string address, std::string error) {
  db::ServerStatus s;
  s.address = std::move(address);
  s.checked_at = time::now_rfc3339();
  s.error = std::move(error);
  return s;
}

// Sources 1 and 2 count only with a 2xx JSON answer holding a boolean "online".
std::optional<json> usable(const Result<http::Response>& r) {
  // A transport failure, a non-2xx status, a body that is not JSON, or an "online" that is missing
  // or not boolean each sends the caller on to the next source.
  if (!r.ok() || !r->success()) return std::nullopt;
  auto body = r->json();
  if (!body.ok()) return std::nullopt;
  if (!member(*body, "online").is_boolean()) return std::nullopt;
  return std::move(*body);
}

}  // namespace

db::ServerStatus server_status(http::Engine& engine, const SiteConfig& site,
                               std::string_view address, StatusLimits limits) {
  // Normalised once so that the record and all three URLs use the same text: " Play.Example.NET "
  // becomes "play.example.net".
  const std::string normalised = text::to_lower(text::trim(address));
  const auto started = Clock::now();
  // Time counts from here, so a later source's latency includes the time spent on the sources that
  // failed before it.
  const auto elapsed = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  };

  http::Request defaults;
  defaults.user_agent = std::string(build::kShortUserAgent);
  defaults.connect_timeout = limits.connect;
  defaults.total_timeout = limits.exchange;
  // HTTPS only, as every request of the engine; each request keeps to its own
  // service's host, the engine's rule for a request without a policy.
  defaults.max_redirects = 10;
  defaults.max_body_bytes = http::kValueAnswerCap;  // each read whole as a free-form value
  const http::Client client(engine, defaults);
  const std::string encoded = text::percent_encode(normalised);

  db::ServerStatus s;
  s.address = normalised;

  if (site.is_set()) {
    if (auto body = usable(
            client.fetch(client.get(site.base_url + "/api/status?address=" + encoded)).get())) {
      // The get cannot throw, because usable already checked that "online" is boolean.
      s.online = (*body)["online"].get<bool>();
      s.latency_ms = size_member(*body, "latency");
      // The site's own "latency" wins; without it the wall time up to this answer is used.
      if (!s.latency_ms) s.latency_ms = elapsed();
      if (auto motd = joined_clean(*body); motd && !is_blank(*motd)) s.motd = std::move(motd);
      fill_counts(s, *body);
      s.version = string_of(member_at(*body, {"version", "name_clean"}));
      // "version"."name_clean" comes first, then a top-level "version" string.
      if (!s.version) s.version = string_member(*body, "version");
      s.icon = icon_of(*body);
      s.checked_at = time::now_rfc3339();
      return s;
    }
  }

  if (auto body = usable(
          client.fetch(client.get(text::concat({kMcStatusBaseUrl, "/v2/status/java/", encoded})))
              .get())) {
    s.online = (*body)["online"].get<bool>();
    s.latency_ms = elapsed();
    // Here "motd"."clean" is one string; newlines become spaces, so "A\nB" gives "A B", and a
    // blank result is left unset.
    if (auto clean = string_of(member_at(*body, {"motd", "clean"}))) {
      for (char& c : *clean)
        if (c == '\n') c = ' ';
      if (!is_blank(*clean)) s.motd = std::move(clean);
    }
    fill_counts(s, *body);
    s.version = string_of(member_at(*body, {"version", "name_clean"}));
    s.icon = icon_of(*body);
    s.checked_at = time::now_rfc3339();
    return s;
  }

  const auto third =
      client.fetch(client.get(text::concat({kMcSrvStatBaseUrl, "/3/", encoded}))).get();
  if (!third.ok() || !third->success()) return unanswered(normalised, "Server unreachable");
  // Taken before parsing, so the time spent reading the JSON is not counted.
  const std::uint64_t at_answer = elapsed();
  auto parsed = third->json();
  // A body that is not JSON becomes null, so every read below finds nothing: online is false and
  // the other fields stay unset or zero.
  const json body = parsed.ok() ? std::move(*parsed) : json(nullptr);
  const json& online = member(body, "online");
  s.online = online.is_boolean() && online.get<bool>();
  // Latency is recorded only for a server reported online.
  if (s.online) s.latency_ms = at_answer;
  // An empty joined MOTD is kept here as an empty string rather than left unset.
  s.motd = joined_clean(body);
  fill_counts(s, body);
  s.version = string_member(body, "version");
  s.icon = icon_of(body);
  s.checked_at = time::now_rfc3339();
  return s;
}

}  // namespace qx::mods
