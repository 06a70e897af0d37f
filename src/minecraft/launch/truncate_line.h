#pragma once

#include <string>
#include <string_view>

namespace qx::minecraft {

// Shortens a crash-report line for the launch log: more than 220 characters
// (Unicode scalar values) become the first 217 followed by "...".
std::string truncate_line(std::string_view line);

}  // namespace qx::minecraft
