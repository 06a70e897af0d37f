/*
 * Pure readers of version-file data: the Java release a game version needs, whether a library
 * entry applies on this system, the jar path of a Maven coordinate, and whether a text names one
 * folder.
 */
#include "minecraft/versions/version_rules.h"

#include <vector>

#include "minecraft/java/java_probe.h"
#include "platform/json/member.h"

namespace qx::minecraft {

std::uint32_t required_java_major(std::string_view game_version) {
  const std::size_t dot = game_version.find('.');
  // Only the number before the first dot counts, and for "1.x" the one after it: "26.1" and
  // "1.26.2" give 25, while "1.21.4" and "1.8" give 21.
  const std::uint32_t a = parse_version_number(game_version.substr(0, dot));
  if (a >= 26) return 25;
  if (a == 1 && dot != std::string_view::npos) {
    std::string_view rest = game_version.substr(dot + 1);
    rest = rest.substr(0, rest.find('.'));
    if (parse_version_number(rest) >= 26) return 25;
  }
  return 21;
}

bool library_rules_allow(const nlohmann::json& library) {
  if (!library.is_object()) return true;
  const auto it = library.find("rules");
  if (it == library.end() || !it->is_array()) return true;
  if (it->empty()) return false;
  bool allowed = false;
  for (const auto& rule : *it) {
    const std::string action = json::string_member(rule, "action").value_or("allow");
    const std::optional<std::string> os = json::string_member(json::member(rule, "os"), "name");
    // Each rule whose os matches or is absent overwrites the verdict, so the last such rule wins:
    // an allow followed by a disallow for osx stays allowed here.
    if (!os || *os == kLibraryOsName) allowed = action == "allow";
  }
  return allowed;
}

std::optional<std::string> maven_artifact_path(std::string_view coordinate) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = coordinate.find(':', start);
    // With no further colon the length wraps past the end, and substr stops at the view's end,
    // taking the rest.
    parts.push_back(coordinate.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  for (char& c : group)
    if (c == '.') c = '/';
  const std::string artifact(parts[1]), version(parts[2]);
  // Parts past the third, such as a classifier, are ignored: "org.ow2.asm:asm:9.6" gives
  // "org/ow2/asm/asm/9.6/asm-9.6.jar".
  return group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + ".jar";
}

bool is_single_folder_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace qx::minecraft
