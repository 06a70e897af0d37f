/*
 * Picks a Java runtime: an exact major match first, else the first one above it, which is the
 * newest because the list is sorted highest first.
 */
#include "minecraft/versions/java_choice.h"

namespace qx::minecraft {

std::optional<JavaChoice> choose_java(const std::vector<JavaCandidate>& found,
                                      std::uint32_t required) {
  for (const auto& j : found)
    if (j.major == required) return JavaChoice{required, j.path};
  for (const auto& j : found)
    if (j.major > required) return JavaChoice{j.major, j.path};
  return std::nullopt;
}

}  // namespace qx::minecraft
