#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::db {

// (bugprone-exception-escape reports every type that holds a nlohmann::json, whose
// moves and destructor are noexcept.)
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ProfileRecord {
  std::string id;
  std::string name;
  std::string kind;
  std::string mcVersion;
  std::string modLoader;
  std::optional<std::string> loaderVersion;
  std::uint32_t ramMb = 0;
  std::optional<std::string> javaPath;
  std::string jvmArgs;
  std::string optimizationPreset;
  std::optional<std::string> renderer;
  nlohmann::json hudLayout;  // free-form; objects keep their keys sorted
  std::string gameDir;
  std::uint32_t resolutionWidth = 0;
  std::uint32_t resolutionHeight = 0;
  bool fullscreen = false;
  std::optional<std::string> lastPlayedAt;
  std::uint64_t playTimeSeconds = 0;
  std::string createdAt;

  bool operator==(const ProfileRecord&) const = default;
};

Result<ProfileRecord> profile_record_from_node(const json::Node& n);
Result<ProfileRecord> profile_record_from_json(std::string_view text);
// An argument that arrived as a JSON value (members met in the value's key order).
Result<ProfileRecord> profile_record_from_value(const nlohmann::json& v);
nlohmann::ordered_json profile_record_to_json(const ProfileRecord& p);
nlohmann::json profile_record_to_value(const ProfileRecord& p);

}  // namespace qx::db
