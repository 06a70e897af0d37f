/*
 * Reads a profile record from a parsed JSON node, from text or from a JSON value, all through one
 * field table. It writes the record back as an object whose keys follow the member order, with
 * each optional member passed through optional_json. The value form then sorts that object's keys.
 */
#include "db/profile_record.h"

#include <array>

#include "db/json_forms.h"
#include "platform/json/decode.h"

namespace qx::db {

Result<ProfileRecord> profile_record_from_node(const json::Node& n) {
  using namespace qx::json;
  ProfileRecord p;
  // Each entry ties a key to a member of p and to the reader for that member. The entries refer to
  // p, so p must stay alive until read_struct below has run.
  const std::array fields{
      required("id", p.id, read_string),
      required("name", p.name, read_string),
      required("kind", p.kind, read_string),
      required("mcVersion", p.mcVersion, read_string),
      required("modLoader", p.modLoader, read_string),
      optional_text("loaderVersion", p.loaderVersion),
      required("ramMb", p.ramMb, read_u32),
      optional_text("javaPath", p.javaPath),
      required("jvmArgs", p.jvmArgs, read_string),
      required("optimizationPreset", p.optimizationPreset, read_string),
      optional_text("renderer", p.renderer),
      any_value("hudLayout", p.hudLayout),
      required("gameDir", p.gameDir, read_string),
      required("resolutionWidth", p.resolutionWidth, read_u32),
      required("resolutionHeight", p.resolutionHeight, read_u32),
      required("fullscreen", p.fullscreen, read_bool),
      optional_text("lastPlayedAt", p.lastPlayedAt),
      required("playTimeSeconds", p.playTimeSeconds, read_u64),
      required("createdAt", p.createdAt, read_string),
  };
  // A failed read returns its error before p is handed back, so a partly filled record never
  // leaves this function.
  QX_TRY(read_struct(n, "ProfileRecord", fields));
  return p;
}

Result<ProfileRecord> profile_record_from_json(std::string_view text) {
  // Text and values both end in profile_record_from_node, so every input form meets the same field
  // table.
  return json::read_text(text, profile_record_from_node);
}

Result<ProfileRecord> profile_record_from_value(const nlohmann::json& v) {
  return profile_record_from_node(json::from_value(v));
}

nlohmann::ordered_json profile_record_to_json(const ProfileRecord& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["kind"] = p.kind;
  j["mcVersion"] = p.mcVersion;
  j["modLoader"] = p.modLoader;
  j["loaderVersion"] = optional_json(p.loaderVersion);
  j["ramMb"] = p.ramMb;
  j["javaPath"] = optional_json(p.javaPath);
  j["jvmArgs"] = p.jvmArgs;
  j["optimizationPreset"] = p.optimizationPreset;
  j["renderer"] = optional_json(p.renderer);
  // The layout is carried over as a JSON value, in whatever key order it already holds.
  j["hudLayout"] = nlohmann::ordered_json(p.hudLayout);
  j["gameDir"] = p.gameDir;
  j["resolutionWidth"] = p.resolutionWidth;
  j["resolutionHeight"] = p.resolutionHeight;
  j["fullscreen"] = p.fullscreen;
  j["lastPlayedAt"] = optional_json(p.lastPlayedAt);
  j["playTimeSeconds"] = p.playTimeSeconds;
  j["createdAt"] = p.createdAt;
  return j;
}

nlohmann::json profile_record_to_value(const ProfileRecord& p) {
  return sorted_value(profile_record_to_json(p));
}

}  // namespace qx::db
