/*
 * Turns detected runtimes into ordered JSON objects for the page, and a list of them into an array
 * in the same order.
 */
#include "minecraft/java/java_install.h"

namespace qx::minecraft {

nlohmann::ordered_json to_json(const JavaInstall& install) {
  nlohmann::ordered_json j;
  j["path"] = install.path;
  j["version"] = install.version;
  j["major"] = install.major;
  j["vendor"] = install.vendor;
  j["isDefault"] = install.isDefault;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<JavaInstall>& installs) {
  // Empty input still yields an empty array.
  auto list = nlohmann::ordered_json::array();
  for (const auto& i : installs) list.push_back(to_json(i));
  return list;
}

}  // namespace qx::minecraft
