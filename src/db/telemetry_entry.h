#pragma once
// One queued usage event; the queue is a JSON array kept under "telemetry_pending".

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::db {

struct TelemetryEntry {
  std::string event;
  std::string platform;
  std::string version;
  std::string clientId;

  bool operator==(const TelemetryEntry&) const = default;
};

Result<TelemetryEntry> telemetry_entry_from_node(const json::Node& n);
Result<TelemetryEntry> telemetry_entry_from_json(std::string_view text);
Result<TelemetryEntry> telemetry_entry_from_value(const nlohmann::json& v);
// The whole queue; one bad entry fails it.
Result<std::vector<TelemetryEntry>> telemetry_queue_from_json(std::string_view text);
nlohmann::ordered_json telemetry_entry_to_json(const TelemetryEntry& e);
// Compact text of the queue, as stored.
std::string telemetry_queue_to_text(const std::vector<TelemetryEntry>& entries);

}  // namespace qx::db
