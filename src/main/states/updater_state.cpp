/*
 * Builds the status a run starts with (idle, optional, latest equal to this build's version, with
 * the product site's update and download pages); later reads pass the updater's status through
 * unchanged.
 */
#include "main/states/updater_state.h"

#include <string>

#include "platform/build_info.h"

namespace qx {

db::UpdateStatus initial_update_status() {
  db::UpdateStatus s;
  s.status = "idle";
  s.current_version = std::string(build::kAppVersion);
  s.latest_version = s.current_version;
  s.optional = true;
  s.updates_page_url = std::string(build::kProductSiteBaseUrl) + "/client/updates";
  s.download_page_url = std::string(build::kProductSiteBaseUrl) + "/client/download";
  return s;
}

db::UpdateStatus updates_state(const UpdaterState& updater) {
  return updater.status();
}

}  // namespace qx
