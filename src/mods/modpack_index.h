#pragma once
// A modpack's index ("modrinth.index.json" at the top of its unpacked stage),
// read keeping only the members the install uses: the name, the game version
// and, of at most kModpackIndexFileLimit files, each one's path, client
// side, first download addresses, SHA-1 and size. Any thread; blocking.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qx::mods {

inline constexpr std::uint64_t kModpackIndexLimit = 64ull * 1024 * 1024;
// Real packs list a few hundred files; the largest about a thousand.
inline constexpr std::size_t kModpackIndexFileLimit = 10000;
// Download addresses tried per file (real indexes give one or two).
inline constexpr std::size_t kModpackDownloadCandidates = 16;

// The kept index: "name", "dependencies"."minecraft" and "files" (each with
// "path", "env"."client", "downloads", "hashes"."sha1" and "fileSize"), in the
// document's own types. Fails with "Invalid .mrpack: ..." when the index is
// missing, too large or lists too many files, and with the JSON reader's text
// when it is not JSON. Leading byte-order marks are dropped.
Result<nlohmann::json> read_modpack_index(const std::filesystem::path& stage);

}  // namespace qx::mods
