#pragma once
// Rules that read a version file: which Java a game version needs, whether a
// library applies to this system, where a Maven coordinate lives, and which
// texts may name a single version folder.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qx::minecraft {

// The operating-system name that library rules are matched against.
inline constexpr std::string_view kLibraryOsName = "linux";

// 25 for game versions from 26 on (and 1.26 on), else 21.
std::uint32_t required_java_major(std::string_view game_version);

// Whether a version file's library entry applies here: the last rule that names
// no system or this system decides; no "rules" allows, an empty list refuses.
bool library_rules_allow(const nlohmann::json& library);

// "g.h:a:ver[:classifier]" -> "g/h/a/ver/a-ver.jar"; none for fewer than 3 parts.
std::optional<std::string> maven_artifact_path(std::string_view coordinate);

// A version or profile id that names exactly one folder: not empty, not "." or
// "..", without "/", "\" or ":". NUL is refused too.
bool is_single_folder_name(std::string_view id);

}  // namespace qx::minecraft
