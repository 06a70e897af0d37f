#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace qx {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

Error os_error() {
  return Error(os_error_text(errno));
}
Error os_error(int code) {
  return Error(os_error_text(code));
}

}  // namespace qx
