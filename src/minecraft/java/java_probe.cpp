/*
 * Runs a Java executable with -version and reads the first double-quoted string of its output as
 * the version, deriving the major release from it and a vendor name from the whole text.
 */
#include "minecraft/java/java_probe.h"

#include <limits>

#include "platform/process/capture.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

// An optional single "+", then digits only; nothing on 0 or overflow.
std::optional<std::uint32_t> read_major_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // A zero major, as in "0.9" or "+0", counts as no release.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> major_of(std::string_view version) {
  std::string_view part;
  // "1.8.0_292" gives part "8"; "17.0.2" gives "17"; "21" with no dot gives "21", since find
  // returns npos and substr keeps the rest.
  if (version.size() >= 2 && version.substr(0, 2) == "1.") {
    // Releases up to 8 call themselves 1.N.
    std::string_view rest = version.substr(2);
    part = rest.substr(0, rest.find('.'));
  } else {
    part = version.substr(0, version.find('.'));
  }
  return read_major_part(part);
}

std::string vendor_of(std::string_view text) {
  auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
  // The first match wins, so a text naming both Microsoft and Temurin is Microsoft OpenJDK.
  if (has("Microsoft")) return "Microsoft OpenJDK";
  if (has("Temurin") || has("Adoptium")) return "Eclipse Temurin";
  if (has("Zulu")) return "Azul Zulu";
  return "OpenJDK";
}

}  // namespace

std::optional<JavaInstall> read_java_probe(std::string_view probe_text, const std::string& path,
                                           bool is_default) {
  const auto open = probe_text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view version = probe_text.substr(open + 1);
  // Without a closing quote, everything after the opening one is the version.
  version = version.substr(0, version.find('"'));
  const auto major = major_of(version);
  if (!major) return std::nullopt;
  return JavaInstall{path, std::string(version), *major, vendor_of(probe_text), is_default};
}

std::optional<JavaInstall> probe_java(const std::string& path, bool is_default,
                                      std::chrono::milliseconds limit) {
  process::SpawnOptions options;
  options.argv = {path, "-version"};
  auto run = process::run_capture(options, limit, std::size_t{64} * 1024);
  // A failed start or a timeout gives nothing; the exit status is ignored, so a runtime that
  // prints a version and then fails still counts.
  if (!run.ok() || run->timed_out) return std::nullopt;
  // Java prints its version on stderr, so stderr goes first and its quoted string is the one read.
  const std::string text = text::lossy_utf8(run->err) + "\n" + text::lossy_utf8(run->out);
  return read_java_probe(text, path, is_default);
}

std::optional<JavaInstall> probe_java_with(const JavaProbe& probe, const std::string& path) {
  return probe ? probe(path) : probe_java(path, false);
}

std::uint32_t parse_version_number(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    // Stops at the first non-digit: "17.0.2" gives 17, "abc" gives 0.
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace qx::minecraft
