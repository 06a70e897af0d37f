/*
 * Every content body looks up the profile by id first. When that lookup fails, it answers the
 * error before any file is read or changed; otherwise the profile record and the kind go to the
 * matching function of the mods layer.
 */
#include "main/commands/content_commands.h"

#include "db/find_profile.h"
#include "db/result_records.h"
#include "mods/content_files.h"
#include "mods/content_upload.h"

namespace qx::commands {

Result<nlohmann::ordered_json> mods_list_installed(const db::AppDb& db, std::string profile_id,
                                                   std::optional<std::string> kind) {
  const auto profile = QX_TRY(db::find_profile(db, profile_id));
  // The listed file records are turned into a JSON array for the reply.
  return db::to_json_list(mods::list_content_files(profile, kind.value_or("mod")));
}

Status mods_toggle(const db::AppDb& db, std::string profile_id, std::string file_name,
                   std::optional<std::string> kind) {
  const auto profile = QX_TRY(db::find_profile(db, profile_id));
  return mods::toggle_content_file(profile, file_name, kind.value_or("mod"));
}

Status mods_remove(const db::AppDb& db, std::string profile_id, std::string file_name,
                   std::optional<std::string> kind) {
  const auto profile = QX_TRY(db::find_profile(db, profile_id));
  return mods::remove_content_file(profile, file_name, kind.value_or("mod"));
}

Result<std::string> mods_upload_file(const db::AppDb& db, std::string profile_id, std::string path,
                                     std::optional<std::string> kind,
                                     std::optional<std::vector<std::uint8_t>> bytes) {
  const auto profile = QX_TRY(db::find_profile(db, profile_id));
  // The optional bytes are passed on untouched along with the path; this body does not choose
  // between them.
  return mods::upload_content_file(profile, path, kind.value_or("mod"), bytes);
}

}  // namespace qx::commands
