#include "downloads/json_fetch.h"

#include "platform/fs.h"

namespace qx::downloads {

namespace {

Result<nlohmann::json> body_json(const GameHttpResponse& r, const std::string& url) {
  nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
  if (body.is_discarded())
    return err("error decoding response body from " + url + ": expected JSON");
  return body;
}

}  // namespace

Result<GameHttpResponse> fetch_response(GameHttpClient& client, const std::string& url) {
  GameHttpResponse r = get_and_wait(client, url);
  if (r.failure != GameHttpResponse::Failure::None)
    return err("error sending request for url (" + url + "): " + r.error);
  return r;
}

Result<GameHttpResponse> fetch_success_response(GameHttpClient& client, const std::string& url,
                                                const std::string& label) {
  GameHttpResponse r = QX_TRY(fetch_response(client, url));
  if (!r.success_status()) return err("HTTP " + std::to_string(r.status) + " downloading " + label);
  return r;
}

Result<nlohmann::json> get_json(GameHttpClient& client, const std::string& url) {
  return body_json(QX_TRY(fetch_response(client, url)), url);
}

Result<nlohmann::json> get_success_json(GameHttpClient& client, const std::string& url,
                                        const std::string& label) {
  return body_json(QX_TRY(fetch_success_response(client, url, label)), url);
}

Result<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  const std::string text = QX_TRY(fs::read_file(path));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return err(e.what());
  }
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
