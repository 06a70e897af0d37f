/*
 * Forwards each upload command to the staging code with its arguments unchanged; begin yields a
 * staged path that the chunk and cleanup calls then take.
 */
#include "main/commands/upload_commands.h"

#include "main/upload_staging.h"

namespace qx::commands {

Result<std::string> upload_stage_begin(const std::string& file_name) {
  return uploads::stage_begin(file_name);
}

Result<std::uint64_t> upload_stage_chunk(const std::string& staged_path,
                                         const std::string& chunk_b64) {
  return uploads::stage_chunk(staged_path, chunk_b64);
}

void upload_stage_cleanup(const std::string& staged_path) {
  uploads::stage_cleanup(staged_path);
}

}  // namespace qx::commands
