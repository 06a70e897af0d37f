#pragma once
// Putting a file the player chose into a profile's content folder: a mod, a
// shader or resource pack, a schematic, or a ".zip" carrying several mods or
// schematics, which is unpacked. Names, extension and size are checked before
// anything is written; an existing file is never replaced by the upload itself.
//
// Runs on the calling thread from start to end (the command runs on the main
// thread); holds no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::mods {

// The largest upload, and the largest entry unpacked from an uploaded ".zip".
inline constexpr std::uint64_t kUploadLimit = 209715200ULL;
// The label of the build folder (platform/build_dir.h) a ".zip" is unpacked
// into, in the content folder.
inline constexpr std::string_view kUploadBuildLabel = "upload";

// The file is named by `path`; its content is `bytes` when given, else the file
// at `path`. Answers the stored name, or "N mod(s) from NAME" /
// "N schematic(s) from NAME" for an unpacked ".zip".
Result<std::string> upload_content_file(const db::ProfileRecord& profile, const std::string& path,
                                        std::string_view kind,
                                        const std::optional<std::vector<std::uint8_t>>& bytes);

// The name a file is stored under: the last part of `path`, trimmed, with every
// character outside [A-Za-z0-9 '()+,-.[]_] made "_" and leading dots removed.
Result<std::string> upload_file_name(std::string_view path);

// Whether the game folder's "mods" holds an enabled WorldEdit (or FAWE) jar.
bool worldedit_installed(const std::filesystem::path& game_dir);

// Unpack the ".jar" entries of `zip_path` into `mods_dir`; the count written.
Result<std::size_t> extract_mod_jars(const std::filesystem::path& zip_path,
                                     const std::string& zip_name,
                                     const std::filesystem::path& mods_dir);
// Unpack the schematic entries of `zip_path` into `schematics_dir`, and the
// WorldEdit formats also into `worldedit_dir` when given; the count written.
Result<std::size_t> extract_schematics(const std::filesystem::path& zip_path,
                                       const std::string& zip_name,
                                       const std::filesystem::path& schematics_dir,
                                       const std::optional<std::filesystem::path>& worldedit_dir);

}  // namespace qx::mods
