#pragma once
// Thin bodies over the upload staging area.

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace qx::commands {

Result<std::string> upload_stage_begin(const std::string& file_name);
Result<std::uint64_t> upload_stage_chunk(const std::string& staged_path,
                                         const std::string& chunk_b64);
void upload_stage_cleanup(const std::string& staged_path);

}  // namespace qx::commands
