/*
 * Builds IoError values through named constructors, each starting from a default error (code 0,
 * kind Other, no text) and setting one part; os(0) therefore still reports is_os() as false.
 */
#include "platform/io_error.h"

#include <cerrno>

namespace qx {

IoError IoError::os(int code) {
  IoError e;
  e.os_code_ = code;
  return e;
}

IoError IoError::last_os() {
  return os(errno);
}

IoError IoError::of_kind(IoKind kind) {
  IoError e;
  e.kind_ = kind;
  return e;
}

IoError IoError::with_message(IoKind kind, std::string message) {
  IoError e;
  e.kind_ = kind;
  e.message_ = std::move(message);
  return e;
}

IoError IoError::from(const std::error_code& ec) {
  // Only these two categories are kept as bare codes; a value from any other category means
  // something else, so its own message is kept instead.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os(ec.value());
  return with_message(IoKind::Other, ec.message());
}

}  // namespace qx
