#pragma once
// The error of a failed file-system or stream operation, kept apart from the
// sentence so that callers can word it (see error_texts.h).

#include <string>
#include <system_error>

#include "platform/expected.h"

namespace qx {

// Kinds of I/O errors that carry no system code (made by us or a library).
enum class IoKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  Interrupted,
  Unsupported,
  OutOfMemory,
  Other,
};

class IoError {
 public:
  IoError() = default;
  // An operating-system error (an errno value).
  static IoError os(int code);
  // The calling thread's errno.
  static IoError last_os();
  static IoError of_kind(IoKind kind);
  // An error with its own text, shown unchanged.
  static IoError with_message(IoKind kind, std::string message);
  static IoError from(const std::error_code& ec);

  bool is_os() const { return os_code_ != 0; }
  int os_code() const { return os_code_; }
  IoKind kind() const { return kind_; }
  // The text given to with_message; empty for every other error (an OS error
  // has only its code). The page's sentence is io_error_to_string's.
  const std::string& own_message() const { return message_; }

 private:
  int os_code_ = 0;
  IoKind kind_ = IoKind::Other;
  std::string message_;
};

template <typename T>
using IoResult = Expected<T, IoError>;

}  // namespace qx
