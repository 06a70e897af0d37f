#pragma once
// The error of the ZIP reader's archive and entry opening.

#include <string>

#include "platform/expected.h"

namespace qx::zip {

enum class ZipErrorKind {
  Io,            // reading the archive failed; the cause is not shown
  Invalid,       // not a well-formed archive
  Unsupported,   // well-formed, but uses something this reader does not read
  FileNotFound,  // no entry of that name
  InvalidPassword,
};

struct ZipError {
  ZipErrorKind kind = ZipErrorKind::Invalid;
  std::string detail;

  static ZipError io() { return {ZipErrorKind::Io, {}}; }
  static ZipError invalid(std::string d) { return {ZipErrorKind::Invalid, std::move(d)}; }
  static ZipError unsupported(std::string d) { return {ZipErrorKind::Unsupported, std::move(d)}; }
  static ZipError not_found() { return {ZipErrorKind::FileNotFound, {}}; }
};

template <typename T>
using ZipResult = Expected<T, ZipError>;

}  // namespace qx::zip
