/*
 * Checks that a path is cut down to its last name, with a fixed fallback file name when no usable
 * name is left, and that a profile name is made from that file name: the extension is dropped,
 * some names fall back to "Imported Profile", and long names are cut to 48 characters rather than
 * 48 bytes.
 */
#include "main/profile_import/profile_naming.h"

#include <gtest/gtest.h>

namespace qx::profile_import {
namespace {

TEST(ProfileNaming, FileNameAndProfileName) {
  // Each row gives a path, the file name expected from it, and the profile name expected from that
  // file name; the rows cover the case of the extension, empty and root paths, backslash
  // separators and invalid bytes.
  struct Case {
    const char* path;
    const char* file;
    const char* profile;
  } cases[] = {
      {"/home/p/Pack.ZIP", "Pack.ZIP", "Pack"},
      {"/home/p/Pack.Zip", "Pack.Zip", "Pack.Zip"},
      {"a.zip.zip", "a.zip.zip", "a"},
      {"x/a.zip.ZIP", "a.zip.ZIP", "a.zip"},
      {"/tmp/.zip", ".zip", "Imported Profile"},
      {"/tmp/  .zip", "  .zip", "Imported Profile"},
      {"", "ImportedProfile.zip", "ImportedProfile"},
      {"/", "ImportedProfile.zip", "ImportedProfile"},
      {"/tmp/..", "ImportedProfile.zip", "ImportedProfile"},
      {"/tmp/x/./", "x", "x"},
      {"C:\\Users\\p\\My Pack _1_.zip", "My Pack _1_.zip", "My Pack _1_"},
      {"/tmp/bad\xff.zip", "ImportedProfile.zip", "ImportedProfile"},
      {"/tmp/...zip", "...zip", "Imported Profile"},
      {"/tmp/\xe2\x80\xae.zip", "\xe2\x80\xae.zip", "Imported Profile"},
      {"/tmp/\xe2\x81\xa6 Pack\a.zip", "\xe2\x81\xa6 Pack\a.zip", "Pack"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_of(c.path), c.file) << c.path;
    // The profile name is made from the file name, not from the raw path, so a path with no usable
    // name still yields a profile name through the fallback file name.
    EXPECT_EQ(profile_name_from_file(file_name_of(c.path)), c.profile) << c.path;
  }
}

TEST(ProfileNaming, LongNamesAreCutByCharacter) {
  const std::string sixty_ascii(60, 'n');
  // 60 'n' characters plus ".zip" give exactly 48 'n' characters.
  EXPECT_EQ(profile_name_from_file(sixty_ascii + ".zip"), std::string(48, 'n'));
  // 50 two-byte characters: the cut falls on a character, not a byte.
  std::string wide;
  // 50 two-byte characters make 100 bytes; the expected name keeps 48 whole characters, which is
  // 96 bytes.
  for (int i = 0; i < 50; ++i) wide += "\xc3\xa9";
  std::string want;
  for (int i = 0; i < 48; ++i) want += "\xc3\xa9";
  EXPECT_EQ(profile_name_from_file(wide + ".zip"), want);
}

}  // namespace
}  // namespace qx::profile_import
