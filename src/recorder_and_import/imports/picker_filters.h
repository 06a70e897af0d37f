#pragma once
// Picker filter patterns for file extensions. GTK's patterns are
// case-sensitive, so each letter matches both cases: "*.[zZ][iI][pP]" shows
// PACK.ZIP beside pack.zip.

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace qx::imports {

std::string any_case_pattern(std::string_view extension);

template <typename Extensions>
FileFilter extension_filter(std::string name, const Extensions& extensions) {
  FileFilter filter{std::move(name), {}};
  for (const auto& ext : extensions) filter.patterns.push_back(any_case_pattern(ext));
  return filter;
}

}  // namespace qx::imports
