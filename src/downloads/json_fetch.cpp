/*
 * Reads game-service answers into memory and parses JSON from the network or from disk.
 * fetch_response wraps a failed transfer in one sentence, fetch_success_response also refuses
 * statuses outside 2xx, and the two JSON getters pass either answer through body_json.
 * read_json_file reads at most the cap from disk and parses it directly.
 */
#include "downloads/json_fetch.h"

#include "downloads/answer_fetch.h"
#include "platform/fs.h"
#include "platform/json/value.h"

namespace qx::downloads {

namespace {

// Two passes over the body: a refusal from check_value_text keeps its own words, and only text it
// accepts is parsed, so any later parse failure is reported as plain "expected JSON".
Result<nlohmann::json> body_json(const TransferOutcome& r, const std::string& url) {
  const std::string what = "error decoding response body from " + url;
  // A refusal of the reader's own says why; any other failure is no JSON.
  QX_TRY(json::check_value_text(r.body, what));
  auto body = json::parse_value(r.body, what);
  if (!body.ok()) return err(what + ": expected JSON");
  return body;
}

}  // namespace

Result<TransferOutcome> fetch_response(const http::Client& client, const std::string& url,
                                       std::uint64_t cap) {
  AnswerOptions options;
  options.cap = cap;
  // Only the cap is set; every other answer option keeps its default. The status is not looked at
  // here.
  TransferOutcome r = fetch_answer(client.engine(), client.get(url), options);
  if (!r.ok()) return err("error sending request for url (" + url + "): " + r.error);
  return r;
}

Result<TransferOutcome> fetch_success_response(const http::Client& client, const std::string& url,
                                               const std::string& label, std::uint64_t cap) {
  TransferOutcome r = QX_TRY(fetch_response(client, url, cap));
  // Both ends are inclusive: 200 and 299 pass, while 199, 300 and 404 fail, e.g. "HTTP 404
  // downloading <label>".
  if (r.status < 200 || r.status > 299)
    return err("HTTP " + std::to_string(r.status) + " downloading " + label);
  return r;
}

Result<nlohmann::json> get_json(const http::Client& client, const std::string& url,
                                std::uint64_t cap) {
  return body_json(QX_TRY(fetch_response(client, url, cap)), url);
}

Result<nlohmann::json> get_success_json(const http::Client& client, const std::string& url,
                                        const std::string& label, std::uint64_t cap) {
  return body_json(QX_TRY(fetch_success_response(client, url, label, cap)), url);
}

Result<nlohmann::json> read_json_file(const std::filesystem::path& path, std::uint64_t cap) {
  const std::string text = QX_TRY(fs::read_file_capped(path, cap));
  // Unlike body_json, the reader's own error is returned as it stands, with an empty label, so it
  // carries no URL.
  return json::parse_value(text, "");
}

}  // namespace qx::downloads
