/*
 * Turns I/O and Zip errors into the lower-case sentences shown to users, and prefixes them with
 * the action and path that failed. An I/O error is worded by the first that applies: its OS code,
 * then its own message, then its kind. Paths and names are made valid UTF-8 before they go into a
 * message.
 */
#include "platform/error_texts.h"

#include "platform/result.h"
#include "platform/text.h"

namespace qx {

namespace {
const char* kind_text(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound:
      return "entity not found";
    case IoKind::PermissionDenied:
      return "permission denied";
    case IoKind::AlreadyExists:
      return "entity already exists";
    case IoKind::InvalidInput:
      return "invalid input parameter";
    case IoKind::InvalidData:
      return "invalid data";
    case IoKind::UnexpectedEof:
      return "unexpected end of file";
    case IoKind::WriteZero:
      return "write zero";
    case IoKind::Interrupted:
      return "operation interrupted";
    case IoKind::Unsupported:
      return "unsupported";
    case IoKind::OutOfMemory:
      return "out of memory";
    case IoKind::Other:
      break;
  }
  // IoKind::Other breaks out of the switch to land here, as does any value the switch does not
  // name.
  return "other error";
}
}  // namespace

std::string io_error_to_string(const IoError& e) {
  // Checked first, so an OS code outweighs any message the error also carries.
  if (e.is_os()) return os_error_text(e.os_code());
  if (!e.own_message().empty()) return e.own_message();
  return kind_text(e.kind());
}

std::string zip_error_to_string(const zip::ZipError& e) {
  switch (e.kind) {
    case zip::ZipErrorKind::Io:
      return "i/o error";
    case zip::ZipErrorKind::Invalid:
      return "invalid Zip archive: " + e.detail;
    case zip::ZipErrorKind::Unsupported:
      return "unsupported Zip archive: " + e.detail;
    case zip::ZipErrorKind::FileNotFound:
      return "specified file not found in archive";
    case zip::ZipErrorKind::InvalidPassword:
      return "provided password is incorrect";
  }
  return "i/o error";
}

std::string path_text(const std::filesystem::path& path) {
  return text::lossy_utf8(path.native());
}

std::string fmt_failed_creating(const std::filesystem::path& path, const IoError& e) {
  return "Failed creating " + path_text(path) + ": " + io_error_to_string(e);
}

std::string fmt_failed_extracting(const std::filesystem::path& path, const IoError& e) {
  return "Failed extracting " + path_text(path) + ": " + io_error_to_string(e);
}

std::string fmt_failed_writing(std::string_view name, const IoError& e) {
  // Unlike the path formats, the name is quoted, e.g. Failed writing 'a.txt': permission denied.
  return "Failed writing '" + text::lossy_utf8(name) + "': " + io_error_to_string(e);
}

}  // namespace qx
