#pragma once
// Fake `java` executables: shell scripts that answer "-version" the way a
// runtime does, so that probing and detection run real child processes.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qx::testing {

// Writes <dir>/bin/java printing `err` to stderr and `out` to stdout when
// called with exactly "-version", and nothing otherwise. Returns its path.
inline std::filesystem::path write_fake_java(const std::filesystem::path& dir,
                                             const std::string& err, const std::string& out = "") {
  std::filesystem::create_directories(dir / "bin");
  const auto path = dir / "bin" / "java";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // The tests point PATH at folders of fake runtimes; the script needs its tools.
  f << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
    << "[ \"$#\" = 1 ] && [ \"$1\" = -version ] || exit 2\n"
    << "cat >&2 <<'QX_ERR'\n"
    << err << "\nQX_ERR\n"
    << "cat <<'QX_OUT'\n"
    << out << "\nQX_OUT\n";
  f.close();
  ::chmod(path.c_str(), 0755);
  return path;
}

// A runtime banner of the usual three lines.
inline std::string java_banner(const std::string& version, const std::string& vendor_line) {
  return "openjdk version \"" + version + "\" 2024-01-16\n" + vendor_line +
         "\nOpenJDK 64-Bit Server VM (build " + version + ", mixed mode)";
}

#ifdef QX_TEST_JAVA
// A runtime that answers "-version" as `version` and is the test JVM otherwise,
// so that a launch starts a real game process.
inline std::filesystem::path fake_runtime(const std::filesystem::path& dir,
                                          const std::string& version) {
  std::filesystem::create_directories(dir / "bin");
  const auto path = dir / "bin" / "java";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  echo 'openjdk version \"" << version
      << "\" 2024-01-16' >&2\n  exit 0\nfi\nexec " QX_TEST_JAVA " \"$@\"\n";
  ::chmod(path.c_str(), 0755);
  return path;
}
#endif

}  // namespace qx::testing
