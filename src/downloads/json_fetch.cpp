#include "downloads/json_fetch.h"

#include "downloads/answer_fetch.h"
#include "platform/fs.h"
#include "platform/json/value.h"

namespace qx::downloads {

namespace {

Result<nlohmann::json> body_json(const TransferOutcome& r, const std::string& url) {
  auto body = json::parse_value(r.body, "error decoding response body from " + url);
  if (!body.ok()) return err("error decoding response body from " + url + ": expected JSON");
  return body;
}

}  // namespace

Result<TransferOutcome> fetch_response(const http::Client& client, const std::string& url) {
  TransferOutcome r = fetch_answer(client.engine(), client.get(url));
  if (!r.ok()) return err("error sending request for url (" + url + "): " + r.error);
  return r;
}

Result<TransferOutcome> fetch_success_response(const http::Client& client, const std::string& url,
                                               const std::string& label) {
  TransferOutcome r = QX_TRY(fetch_response(client, url));
  if (r.status < 200 || r.status > 299)
    return err("HTTP " + std::to_string(r.status) + " downloading " + label);
  return r;
}

Result<nlohmann::json> get_json(const http::Client& client, const std::string& url) {
  return body_json(QX_TRY(fetch_response(client, url)), url);
}

Result<nlohmann::json> get_success_json(const http::Client& client, const std::string& url,
                                        const std::string& label) {
  return body_json(QX_TRY(fetch_success_response(client, url, label)), url);
}

Result<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  const std::string text = QX_TRY(fs::read_file(path));
  return json::parse_value(text, "");
}

}  // namespace qx::downloads
