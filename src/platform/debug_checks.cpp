/*
 * Reports a broken threading rule on stderr as "file:line: broken threading rule: sentence",
 * flushed so that the line survives the abort that follows.
 */
#include "platform/debug_checks.h"

#include <cstdio>
#include <cstdlib>

namespace qx::debug {

void check_failed(const char* sentence, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken threading rule: %s\n", file, line, sentence);
  std::fflush(stderr);
  std::abort();
}

}  // namespace qx::debug
