#pragma once
// The wording of file and archive failures, shared by every subsystem that
// reads files or archives. None of these can fail.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/zip/zip_error.h"

namespace qx {

// OS error: the system's message + " (os error N)"; an error with its own
// message: that message; otherwise a short lower-case description of the kind.
std::string io_error_to_string(const IoError& e);
// "i/o error", "invalid Zip archive: …", "unsupported Zip archive: …",
// "specified file not found in archive", "provided password is incorrect".
std::string zip_error_to_string(const zip::ZipError& e);

std::string fmt_failed_creating(const std::filesystem::path& path, const IoError& e);
std::string fmt_failed_extracting(const std::filesystem::path& path, const IoError& e);
std::string fmt_failed_writing(std::string_view name, const IoError& e);

// A path as text for messages: every sequence that is not valid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace qx
