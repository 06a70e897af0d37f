/*
 * Converts queued telemetry entries between JSON and TelemetryEntry. Every reader ends in
 * telemetry_entry_from_node, which reads the four string fields; text and nlohmann values are
 * first turned into a json::Node. Writing emits the fields in a fixed order, and the queue is
 * stored as one compact array.
 */
#include "db/telemetry_entry.h"

#include <array>

#include "db/json_forms.h"
#include "platform/json/decode.h"

namespace qx::db {

Result<TelemetryEntry> telemetry_entry_from_node(const json::Node& n) {
  using namespace qx::json;
  TelemetryEntry e;
  const std::array fields{
      required("event", e.event, read_string),
      required("platform", e.platform, read_string),
      required("version", e.version, read_string),
      required("clientId", e.clientId, read_string),
  };
  QX_TRY(read_struct(n, "TelemetryEntry", fields));
  return e;
}

Result<TelemetryEntry> telemetry_entry_from_json(std::string_view text) {
  return json::read_text(text, telemetry_entry_from_node);
}

Result<TelemetryEntry> telemetry_entry_from_value(const nlohmann::json& v) {
  // A value already parsed by nlohmann is wrapped as a Node, so it goes through the same reader as
  // text.
  return telemetry_entry_from_node(json::from_value(v));
}

Result<std::vector<TelemetryEntry>> telemetry_queue_from_json(std::string_view text) {
  return json::read_text(text, [](const json::Node& n) {
    return json::read_list<TelemetryEntry>(n, telemetry_entry_from_node);
  });
}

nlohmann::ordered_json telemetry_entry_to_json(const TelemetryEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Keys are written in the order they are read.
  j["event"] = e.event;
  j["platform"] = e.platform;
  j["version"] = e.version;
  j["clientId"] = e.clientId;
  return j;
}

std::string telemetry_queue_to_text(const std::vector<TelemetryEntry>& entries) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& e : entries) a.push_back(telemetry_entry_to_json(e));
  return compact_text(a);
}

}  // namespace qx::db
