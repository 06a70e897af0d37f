#pragma once
// The game-file services. Tests reach them on the fake internet under these names.

namespace qx::minecraft {

inline constexpr const char* kVersionManifestUrl =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr const char* kFabricMetaBase = "https://meta.fabricmc.net/v2";
inline constexpr const char* kFabricMavenRoot = "https://maven.fabricmc.net/";
inline constexpr const char* kAssetObjectsBase = "https://resources.download.minecraft.net/";

}  // namespace qx::minecraft
