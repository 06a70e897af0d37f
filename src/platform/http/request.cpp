// Request building and header look-up.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/http/http.h"
#include "platform/json/value.h"
#include "platform/text.h"

namespace qx::http {

// Removing first puts the new header last, which is the one get returns. Names match without
// regard to case, so "content-type" is replaced too.
void Headers::set(std::string name, std::string value) {
  remove(name);
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::remove(std::string_view name) {
  std::erase_if(items_,
                [&](const Header& h) { return text::equals_ignore_ascii_case(h.name, name); });
}

// Scanning from the back returns the last of any duplicates.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (text::equals_ignore_ascii_case(it->name, name)) return it->value;
  }
  return std::nullopt;
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(items_.begin(), items_.end(), [&](const Header& h) {
    return text::equals_ignore_ascii_case(h.name, name);
  }));
}

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  return r;
}

// dump() without an indent gives compact text; with_bytes replaces any earlier Content-Type.
Request& Request::with_json(const nlohmann::json& value) {
  return with_bytes(value.dump(), "application/json");
}

namespace {
// Form encoding is percent-encoding with a space written as "+".
std::string form_encode(std::string_view s) {
  // "a b c" becomes percent_encode("a") + "+" + percent_encode("b") + "+" + percent_encode("c");
  // the loop ends on the piece after the last space, which is empty for a trailing space.
  std::string out;
  for (;;) {
    const auto space = s.find(' ');
    out += text::percent_encode(s.substr(0, space));
    if (space == std::string_view::npos) return out;
    out += '+';
    s.remove_prefix(space + 1);
  }
}
}  // namespace

Request& Request::with_form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string encoded;
  for (const auto& [k, v] : fields) {
    // Each field adds at least "=", so a non-empty `encoded` means a field came before: {{"k","v
    // w"},{"x",""}} gives "k=v+w&x=".
    if (!encoded.empty()) encoded += '&';
    encoded += form_encode(k);
    encoded += '=';
    encoded += form_encode(v);
  }
  return with_bytes(std::move(encoded), "application/x-www-form-urlencoded");
}

// Overwrites any earlier body.
Request& Request::with_bytes(std::string bytes, std::string content_type) {
  body = std::move(bytes);
  headers.set("Content-Type", std::move(content_type));
  return *this;
}

Result<nlohmann::json> Response::json() const {
  return json::parse_value(body, "error decoding response body");
}

// Everything else comes from the defaults: headers, limits, redirect policy, and the same Cancel
// pointer, so one cancel stops every request made from this client.
Request Client::request(std::string method, std::string url) const {
  Request r = defaults_;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

}  // namespace qx::http
