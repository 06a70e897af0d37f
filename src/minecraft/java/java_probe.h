#pragma once
// Asking a Java executable which release it is.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "minecraft/java/java_install.h"

namespace qx::minecraft {

// A runtime that has not answered "-version" by then is killed and not listed;
// a cold start of a real runtime takes well under a second.
inline constexpr std::chrono::milliseconds kJavaProbeLimit{15000};

// Runs `path -version` (a bare name is looked up on the search path) with both
// outputs captured and reads the version, major release and vendor from them.
// Nothing when the program cannot be started, runs out of time or does not
// print a version with a usable major release. The exit code is not looked at.
std::optional<JavaInstall> probe_java(const std::string& path, bool is_default,
                                      std::chrono::milliseconds limit = kJavaProbeLimit);

// Asks a runtime which release it is; a launch is given one that remembers
// earlier answers, tests one that answers at once.
using JavaProbe = std::function<std::optional<JavaInstall>(const std::string& path)>;

// `probe`'s answer, or probe_java's (not as the default runtime) when it is empty.
std::optional<JavaInstall> probe_java_with(const JavaProbe& probe, const std::string& path);

// The reading half of probe_java: `probe_text` is stderr, a line feed, stdout.
std::optional<JavaInstall> read_java_probe(std::string_view probe_text, const std::string& path,
                                           bool is_default);

// The value of the ASCII digits at the start of `text`; 0 when there are none
// or when they exceed 4294967295.
std::uint32_t parse_version_number(std::string_view text);

}  // namespace qx::minecraft
