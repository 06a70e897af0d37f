#pragma once
// One usable Java runtime, as detection reports it to the page.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace qx::minecraft {

struct JavaInstall {
  std::string path;     // the executable as it was probed
  std::string version;  // as the runtime printed it between double quotes
  std::uint32_t major = 0;
  std::string vendor;      // "Microsoft OpenJDK", "Eclipse Temurin", "Azul Zulu" or "OpenJDK"
  bool isDefault = false;  // found as the bare name "java" on the search path

  bool operator==(const JavaInstall&) const = default;
};

// Readable test failures.
inline void PrintTo(const JavaInstall& i, std::ostream* os) {
  *os << i.path << " " << i.version << " " << i.major << " " << i.vendor
      << (i.isDefault ? " default" : "");
}

// Keys in the record's declared order: path, version, major, vendor, isDefault.
nlohmann::ordered_json to_json(const JavaInstall& install);
nlohmann::ordered_json to_json(const std::vector<JavaInstall>& installs);

}  // namespace qx::minecraft
