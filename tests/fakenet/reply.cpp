// Reply shapes and the scripted faults.

#include <utility>

#include "fakenet/fakenet.h"

namespace qx::fakenet {

// Wraps the body in a shared const string, the same form that bytes() accepts, so every reply
// carries its body behind one pointer whichever builder made it.
Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.headers.set("Content-Type", std::move(content_type));
  r.body = std::make_shared<const std::string>(std::move(body));
  return r;
}

// Leaves the status at the Reply default and keeps the caller's pointer, so many replies can serve
// one body.
Reply Reply::bytes(std::shared_ptr<const std::string> body, std::string content_type) {
  Reply r;
  r.headers.set("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

// The body is the compact dump of the value.
Reply Reply::json(const nlohmann::json& value, int status) {
  return text(status, value.dump(), "application/json");
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.status = status;
  r.headers.set("Location", std::move(location));
  return r;
}

// Each location goes in through add, not set, so the reply carries one Location header per entry,
// in the order given.
Reply Reply::redirects(std::vector<std::string> locations, int status) {
  Reply r;
  r.status = status;
  for (auto& location : locations) r.headers.add("Location", std::move(location));
  return r;
}

Reply Reply::not_found() {
  return text(404, "not found");
}

// An unknown name gives nullopt. kMbit is decimal, so "home" paces at 100,000,000 bits per second.
std::optional<Shaping> Shaping::profile(std::string_view name) {
  constexpr std::uint64_t kMbit = 1000 * 1000;
  // The default-constructed shaping: no delay, no rate limit and no dropped connections.
  if (name == "loopback") return Shaping{};
  if (name == "home") return Shaping{Millis(40), 0, 100 * kMbit, 0};
  if (name == "fast") return Shaping{Millis(20), 0, 1000 * kMbit, 0};
  if (name == "mobile") return Shaping{Millis(80), 0, 20 * kMbit, 0.01};
  return std::nullopt;
}

namespace fault {

// The body is emptied so that an error status never carries the route's content, but the route's
// headers stay.
Fault status(int code) {
  return [code](Reply& r) {
    r.status = code;
    r.body = std::make_shared<const std::string>();
  };
}
Fault delay(Millis before_head) {
  return [before_head](Reply& r) { r.delay = before_head; };
}
Fault drop() {
  return [](Reply& r) { r.drop = true; };
}
Fault reset() {
  return [](Reply& r) { r.reset = true; };
}
// The server sends this many body bytes and then goes silent until the client leaves.
Fault stall_after(std::size_t body_bytes) {
  return [body_bytes](Reply& r) { r.stall_after = body_bytes; };
}
// The server sends this many body bytes and then closes, or resets the stream on HTTP/2.
Fault truncate_after(std::size_t body_bytes) {
  return [body_bytes](Reply& r) { r.truncate_after = body_bytes; };
}
Fault corrupt() {
  return [](Reply& r) { r.corrupt = true; };
}
Fault omit_content_length() {
  return [](Reply& r) { r.omit_content_length = true; };
}
Fault content_length(std::uint64_t announced) {
  return [announced](Reply& r) { r.content_length = announced; };
}
Fault trickle(std::size_t bytes, Millis interval) {
  return [bytes, interval](Reply& r) {
    r.trickle_bytes = bytes;
    r.trickle_interval = interval;
  };
}
Fault endless() {
  return [](Reply& r) { r.endless = true; };
}
// Replaces the whole reply, so the handler's status, headers and body are all discarded.
Fault redirect(std::string location, int status) {
  return
      [location = std::move(location), status](Reply& r) { r = Reply::redirect(location, status); };
}
Fault redirects(std::vector<std::string> locations, int status) {
  return [locations = std::move(locations), status](Reply& r) {
    r = Reply::redirects(locations, status);
  };
}
// Applies the faults in the order given, so a later fault overrides any field an earlier one set.
Fault all(std::vector<Fault> faults) {
  return [faults = std::move(faults)](Reply& r) {
    for (const auto& f : faults) f(r);
  };
}

}  // namespace fault
}  // namespace qx::fakenet
