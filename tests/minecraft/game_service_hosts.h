#pragma once
// Host names of the game-file services, as the tests serve them on the fake internet.

namespace qx::minecraft {

inline constexpr const char* kMeta = "piston-meta.mojang.com";
inline constexpr const char* kData = "piston-data.mojang.com";
inline constexpr const char* kLibs = "libraries.minecraft.net";
inline constexpr const char* kAssets = "resources.download.minecraft.net";
inline constexpr const char* kFabricMeta = "meta.fabricmc.net";
inline constexpr const char* kFabricMaven = "maven.fabricmc.net";

}  // namespace qx::minecraft
