/*
 * Checks the texts produced for I/O and zip errors, and for the wrappers that put a file name in
 * front of an I/O error. An OS code is shown as the system's `strerror` text plus " (os error N)".
 * An error with its own message shows only that message, and a bare kind shows a fixed lower-case
 * phrase.
 */
#include "platform/error_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace qx {
namespace {

// Builds the expected text for an OS code from the C library itself, so the test does not depend
// on the platform's wording.
std::string sys(int code) {
  return std::string(::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

TEST(ErrorTexts, IoAndArchiveErrors) {
  EXPECT_EQ(io_error_to_string(IoError::os(EACCES)), sys(EACCES));
  EXPECT_NE(io_error_to_string(IoError::os(ENOENT)).find("(os error 2)"), std::string::npos);
  EXPECT_EQ(io_error_to_string(IoError::with_message(IoKind::InvalidData, "Invalid checksum")),
            "Invalid checksum");
  EXPECT_EQ(io_error_to_string(IoError::of_kind(IoKind::NotFound)), "entity not found");
  EXPECT_EQ(io_error_to_string(IoError::of_kind(IoKind::PermissionDenied)), "permission denied");
  // A `std::error_code` made from `errc::file_exists` is shown like the raw EEXIST code.
  EXPECT_EQ(io_error_to_string(IoError::from(std::make_error_code(std::errc::file_exists))),
            sys(EEXIST));

  using zip::ZipError;
  using zip::ZipErrorKind;
  EXPECT_EQ(zip_error_to_string(ZipError::io()), "i/o error");
  EXPECT_EQ(zip_error_to_string(ZipError::invalid("bad header")),
            "invalid Zip archive: bad header");
  EXPECT_EQ(zip_error_to_string(ZipError::unsupported("method 98")),
            "unsupported Zip archive: method 98");
  EXPECT_EQ(zip_error_to_string(ZipError::not_found()), "specified file not found in archive");
  // The braces build a `ZipError` from a kind and an empty detail.
  EXPECT_EQ(zip_error_to_string({ZipErrorKind::InvalidPassword, {}}),
            "provided password is incorrect");
}

TEST(ErrorTexts, FileWrappersPutTheFileFirst) {
  // Only the writing wrapper puts quotes around the name; the creating and extracting ones do not.
  EXPECT_EQ(fmt_failed_creating("level.dat", IoError::os(5)),
            "Failed creating level.dat: " + sys(5));
  EXPECT_EQ(fmt_failed_extracting("region/r.0.0.mca", IoError::of_kind(IoKind::UnexpectedEof)),
            "Failed extracting region/r.0.0.mca: unexpected end of file");
  EXPECT_EQ(fmt_failed_writing("mods/a.jar", IoError::with_message(IoKind::Other, "disk full")),
            "Failed writing 'mods/a.jar': disk full");
  // A name that is not valid text (here an encoded lone surrogate) is shown
  // with U+FFFD in its place.
  const std::string bad = "w\xed\xa0\x80.dat";
  // Each of the three bytes of the invalid sequence becomes its own U+FFFD, so the name shows
  // three replacement characters.
  EXPECT_EQ(fmt_failed_creating(bad, IoError::os(EACCES)),
            "Failed creating w\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.dat: " + sys(EACCES));
}

}  // namespace
}  // namespace qx
