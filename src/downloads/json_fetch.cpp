#include "downloads/json_fetch.h"

namespace qx::downloads {

Result<GameHttpResponse> fetch_response(GameHttpClient& client, const std::string& url) {
  GameHttpResponse r = get_and_wait(client, url);
  if (r.failure != GameHttpResponse::Failure::None)
    return err("error sending request for url (" + url + "): " + r.error);
  return r;
}

Result<nlohmann::json> get_json(GameHttpClient& client, const std::string& url) {
  const GameHttpResponse r = QX_TRY(fetch_response(client, url));
  nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
  if (body.is_discarded())
    return err("error decoding response body from " + url + ": expected JSON");
  return body;
}

const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json null_value;
  if (!obj.is_object()) return null_value;
  const auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

std::optional<std::string> string_member(const nlohmann::json& obj, const char* key) {
  const nlohmann::json& value = member(obj, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::uint64_t> size_member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace qx::downloads
