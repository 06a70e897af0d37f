#pragma once
// Folders made for work that may yet be refused (files for a profile that may
// be removed meanwhile): a folder is made with its missing parents, and the
// outermost of them is noted, so that a refusal can take back what was made
// and nothing else. A folder anyone put something in meanwhile stays. Any
// thread.

#include <filesystem>

#include "platform/io_error.h"

namespace qx::fs {

class MadeDirs {
 public:
  // Made nothing: take_back() does nothing.
  MadeDirs() = default;
  // Makes `path` and its missing parents, as std::filesystem::create_directories
  // does, with its error.
  static IoResult<MadeDirs> make(const std::filesystem::path& path);

  // Removes the folders made, the innermost first, each only while it is empty.
  void take_back() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path outermost_;  // empty when every folder stood already
};

}  // namespace qx::fs
